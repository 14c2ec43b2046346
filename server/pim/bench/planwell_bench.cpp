// The store through its COM classes, on a real disk and on tmpfs, against
// the same SQL through the SQLite C API with the store's connection
// settings (write-ahead log, synchronous NORMAL, one commit per statement):
//   InsertContacts    adding contacts one call at a time: the contact, two
//                     phone numbers and two e-mail addresses, five calls each
//   ListContacts      every contact with its phone numbers and e-mail addresses
//   LookUpPlayCounts  the play-count entry of every path
// at 1,000, 10,000 and 50,000 contacts or paths, so that the growth is
// fitted from three points.
//
// The folders are the real disk's and tmpfs's of testing/bench. Every benchmark runs its contenders
// in rounds, rotating their order each round, and reports each contender's median time and the
// ratios within each round, as their minimum and median:
//   disk/tmpfs       the store on disk to the store on tmpfs
//   store/sqlite_*   the store to SQLite, on the same folder
// Caches: each insert run starts on a new file made (untimed) just before
// it, so the file's pages are new; the process, its allocator and SQLite's
// code are warm after the first round. The list and lookup runs read files
// filled once (untimed) before the rounds, so they read from the page
// cache with warm SQLite caches after the first round. Dropping the page
// cache needs root and is not done.

#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/com/safearray.h"
#include "platform/module/library.h"
#include "server/pim/PlanwellLib.h"
#include "testing/bench/alternating.h"
#include "testing/com/must.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;
namespace stdfs = std::filesystem;

std::u16string Wide(const std::string& text)
{
    return platform::base::Utf8ToUtf16(text);
}

std::u16string Phone(int contact, int n)
{
    return Wide("+49 30 " + std::to_string(1000000 + contact * 2 + n));
}
std::u16string Email(int contact, int n)
{
    return Wide("person" + std::to_string(contact) + "." + std::to_string(n) + "@example.com");
}
std::u16string Path(int i)
{
    return Wide("/home/user/Music/Artist " + std::to_string(i % 97) + "/Album/track" +
                std::to_string(i) + ".mp3");
}

// The disk's folder first, then tmpfs's.
const std::vector<corvana::testing::BenchFolder>& Folders()
{
    static const std::vector<corvana::testing::BenchFolder> folders =
        corvana::testing::BenchFolders();
    return folders;
}

stdfs::path DiskFolder()
{
    return Folders()[0].path;
}

stdfs::path TmpfsFolder()
{
    return Folders()[1].path;
}

