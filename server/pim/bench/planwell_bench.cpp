// The store through its COM classes against the same SQL through the SQLite
// C API: inserting contacts with two phone numbers and two e-mail
// addresses each, listing them with their phone numbers and e-mail
// addresses, and looking up the play-count entries of as many paths. Each
// runs at 1,000 and 10,000 contacts or paths; the cost should grow about
// linearly. The files lie on tmpfs when there is one, so that the figures
// show the cost of the store and of SQLite rather than the disk's syncs
// (every statement of both is its own committed transaction).

#include "platform/base/text.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/com/safearray.h"
#include "platform/module/library.h"
#include "server/pim/PlanwellLib.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

// Scratch files on tmpfs where there is one.
const bool kTempOnTmpfs = []
{
    if (std::filesystem::is_directory("/dev/shm"))
    {
        setenv("TMPDIR", "/dev/shm", 1);
    }
    return true;
}();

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

// A fresh pim.db opened through the store, with one profile.
class StoreSession
{
public:
    StoreSession()
    {
        using PFN_Export = HRESULT (*)();
        platform::module::GetProc<PFN_Export>(platform::module::LoadLibrary(u"Planwell.dll"),
                                              "DllRegisterServer")();
        platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, 0x17, IPimManagement::iid,
                                        m_management.ReceiveVoid());
        m_file = m_root.Root() / "pim.db";
        Bstr credential(u"613");
        Bstr path(Wide(m_file.string()));
        m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get());
        ComPtr<IProfileAccess> profiles;
        m_management->GetProfileAccess(nullptr, profiles.Receive());
        Bstr name(u"Phone");
        tagProfileInfo profile{nullptr, nullptr, nullptr, nullptr, nullptr, name.Get()};
        Bstr id;
        profiles->AddProfile(nullptr, &profile, id.Receive());
        m_management->SetCurrentProfile(nullptr, id.Get());
        m_management->GetContactAccess(nullptr, m_contacts.Receive());
        m_management->GetMostFrequentlyPlayedMusic(nullptr, m_music.Receive());
    }
    ~StoreSession() { m_management->ClosePimDatabase(nullptr); }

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
            m_contacts->AddContact(nullptr, &contact, id.Receive());
            for (int n = 0; n < 2; ++n)
            {
                Bstr number(Phone(i, n));
                tagPhoneNumber phone{nullptr, enumLocationType_Home, enumPhoneNumberType_Mobile,
                                     number.Get(), n == 0};
                Bstr phoneID;
                m_contacts->AddPhoneNumberToContact(nullptr, id.Get(), &phone, phoneID.Receive());
                Bstr address(Email(i, n));
                tagEmail email{nullptr, enumLocationType_Work, address.Get(), n == 0};
                Bstr emailID;
                m_contacts->AddEmailToContact(nullptr, id.Get(), &email, emailID.Receive());
            }
        }
    }

    // Every contact with its phone numbers and e-mail addresses; the number of records read.
    std::size_t ListContacts()
    {
        LONG count = 0;
        SAFEARRAY* contacts = nullptr;
        m_contacts->GetAllContacts(nullptr, &count, &contacts);
        std::size_t records = static_cast<std::size_t>(count);
        auto* data = static_cast<tagContactInfo*>(contacts->pvData);
        for (LONG i = 0; i < count; ++i)
        {
            SAFEARRAY* phones = nullptr;
            SAFEARRAY* emails = nullptr;
            LONG n = 0;
            m_contacts->GetPhoneNumbersByContactID(nullptr, data[i].bstrContactID, &n, &phones);
            records += static_cast<std::size_t>(n);
            m_contacts->GetEmailsByContactID(nullptr, data[i].bstrContactID, &n, &emails);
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
            m_music->UpdateMostFrequentlyPlayedMusic(nullptr, &entry);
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
            m_music->QueryMfpmEntry(nullptr, &entry, &exists);
            found += exists ? 1 : 0;
            platform::com::SysFreeString(entry.bstrEntryID);
        }
        return found;
    }

    const std::filesystem::path& File() const { return m_file; }
    void Close() { m_management->ClosePimDatabase(nullptr); }

private:
    corvana::testing::ScopedRoot m_root;
    std::filesystem::path m_file;
    ComPtr<IPimManagement> m_management;
    ComPtr<IContactAccess> m_contacts;
    ComPtr<IMostFrequentlyPlayedMusic> m_music;
};

// The same statements, as the store writes them, through the SQLite C API
// on a file whose schema the store made.
class SqliteSession
{
public:
    SqliteSession()
    {
        m_store.Close();
        sqlite3_open(m_store.File().string().c_str(), &m_db);
        sqlite3_busy_timeout(m_db, 5000);
        Exec("PRAGMA case_sensitive_like = 1;PRAGMA temp_store = MEMORY;");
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

    void AddPlays(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const std::string path = platform::base::Utf16ToUtf8(Path(i));
            Exec("INSERT INTO [tMostFrequentlyPlayedMusic] ([ProfileID], [Album], [Title], "
                 "[Artist], [FullPath], "
                 "[Counter], [LastPlayed]) SELECT '1', '', '', '', '" +
                 path +
                 "', '0', '2026-01-01 12:00:00' WHERE "
                 "NOT EXISTS (SELECT 1 FROM [tMostFrequentlyPlayedMusic] WHERE [ProfileID] = '1' "
                 "AND [FullPath] = '" +
                 path +
                 "');UPDATE [tMostFrequentlyPlayedMusic] SET [Counter] = [Counter] + 1, "
                 "[LastPlayed] = "
                 "'2026-01-01 12:00:00' WHERE [EntryID] = (SELECT MIN([EntryID]) FROM "
                 "[tMostFrequentlyPlayedMusic] "
                 "WHERE [ProfileID] = '1' AND [FullPath] = '" +
                 path + "');");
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

template <class Session>
void InsertContacts(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        state.ResumeTiming();
        session->AddContacts(count);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count * 5);
}

template <class Session>
void ListContacts(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Session session;
    session.AddContacts(count);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(session.ListContacts());
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count * 5);
}

template <class Session>
void LookUpPlayCounts(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Session session;
    session.AddPlays(count);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(session.LookUpPlays(count));
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}

#define PLANWELL_BENCHMARK(Function, Session)                                                      \
    BENCHMARK_TEMPLATE(Function, Session)                                                          \
        ->Arg(1000)                                                                                \
        ->Arg(10000)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Complexity(benchmark::oN)

PLANWELL_BENCHMARK(InsertContacts, StoreSession)->Iterations(1);
PLANWELL_BENCHMARK(InsertContacts, SqliteSession)->Iterations(1);
PLANWELL_BENCHMARK(ListContacts, StoreSession);
PLANWELL_BENCHMARK(ListContacts, SqliteSession);
PLANWELL_BENCHMARK(LookUpPlayCounts, StoreSession);
PLANWELL_BENCHMARK(LookUpPlayCounts, SqliteSession);
} // namespace