// A folder of its own below `base` for one database file, removed with it.
class ScratchFolder
{
public:
    explicit ScratchFolder(const stdfs::path& base)
    {
        stdfs::create_directories(base);
        std::string pattern = (base / "planwell-bench-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        stdfs::remove_all(m_folder, ignored);
    }
    stdfs::path File() const { return m_folder / "pim.db"; }

private:
    stdfs::path m_folder;
};

// A fresh pim.db opened through the store, with one profile.
class StoreSession
{
public:
    explicit StoreSession(const stdfs::path& base) : m_folder(base)
    {
        platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, 0x17, IPimManagement::iid,
                                        m_management.ReceiveVoid());
        Bstr credential(u"613");
        Bstr path(Wide(m_folder.File().string()));
        CORVANA_MUST(
            m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()));
        ComPtr<IProfileAccess> profiles;
        CORVANA_MUST(m_management->GetProfileAccess(nullptr, profiles.Receive()));
        Bstr name(u"Phone");
        tagProfileInfo profile{nullptr, nullptr, nullptr, nullptr, nullptr, name.Get()};
        Bstr id;
        CORVANA_MUST(profiles->AddProfile(nullptr, &profile, id.Receive()));
        CORVANA_MUST(m_management->SetCurrentProfile(nullptr, id.Get()));
        CORVANA_MUST(m_management->GetContactAccess(nullptr, m_contacts.Receive()));
        CORVANA_MUST(m_management->GetMostFrequentlyPlayedMusic(nullptr, m_music.Receive()));
    }
    ~StoreSession() { Close(); }

    void AddContacts(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Bstr last(Wide("Last " + std::to_string(i)));
            Bstr first(Wide("First " + std::to_string(i)));
            Bstr company(u"Company");
            tagContactInfo contact{};
            contact.bstrLastName = last.Get();
            contact.bstrFirstName = first.Get();
            contact.bstrCompanyName = company.Get();
            contact.dtBirthday = 29221.0;
            Bstr id;
            CORVANA_MUST(m_contacts->AddContact(nullptr, &contact, id.Receive()));
            for (int n = 0; n < 2; ++n)
            {
                Bstr number(Phone(i, n));
                tagPhoneNumber phone{nullptr, enumLocationType_Home, enumPhoneNumberType_Mobile,
                                     number.Get(), n == 0};
                Bstr phoneID;
                CORVANA_MUST(m_contacts->AddPhoneNumberToContact(nullptr, id.Get(), &phone,
                                                                 phoneID.Receive()));
                Bstr address(Email(i, n));
                tagEmail email{nullptr, enumLocationType_Work, address.Get(), n == 0};
                Bstr emailID;
                CORVANA_MUST(
                    m_contacts->AddEmailToContact(nullptr, id.Get(), &email, emailID.Receive()));
            }
        }
    }

    // Every contact with its phone numbers and e-mail addresses; the number of records read.
    std::size_t ListContacts()
    {
        LONG count = 0;
        SAFEARRAY* contacts = nullptr;
        CORVANA_MUST(m_contacts->GetAllContacts(nullptr, &count, &contacts));
        std::size_t records = static_cast<std::size_t>(count);
        auto* data = static_cast<tagContactInfo*>(contacts->pvData);
        for (LONG i = 0; i < count; ++i)
        {
            SAFEARRAY* phones = nullptr;
            SAFEARRAY* emails = nullptr;
            LONG n = 0;
            CORVANA_MUST(m_contacts->GetPhoneNumbersByContactID(nullptr, data[i].bstrContactID, &n,
                                                                &phones));
            records += static_cast<std::size_t>(n);
            CORVANA_MUST(
                m_contacts->GetEmailsByContactID(nullptr, data[i].bstrContactID, &n, &emails));
            records += static_cast<std::size_t>(n);
            platform::com::SafeArrayDestroy(phones);
            platform::com::SafeArrayDestroy(emails);
        }
        platform::com::SafeArrayDestroy(contacts);
        return records;
    }

    void AddPlays(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Bstr path(Path(i));
            tagMostFrequentlyPlayedMusic entry{};
            entry.bstrFullPath = path.Get();
            CORVANA_MUST(m_music->UpdateMostFrequentlyPlayedMusic(nullptr, &entry));
        }
    }

    // Looks up the entry of every path; the number found.
    int LookUpPlays(int count)
    {
        int found = 0;
        for (int i = 0; i < count; ++i)
        {
            Bstr path(Path(i));
            tagMostFrequentlyPlayedMusic entry{};
            entry.bstrFullPath = path.Get();
            VARIANT_BOOL exists = VARIANT_FALSE;
            CORVANA_MUST(m_music->QueryMfpmEntry(nullptr, &entry, &exists));
            found += exists ? 1 : 0;
            platform::com::SysFreeString(entry.bstrEntryID);
        }
        return found;
    }

    stdfs::path File() const { return m_folder.File(); }
    void Close()
    {
        if (m_management)
        {
            CORVANA_MUST(m_management->ClosePimDatabase(nullptr));
        }
    }

private:
    ScratchFolder m_folder;
    ComPtr<IPimManagement> m_management;
    ComPtr<IContactAccess> m_contacts;
    ComPtr<IMostFrequentlyPlayedMusic> m_music;
};

// The same statements, as the store writes them, through the SQLite C API
// on a file whose schema the store made, with the store's settings.
class SqliteSession
{
public:
    explicit SqliteSession(const stdfs::path& base) : m_store(base)
    {
        m_store.Close();
        sqlite3_open(m_store.File().string().c_str(), &m_db);
        sqlite3_busy_timeout(m_db, 5000);
        Exec("PRAGMA case_sensitive_like = 1;PRAGMA temp_store = MEMORY;"
             "PRAGMA journal_mode = WAL;PRAGMA synchronous = NORMAL;");
    }
    ~SqliteSession() { sqlite3_close(m_db); }

    void AddContacts(int count)
    {
        const std::string now = "'2026-01-01 12:00:00'";
        for (int i = 0; i < count; ++i)
        {
            Exec("INSERT INTO [tContact] ([ProfileID], [Title], [Suffix], [LastName], [FirstName], "
                 "[MiddleName], "
                 "[NickName], [SpouseName], [BirthDate], [Anniversary], [CompanyName], "
                 "[Department], [JobTitle], "
                 "[Description], [Ringtone], [Photo], [MessageAlert], [Modified]) VALUES('1', '0', "
                 "'0', 'Last " +
                 std::to_string(i) + "', 'First " + std::to_string(i) +
                 "', '', '', '', '1980-01-01 00:00:00', '1899-12-30 00:00:00', 'Company', '', '', "
                 "'', '', '', '', " +
                 now + ");");
            const std::string id = std::to_string(sqlite3_last_insert_rowid(m_db));
            for (int n = 0; n < 2; ++n)
            {
                Exec("INSERT INTO [tPhoneNumber] ([ContactID], [LocationType], [PhoneNumberType], "
                     "[PhoneNumber], "
                     "[PrimaryFlag]) VALUES('" +
                     id + "', '0', '0', '" + platform::base::Utf16ToUtf8(Phone(i, n)) + "', '" +
                     (n == 0 ? "1" : "0") + "');");
                Exec("INSERT INTO [tEmail] ([ContactID], [LocationType], [Email], [PrimaryFlag]) "
                     "VALUES('" +
                     id + "', '1', '" + platform::base::Utf16ToUtf8(Email(i, n)) + "', '" +
                     (n == 0 ? "1" : "0") + "');");
            }
        }
    }

    std::size_t ListContacts()
    {
        std::vector<std::u16string> ids;
        std::size_t records =
            Read("SELECT [ContactID], [Title], [Suffix], [LastName], [FirstName], [MiddleName], "
                 "[NickName], [SpouseName], [BirthDate], [Anniversary], [CompanyName], "
                 "[Department], [JobTitle], [Description], [Ringtone], [Photo], [MessageAlert], "
                 "[Modified] FROM [tContact] WHERE [ProfileID] = '1';",
                 &ids);
        for (const std::u16string& id : ids)
        {
            const std::string contact = platform::base::Utf16ToUtf8(id);
            records += Read("SELECT [PhoneNumberID], [LocationType], [PhoneNumberType], "
                            "[PhoneNumber], [PrimaryFlag] "
                            "FROM [tPhoneNumber] WHERE [ContactID] = '" +
                            contact + "';");
            records +=
                Read("SELECT [EmailID], [LocationType], [Email], [PrimaryFlag] FROM [tEmail] WHERE "
                     "[ContactID] = '" +
                     contact + "';");
        }
        return records;
    }

    // Counting a play is two statements in one transaction, as the store does.
    void AddPlays(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string path = platform::base::Utf16ToUtf8(Path(i));
            Exec("BEGIN IMMEDIATE;");
            Exec("INSERT INTO [tMostFrequentlyPlayedMusic] ([ProfileID], [Album], [Title], "
                 "[Artist], [FullPath], "
                 "[Counter], [LastPlayed]) SELECT '1', '', '', '', '" +
                 path +
                 "', '0', '2026-01-01 12:00:00' WHERE "
                 "NOT EXISTS (SELECT 1 FROM [tMostFrequentlyPlayedMusic] WHERE [ProfileID] = '1' "
                 "AND [FullPath] = '" +
                 path + "');");
            Exec("UPDATE [tMostFrequentlyPlayedMusic] SET [Counter] = [Counter] + 1, "
                 "[LastPlayed] = "
                 "'2026-01-01 12:00:00' WHERE [EntryID] = (SELECT MIN([EntryID]) FROM "
                 "[tMostFrequentlyPlayedMusic] "
                 "WHERE [ProfileID] = '1' AND [FullPath] = '" +
                 path + "');");
            Exec("COMMIT;");
        }
    }

    int LookUpPlays(int count)
    {
        int found = 0;
        for (int i = 0; i < count; ++i)
        {
            found += Read("SELECT [EntryID] FROM [tMostFrequentlyPlayedMusic] WHERE [ProfileID] = "
                          "'1' AND "
                          "[FullPath] = '" +
                          platform::base::Utf16ToUtf8(Path(i)) + "' ORDER BY [EntryID];") > 0;
        }
        return found;
    }

private:
    void Exec(const std::string& sql)
    {
        sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // Steps the query and reads every field as UTF-16 text, as Storekeep
    // does; the number of rows, and the first column of each when asked.
    std::size_t Read(const std::string& sql, std::vector<std::u16string>* firsts = nullptr)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr);
        std::size_t rows = 0;
        std::u16string field;
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
            {
                const void* text = sqlite3_column_text16(statement, c);
                field.assign(text ? static_cast<const char16_t*>(text) : u"",
                             static_cast<std::size_t>(sqlite3_column_bytes16(statement, c)) / 2);
                if (c == 0 && firsts)
                {
                    firsts->push_back(field);
                }
            }
        }
        sqlite3_finalize(statement);
        return rows;
    }

    StoreSession m_store;
    sqlite3* m_db = nullptr;
};

// One contender of a benchmark: what it does before each timed run
// (untimed), the run, and what it does after (untimed).
struct Contender
{
    std::string name;
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<void()> finish;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The store on disk, the store on tmpfs, SQLite on disk and SQLite on tmpfs,
// and the ratios reported between them.
enum ContenderIndex : std::size_t
{
    kStoreDisk,
    kStoreTmpfs,
    kSqliteDisk,
    kSqliteTmpfs,
    kContenders,
};
const char* const kContenderNames[kContenders] = {"store_disk", "store_tmpfs", "sqlite_disk",
                                                  "sqlite_tmpfs"};
struct Ratio
{
    const char* name;
    ContenderIndex numerator;
    ContenderIndex denominator;
};
constexpr Ratio kRatios[] = {
    {"disk/tmpfs", kStoreDisk, kStoreTmpfs},
    {"store/sqlite_disk", kStoreDisk, kSqliteDisk},
    {"store/sqlite_tmpfs", kStoreTmpfs, kSqliteTmpfs},
};

// Fewer rounds for the larger sizes, which take seconds each.
int RoundsFor(int count)
{
    return count <= 1000 ? 9 : count <= 10000 ? 5 : 3;
}

// Runs the contenders in rounds, each round in an order rotated by one, and
// reports each one's median time in milliseconds and the minimum and median
// of each ratio of their times within a round. The benchmark's own time is
// the store's on disk.
void RunRounds(benchmark::State& state, std::vector<Contender>& contenders, int rounds)
{
    std::vector<std::vector<double>> seconds(contenders.size());
    for (auto _ : state)
    {
        for (int round = 0; round < rounds; ++round)
        {
            for (std::size_t k = 0; k < contenders.size(); ++k)
            {
                Contender& contender =
                    contenders[(k + static_cast<std::size_t>(round)) % contenders.size()];
                if (contender.prepare)
                {
                    contender.prepare();
                }
                const auto start = std::chrono::steady_clock::now();
                contender.run();
                const auto end = std::chrono::steady_clock::now();
                seconds[&contender - contenders.data()].push_back(
                    std::chrono::duration<double>(end - start).count());
                if (contender.finish)
                {
                    contender.finish();
                }
            }
        }
        state.SetIterationTime(Median(seconds[kStoreDisk]));
    }
    for (std::size_t c = 0; c < contenders.size(); ++c)
    {
        state.counters[contenders[c].name + "_ms"] = Median(seconds[c]) * 1000;
    }
    for (const Ratio& ratio : kRatios)
    {
        std::vector<double> each;
        for (std::size_t i = 0; i < seconds[ratio.numerator].size(); ++i)
        {
            each.push_back(seconds[ratio.numerator][i] / seconds[ratio.denominator][i]);
        }
        state.counters[std::string(ratio.name) + "_min"] =
            *std::min_element(each.begin(), each.end());
        state.counters[std::string(ratio.name) + "_med"] = Median(each);
    }
}

stdfs::path FolderOf(std::size_t contender)
{
    return contender == kStoreDisk || contender == kSqliteDisk ? DiskFolder() : TmpfsFolder();
}

// Each run adds the contacts to a new file, made before it and removed
// after it, both untimed.
void InsertContacts(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::unique_ptr<StoreSession> stores[2];
    std::unique_ptr<SqliteSession> sqlites[2];
    std::vector<Contender> contenders;
    for (std::size_t c = 0; c < kContenders; ++c)
    {
        const stdfs::path folder = FolderOf(c);
        if (c == kStoreDisk || c == kStoreTmpfs)
        {
            auto& store = stores[c - kStoreDisk];
            contenders.push_back(
                {kContenderNames[c],
                 [&store, folder] { store = std::make_unique<StoreSession>(folder); },
                 [&store, count] { store->AddContacts(count); }, [&store] { store.reset(); }});
        }
        else
        {
            auto& sqlite = sqlites[c - kSqliteDisk];
            contenders.push_back(
                {kContenderNames[c],
                 [&sqlite, folder] { sqlite = std::make_unique<SqliteSession>(folder); },
                 [&sqlite, count] { sqlite->AddContacts(count); }, [&sqlite] { sqlite.reset(); }});
        }
    }
    RunRounds(state, contenders, RoundsFor(count));
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count * 5);
}

// The reads run on one file per contender, filled before the rounds.
template <class Fill, class Read>
void ReadFilled(benchmark::State& state, Fill fill, Read read)
{
    const int count = static_cast<int>(state.range(0));
    StoreSession storeDisk(DiskFolder());
    StoreSession storeTmpfs(TmpfsFolder());
    SqliteSession sqliteDisk(DiskFolder());
    SqliteSession sqliteTmpfs(TmpfsFolder());
    fill(storeDisk, count);
    fill(storeTmpfs, count);
    fill(sqliteDisk, count);
    fill(sqliteTmpfs, count);
    std::vector<Contender> contenders = {
        {kContenderNames[kStoreDisk], {}, [&] { read(storeDisk, count); }, {}},
        {kContenderNames[kStoreTmpfs], {}, [&] { read(storeTmpfs, count); }, {}},
        {kContenderNames[kSqliteDisk], {}, [&] { read(sqliteDisk, count); }, {}},
        {kContenderNames[kSqliteTmpfs], {}, [&] { read(sqliteTmpfs, count); }, {}},
    };
    RunRounds(state, contenders, RoundsFor(count));
    state.SetComplexityN(count);
}

void ListContacts(benchmark::State& state)
{
    ReadFilled(
        state, [](auto& session, int count) { session.AddContacts(count); },
        [](auto& session, int) { benchmark::DoNotOptimize(session.ListContacts()); });
    state.SetItemsProcessed(state.iterations() * state.range(0) * 5);
}

void LookUpPlayCounts(benchmark::State& state)
{
    ReadFilled(
        state, [](auto& session, int count) { session.AddPlays(count); },
        [](auto& session, int count) { benchmark::DoNotOptimize(session.LookUpPlays(count)); });
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The COM registration the store needs, in a root of the benchmark's own.
void RegisterStore()
{
    static corvana::testing::ScopedRoot root;
    using PFN_Export = HRESULT (*)();
    platform::module::GetProc<PFN_Export>(platform::module::LoadLibrary(u"Planwell.dll"),
                                          "DllRegisterServer")();
}

#define PLANWELL_BENCHMARK(Function)                                                               \
    BENCHMARK(Function)                                                                            \
        ->Setup([](const benchmark::State&) { RegisterStore(); })                                  \
        ->Arg(1000)                                                                                \
        ->Arg(10000)                                                                               \
        ->Arg(50000)                                                                               \
        ->Iterations(1)                                                                            \
        ->UseManualTime()                                                                          \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Complexity(benchmark::oN)

PLANWELL_BENCHMARK(InsertContacts);
PLANWELL_BENCHMARK(ListContacts);
PLANWELL_BENCHMARK(LookUpPlayCounts);
} // namespace
