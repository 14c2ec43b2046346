// The real program against the tests' iTunes: every operation of both
// exchange kinds, the sync flag and its lock, iTunes missing or failing,
// and files that are refused.

#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "platform/sync/file_lock.h"
#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "tools/itunes/ExchangeFiles.h"
#include "tools/itunes/Orchardfeed.h"
#include "tools/itunes/tests/fake_itunes_library.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orchardfeed::testing
{
namespace
{
namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The pieces of an exchange file.
std::string Element(const std::string& name, const std::string& text)
{
    // The text goes in unescaped, so it can be nested elements, or raw bytes that are meant to be
    // refused.
    return "<" + name + ">" + text + "</" + name + ">";
}
// In a property list the value element simply follows its key as a sibling. The value's element is
// "string" or, for some items of the TSY kind, "data".
std::string Value(const std::string& key, const std::string& value,
                  const std::string& element = "string")
{
    return Element("key", key) + Element(element, value);
}
std::string Dict(const std::string& items)
{
    return Element("dict", items);
}
std::string Array(const std::string& items)
{
    return Element("array", items);
}
std::string Plist(const std::string& topItems)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + Dict(topItems) +
           "</plist>\n";
}
std::string ITuneFile(const std::string& entries)
{
    return Plist(Array(entries));
}
// A null enable leaves the attribute out altogether, a case the TSY tests tell apart from "true"
// and "false".
std::string FolderKey(const std::string& name, const char* enable = nullptr)
{
    return enable ? "<key Enable=\"" + std::string(enable) + "\">" + name + "</key>"
                  : Element("key", name);
}
std::string TsyFile(const std::string& folderKey, const std::string& entries)
{
    return Plist(folderKey + Array(entries));
}
// Writes all three items, even an empty track array. Where a key must be missing, the cases build
// the Dict by hand.
std::string Entry(const std::string& op, const std::string& name, const std::string& tracks = "")
{
    return Dict(Value("PlaylistName", name) + Value("Operate", op) + Array(tracks));
}
// An empty id leaves MediaPersistentID out, while an empty path still writes MediaPath with no
// text in it.
std::string Track(const std::string& op, const std::string& path, const std::string& id = "",
                  const std::string& pathElement = "string")
{
    return Dict((id.empty() ? "" : Value("MediaPersistentID", id)) +
                Value("MediaPath", path, pathElement) + Value("Operate", op));
}
// Sixteen upper-case hexadecimal digits, such as 00000A1B0000F001, the form used in the library
// file, the exchange file and the registry value alike.
std::string Id(std::uint64_t id)
{
    return FakeLibrary::Hex(id);
}

// Widens byte by byte, which is right for ASCII only; the callers pass hexadecimal ids.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Sets up the exchange folder and registers the tests' iTunes, then offers helpers that write the
// input files, run the program as a child process and read back the registry. The library itself
// passes between the processes through its file. m_root is a member, so it is in place before
// SetUp asks for a folder.
class OrchardfeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto folder = GetExchangeFolder();
        ASSERT_TRUE(folder.has_value());
        m_folder = *folder;
        stdfs::create_directories(m_folder);
        ASSERT_EQ(ServerCall("DllRegisterServer"), S_OK);
    }

    // Loads the fake into the test process and calls one of its exports; an export that is not
    // there reads as E_FAIL.
    static HRESULT ServerCall(const char* name)
    {
        const stdfs::path file =
            stdfs::path(CORVANA_TEST_MODULE_DIR) / "orchardfeed_fake_itunes" / "iTunes.so";
        HMODULE module = platform::module::LoadLibrary(file.string());
        auto call = platform::module::GetProc<HRESULT (*)()>(module, name);
        return call ? call() : E_FAIL;
    }

    stdfs::path File(ExchangeKind kind) const
    {
        return m_folder / (kind == ExchangeKind::TSY ? "TSYExchange.xml" : "ITuneExchange.xml");
    }
    void Write(ExchangeKind kind, const std::string& xml) const
    {
        ASSERT_TRUE(platform::fs::WriteFileAtomically(File(kind), xml));
    }
    void WriteSyncFlag(const std::string& text) const
    {
        ASSERT_TRUE(platform::fs::WriteFileAtomically(SyncFlagFile(m_folder), text));
    }

    // Runs the program to its end. Errors are merged into the output, so the trace that goes to
    // standard error can be checked there.
    static corvana::testing::ProgramOutput Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), ProgramPath());
        return corvana::testing::RunForOutput(
            args, corvana::testing::ProgramInput(corvana::testing::ProgramErrors::kMerged));
    }
    static std::string ProgramPath()
    {
        return (platform::fs::ExecutableFolder() / "Orchardfeed").string();
    }
    static const char* Word(ExchangeKind kind)
    {
        return kind == ExchangeKind::TSY ? "TSY" : "ITune";
    }

    // Reads a text value below the suite's key. A missing key and a missing value both give
    // nullopt; size receives the stored length in bytes, which can exceed that of the text.
    static std::optional<std::u16string> Registry(const char16_t* key, const char16_t* name,
                                                  DWORD* size = nullptr)
    {
        const std::u16string path = std::u16string(u"SOFTWARE\\Corvana\\Corvana tessaly\\") + key;
        HKEY hKey = nullptr;
        if (platform::config::RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &hKey) !=
            ERROR_SUCCESS)
        {
            return std::nullopt;
        }
        // Zeroed, so that a stored value shorter than the buffer ends in a zero whether or not it
        // was written with one.
        char16_t value[1024] = {};
        DWORD bytes = sizeof value;
        LONG error = platform::config::RegQueryValueEx(hKey, name, nullptr, nullptr,
                                                       reinterpret_cast<BYTE*>(value), &bytes);
        platform::config::RegCloseKey(hKey);
        if (size)
        {
            *size = bytes;
        }
        return error == ERROR_SUCCESS ? std::optional(std::u16string(value)) : std::nullopt;
    }
    static void ForgetTheSuitesKeys()
    {
        platform::config::RegDeleteTree(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana tessaly");
    }
    // With the default key this gives the state after an earlier TSY run: the program finds its
    // folder by this id, not by name.
    static void StoreFolderId(std::uint64_t id, const char16_t* key = u"TSYPlsFolder")
    {
        const std::u16string path = std::u16string(u"SOFTWARE\\Corvana\\Corvana tessaly\\") + key;
        HKEY hKey = nullptr;
        ASSERT_EQ(platform::config::RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                   KEY_WRITE, nullptr, &hKey, nullptr),
                  ERROR_SUCCESS);
        const std::u16string text = Wide(Id(id));
        // The length counts bytes and includes the final zero: 16 digits and the zero are 17
        // characters, 34 bytes.
        EXPECT_EQ(platform::config::RegSetValueEx(hKey, u"PersistentID", 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                                  (text.size() + 1) * sizeof(char16_t)),
                  ERROR_SUCCESS);
        platform::config::RegCloseKey(hKey);
    }

    corvana::testing::ScopedRoot m_root;
    stdfs::path m_folder;
};

// One exchange file applied to a library: what the library holds afterwards.
struct OperationCase
{
    const char* name;
    ExchangeKind kind;
    // Sets up the library (and for the "TSY" kind the stored folder) and
    // gives the exchange file.
    std::function<std::string(FakeLibrary&)> prepare;
    std::vector<std::string> library;
};

class Operations : public OrchardfeedTest
{
};

// Each case fills a library, runs the program once on one exchange file and compares the whole
// library afterwards, so an unwanted extra change fails as well as a missing one.
TEST_F(Operations, EachOperationChangesTheLibraryAsAsked)
{
    // The "TSY" kind's folder and a playlist in it, the folder's id stored.
    auto suiteFolder = [](FakeLibrary& library, const char* list = "Mix")
    {
        // The name differs from the "My Phone" of the exchange files, so an expected "+My Phone"
        // proves the folder was found by its id and renamed.
        const std::uint64_t folder = library.AddPlaylist("Old Name", 0, true);
        StoreFolderId(folder);
        // Returns the list's id, not the folder's. In an empty library the folder gets
        // 00000A1B0000F001 and the list 00000A1B0000F002.
        return library.AddPlaylist(list, folder);
    };
    const OperationCase cases[] = {
        {"ITune insert with files",
         ExchangeKind::ITune,
         [](FakeLibrary&)
         {
             // The two spellings of the track operation show that its letter case does not count.
             return ITuneFile(Entry("Insert", "Road Trip",
                                    Track("Insert", "/m/a.mp3") + Track("insert", "/m/b.mp3")));
         },
         {"Road Trip = /m/a.mp3,/m/b.mp3"}},
        {"ITune insert into a folder part",
         ExchangeKind::ITune,
         [](FakeLibrary&)
         { return ITuneFile(Entry("INSERT", "Phone\\Road Trip", Track("Insert", "/m/a.mp3"))); },
         {"+Phone", "Phone\\Road Trip = /m/a.mp3"}},
        {"ITune insert into an existing folder keeps what it holds",
         ExchangeKind::ITune,
         [](FakeLibrary& library)
         {
             const std::uint64_t folder = library.AddPlaylist("Phone", 0, true);
             library.AddTrack(library.AddPlaylist("Old", folder), "/m/x.mp3");
             return ITuneFile(Entry("Insert", "Phone\\New"));
         },
         {"+Phone", "Phone\\Old = /m/x.mp3", "Phone\\New"}},
        {"ITune insert beside a playlist named like the folder part",
         ExchangeKind::ITune,
         [](FakeLibrary& library)
         {
             // Looking up "Phone" yields this list, whose special kind is not a folder. A new
             // folder has to be made beside it, and the list keeps its track.
             library.AddTrack(library.AddPlaylist("Phone"), "/m/x.mp3");
             return ITuneFile(Entry("Insert", "Phone\\New"));
         },
         {"Phone = /m/x.mp3", "+Phone", "Phone\\New"}},
        {"ITune rename gives the name it looked up",
         ExchangeKind::ITune,
         [](FakeLibrary& library)
         {
             library.AddPlaylist("Road Trip");
             // The lookup ignores case and the folder part; the playlist then takes the spelling
             // of the file, and no "Phone" folder is made.
             return ITuneFile(Entry("Rename", "Phone\\ROAD TRIP"));
         },
         {"ROAD TRIP"}},
        {"ITune delete by the name after the folder part",
         ExchangeKind::ITune,
         [](FakeLibrary& library)
         {
             library.AddPlaylist("Old", library.AddPlaylist("Phone", 0, true));
             library.AddPlaylist("Keep");
             return ITuneFile(Entry("delete", "Phone\\Old", Track("Insert", "/m/a.mp3")));
         },
         {"+Phone", "Keep"}},
        {"ITune none changes the tracks",
         ExchangeKind::ITune,
         [](FakeLibrary& library)
         {
             const std::uint64_t list = library.AddPlaylist("Road Trip");
             const std::uint64_t a = library.AddTrack(list, "/m/a.mp3");
             library.AddTrack(list, "/m/b.mp3");
             // Of the four changes two apply: "a" goes and "c" is added. The delete of an unknown
             // id and the word "Move" are passed over without failing the run, so "b" and "c"
             // remain.
             return ITuneFile(Entry("None", "Road Trip",
                                    Track("Delete", "", Id(a)) + Track("Insert", "/m/c.mp3") +
                                        Track("Delete", "", "0000000100000001") +
                                        Track("Move", "/m/d.mp3")));
         },
         {"Road Trip = /m/b.mp3,/m/c.mp3"}},
        {"ITune unknown words and missing playlists are passed over",
         ExchangeKind::ITune,
         [](FakeLibrary& library)
         {
             library.AddPlaylist("Keep");
             // Four entries do nothing: an unknown word, no operation at all, and a rename and a
             // delete of a playlist that is not there. The last still runs, and the exit code is
             // that of success.
             return ITuneFile(Entry("Merge", "Keep", Track("Insert", "/m/a.mp3")) +
                              Dict(Value("PlaylistName", "Keep")) +
                              Entry("Rename", "Gone", Track("Insert", "/m/b.mp3")) +
                              Entry("Delete", "Gone") + Entry("Insert", "New"));
         },
         {"Keep", "New"}},
        {"TSY first run makes the suite's folder",
         ExchangeKind::TSY,
         [](FakeLibrary&)
         {
             // Name and path stand as plain text in "data" elements and are expected back
             // unchanged.
             return TsyFile(FolderKey("My Phone"),
                            Dict(Value("PlaylistName", "Mix", "data") + Value("Operate", "Insert") +
                                 Array(Track("Insert", "/m/a.mp3", "", "data"))));
         },
         {"+My Phone", "My Phone\\Mix = /m/a.mp3"}},
        {"TSY finds its folder again by the stored id",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             suiteFolder(library);
             return TsyFile(FolderKey("My Phone", "true"), "");
         },
         {"+My Phone", "My Phone\\Mix"}},
        {"TSY folder without Enable is kept",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             suiteFolder(library);
             return TsyFile(FolderKey("My Phone"), "");
         },
         {"+My Phone", "My Phone\\Mix"}},
        {"TSY disabled folder is removed with all in it",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             library.AddPlaylist("Outside");
             suiteFolder(library);
             // With the folder disabled its entries are not applied either: "New" is not made, and
             // "Outside", which lies at the top level, is untouched.
             return TsyFile(FolderKey("My Phone", "FALSE"), Entry("Insert", "New"));
         },
         {"Outside"}},
        {"TSY insert without a name fills the playlist of the id",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             const std::uint64_t mix = suiteFolder(library);
             // Without a PlaylistName the insert makes no new list; the id picks the existing one
             // for the track.
             return TsyFile(FolderKey("My Phone"),
                            Dict(Value("PlaylistPersistentID", Id(mix)) +
                                 Value("Operate", "Insert") +
                                 Array(Track("Insert", "/m/a.mp3", "", "data"))));
         },
         {"+My Phone", "My Phone\\Mix = /m/a.mp3"}},
        {"TSY rename by id",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             const std::uint64_t mix = suiteFolder(library);
             return TsyFile(FolderKey("My Phone"), Dict(Value("PlaylistName", "Party") +
                                                        Value("PlaylistPersistentID", Id(mix)) +
                                                        Value("Operate", "Rename")));
         },
         {"+My Phone", "My Phone\\Party"}},
        {"TSY delete by id",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             const std::uint64_t mix = suiteFolder(library);
             return TsyFile(FolderKey("My Phone"), Dict(Value("PlaylistPersistentID", Id(mix)) +
                                                        Value("Operate", "Delete")));
         },
         {"+My Phone"}},
        {"TSY none changes the tracks by id",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             const std::uint64_t mix = suiteFolder(library);
             const std::uint64_t a = library.AddTrack(mix, "/m/a.mp3");
             library.AddTrack(mix, "/m/b.mp3");
             // A delete without an id and a track with an empty operation are passed over; "a"
             // goes by its id and "c" is added.
             return TsyFile(
                 FolderKey("My Phone"),
                 Dict(Value("PlaylistPersistentID", Id(mix)) + Value("Operate", "None") +
                      Array(Track("Delete", "", Id(a)) + Track("Delete", "") +
                            Track("Insert", "/m/c.mp3", "", "data") + Track("", "/m/d.mp3"))));
         },
         {"+My Phone", "My Phone\\Mix = /m/b.mp3,/m/c.mp3"}},
        {"TSY ids that are gone change nothing",
         ExchangeKind::TSY,
         [&](FakeLibrary& library)
         {
             suiteFolder(library);
             const std::string gone = Value("PlaylistPersistentID", "0000000100000001");
             // Neither entry finds its playlist. The rename does not fall back to making "Party",
             // and its track goes nowhere.
             return TsyFile(FolderKey("My Phone"),
                            Dict(Value("PlaylistName", "Party") + gone +
                                 Value("Operate", "Rename") + Array(Track("Insert", "/m/a.mp3"))) +
                                Dict(gone + Value("Operate", "Delete")));
         },
         {"+My Phone", "My Phone\\Mix"}},
    };
    for (const OperationCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Ids start at 00000A1B0000F001 in each case's library, so a folder id left by an earlier
        // case would match an item of this one. It has to go before prepare, which may store a new
        // id.
        ForgetTheSuitesKeys();
        FakeLibrary library;
        const std::string xml = c.prepare(library);
        // The program runs in another process and sees the library only through the file.
        ASSERT_TRUE(library.Save());
        Write(c.kind, xml);
        const auto run = Run({Word(c.kind)});
        EXPECT_EQ(run.exitCode, kExitDone) << run.output;
        EXPECT_FALSE(stdfs::exists(File(c.kind)));
        EXPECT_EQ(FakeLibrary::Load().Describe(), c.library);
    }
}

TEST_F(Operations, InsertIntoAFolderLeavesThePlaylistsNameForThePlayer)
{
    // No library file is written first; a missing one loads as an empty library.
    Write(ExchangeKind::ITune, ITuneFile(Entry("Insert", "Phone\\Road Trip")));
    ASSERT_EQ(Run({"ITune"}).exitCode, kExitDone);
    DWORD size = 0;
    EXPECT_EQ(Registry(u"TSYZoriImportPls", u"Name", &size), u"Road Trip");
    // The value has a fixed size: 520 bytes are 260 two-byte characters, though "Road Trip" and
    // its zero need 20.
    EXPECT_EQ(size, 520u);
}

TEST_F(Operations, TheSuitesNewFolderIdIsKeptAsSixteenDigits)
{
    ASSERT_TRUE(FakeLibrary{}.Save());
    // The id's former key goes with all below it.
    StoreFolderId(0x0000000100000001, u"TSYPlsFolderPersistentID\\Old");
    Write(ExchangeKind::TSY, TsyFile(FolderKey("My Phone"), ""));
    const auto run = Run({"TSY"});
    ASSERT_EQ(run.exitCode, kExitDone) << run.output;
    EXPECT_EQ(Registry(u"TSYPlsFolderPersistentID\\Old", u"PersistentID"), std::nullopt);
    const FakeLibrary library = FakeLibrary::Load();
    ASSERT_EQ(library.playlists.size(), 1u);
    DWORD size = 0;
    // iTunes hands the id out as two halves, so this also checks that they were joined in the
    // right order; swapped ones would read 0000F00100000A1B.
    EXPECT_EQ(Registry(u"TSYPlsFolder", u"PersistentID", &size), Wide(Id(library.playlists[0].id)));
    EXPECT_EQ(size, 520u);

    // The next run finds it again rather than making another.
    Write(ExchangeKind::TSY, TsyFile(FolderKey("Renamed"), ""));
    ASSERT_EQ(Run({"TSY"}).exitCode, kExitDone);
    EXPECT_THAT(FakeLibrary::Load().Describe(), ElementsAre("+Renamed"));
}

// The exchange file and the library tell whether a command line was accepted: a usage error must
// leave both as they were.
TEST_F(Operations, TheCommandLineIsOneKindWordInAnyCase)
{
    struct Case
    {
        std::vector<std::string> args;
        int exitCode;
        bool applied;
    };
    // "iTunes" is close to "ITune" but not equal, and "ITune TSY" is a single argument with a
    // space in it, so both are usage errors.
    const Case cases[] = {
        {{}, kExitUsage, false},         {{"ITune", "extra"}, kExitUsage, false},
        {{"iTunes"}, kExitUsage, false}, {{"ITune TSY"}, kExitUsage, false},
        {{"itune"}, kExitDone, true},    {{"ITUNE"}, kExitDone, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ASSERT_TRUE(FakeLibrary{}.Save());
        Write(ExchangeKind::ITune, ITuneFile(Entry("Insert", "New")));
        EXPECT_EQ(Run(c.args).exitCode, c.exitCode);
        EXPECT_EQ(stdfs::exists(File(ExchangeKind::ITune)), !c.applied);
        EXPECT_EQ(FakeLibrary::Load().playlists.size(), c.applied ? 1u : 0u);
    }
    // No exchange file of the kind: nothing to do.
    EXPECT_EQ(Run({"TSY"}).exitCode, kExitDone);
}

class SyncFlag : public OrchardfeedTest
{
};

// Runs the program once per flag file. While a sync is marked as running, it leaves exchange file
// and library alone.
TEST_F(SyncFlag, ARunningSyncKeepsTheFileForALaterRun)
{
    struct Case
    {
        const char* flag; // the whole "Exchange.ini", or null for none
        bool syncing;
    };
    // Section, key and value match in any letter case, but whole: "Truely" is not "True". An empty
    // value, the key in another section and a missing file all count as no sync running.
    const Case cases[] = {
        {"[Config]\nIsSyncing=True\n", true}, {"[config]\nissyncing=TRUE\n", true},
        {"[Config]\nIsSyncing=true\n", true}, {"[Config]\nIsSyncing=False\n", false},
        {"[Config]\nIsSyncing=\n", false},    {"[Config]\nIsSyncing=Truely\n", false},
        {"[Other]\nIsSyncing=True\n", false}, {nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flag ? c.flag : "no Exchange.ini");
        std::error_code ignored;
        stdfs::remove(SyncFlagFile(m_folder), ignored);
        if (c.flag)
        {
            WriteSyncFlag(c.flag);
        }
        ASSERT_TRUE(FakeLibrary{}.Save());
        Write(ExchangeKind::ITune, ITuneFile(Entry("Insert", "New")));
        // Putting the work off is no failure, so the exit code is the same in both outcomes.
        EXPECT_EQ(Run({"ITune"}).exitCode, kExitDone);
        EXPECT_EQ(stdfs::exists(File(ExchangeKind::ITune)), c.syncing);
        EXPECT_EQ(FakeLibrary::Load().playlists.empty(), c.syncing);
    }
}

// Holds the lock in the test, lets the program run into it, changes the flag and lets go. A
// program that read the flag before taking the lock would act on the old "False" and apply the
// file.
TEST_F(SyncFlag, IsReadUnderTheLockItIsWrittenUnder)
{
    ASSERT_TRUE(FakeLibrary{}.Save());
    Write(ExchangeKind::ITune, ITuneFile(Entry("Insert", "New")));
    WriteSyncFlag("[Config]\nIsSyncing=False\n");
    const auto lockFile = platform::config::GetProfileLockFile(SyncFlagFile(m_folder));
    ASSERT_TRUE(lockFile.has_value());
    std::optional<platform::sync::CFileLock> lock;
    lock.emplace(*lockFile, platform::sync::CFileLock::Mode::Exclusive, true);
    ASSERT_TRUE(lock->IsHeld());

    corvana::testing::SpawnedProgram program({ProgramPath(), "ITune"});
    ASSERT_TRUE(program.Started());
    // No exit code within 300 milliseconds means the program is still running, held up by the
    // lock.
    EXPECT_EQ(program.Wait(std::chrono::milliseconds(300)), std::nullopt);
    EXPECT_TRUE(stdfs::exists(File(ExchangeKind::ITune)));
    // A sync starts while the program waits: it must see the new flag.
    WriteSyncFlag("[Config]\nIsSyncing=True\n");
    // Must come after the new flag is written, or the program could still read "False".
    lock.reset();
    // The program ends by itself once it has the lock and has read "True"; the file stays for a
    // later run.
    EXPECT_EQ(program.Wait(), kExitDone);
    EXPECT_TRUE(stdfs::exists(File(ExchangeKind::ITune)));
    EXPECT_THAT(FakeLibrary::Load().playlists, IsEmpty());
}

class Failures : public OrchardfeedTest
{
};

TEST_F(Failures, WithoutITunesTheFileIsKept)
{
    // Undoes the registration made in SetUp, so the program's CoCreateInstance finds no class.
    ASSERT_EQ(ServerCall("DllUnregisterServer"), S_OK);
    for (ExchangeKind kind : {ExchangeKind::ITune, ExchangeKind::TSY})
    {
        SCOPED_TRACE(Word(kind));
        Write(kind, kind == ExchangeKind::TSY ? TsyFile(FolderKey("My Phone"), "")
                                              : ITuneFile(Entry("Insert", "New")));
        const auto run = Run({Word(kind)});
        EXPECT_EQ(run.exitCode, kExitFailed);
        EXPECT_THAT(run.output, HasSubstr("Create iTunesApp Failed by calling CoCreateInstance"));
        EXPECT_THAT(run.output, HasSubstr("WriteToiTunes(szType = " + std::string(Word(kind))));
        EXPECT_TRUE(stdfs::exists(File(kind)));
    }
}

// A change iTunes refuses keeps the file, and what was made stays made and
// marked beside it: the run after the failure makes only what is still
// missing (no second playlist, no file added twice), then the file and its
// marks go.
TEST_F(Failures, ARetryMakesOnlyWhatAFailedRunLeftOut)
{
    struct Case
    {
        const char* failing;
        ExchangeKind kind;
        std::string xml;
        std::vector<std::string> library; // what was made before or despite the failure
        std::vector<std::string> retried; // after the next run, with nothing failing
    };
    // With "AddFile" refused, "Road Trip" is made empty and "Next" is still made: one failed entry
    // does not stop those after it. "CreatePlaylist" fails after the folder was made, and the
    // retry puts the list in that same folder. For "GetITObjectPersistentIDs" no folder remains
    // after the failure, since one without a known id could not be found again. In the "put_Name"
    // case the retry must not add the track a second time.
    const Case cases[] = {
        {"AddFile",
         ExchangeKind::ITune,
         ITuneFile(Entry("Insert", "Road Trip", Track("Insert", "/m/a.mp3")) +
                   Entry("Insert", "Next")),
         {"Road Trip", "Next"},
         {"Road Trip = /m/a.mp3", "Next"}},
        {"CoCreateInstance",
         ExchangeKind::ITune,
         ITuneFile(Entry("Insert", "New")),
         {"Keep"},
         {"Keep", "New"}},
        {"get_Playlists", ExchangeKind::ITune, ITuneFile(Entry("Delete", "Keep")), {"Keep"}, {}},
        {"put_Name",
         ExchangeKind::ITune,
         ITuneFile(Entry("Rename", "Keep") + Entry("Insert", "New", Track("Insert", "/m/a.mp3"))),
         {"Keep", "New = /m/a.mp3"},
         {"Keep", "New = /m/a.mp3"}},
        {"CreatePlaylist",
         ExchangeKind::ITune,
         ITuneFile(Entry("Insert", "Phone\\New")),
         {"Keep", "+Phone"},
         {"Keep", "+Phone", "Phone\\New"}},
        {"CreateFolder",
         ExchangeKind::TSY,
         TsyFile(FolderKey("My Phone"), Entry("Insert", "New")),
         {"Keep"},
         {"Keep", "+My Phone", "My Phone\\New"}},
        {"GetITObjectPersistentIDs",
         ExchangeKind::TSY,
         TsyFile(FolderKey("My Phone"), Entry("Insert", "New")),
         {"Keep"},
         {"Keep", "+My Phone", "My Phone\\New"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.failing);
        ForgetTheSuitesKeys();
        FakeLibrary library;
        // The refusal is saved in the library file, so it holds in the program's process.
        library.failing.insert(c.failing);
        if (c.failing != std::string("AddFile"))
        {
            library.AddPlaylist("Keep");
        }
        ASSERT_TRUE(library.Save());
        Write(c.kind, c.xml);
        const auto run = Run({Word(c.kind)});
        EXPECT_EQ(run.exitCode, kExitFailed) << run.output;
        EXPECT_THAT(run.output, HasSubstr("WriteToiTunes(szType = "));
        EXPECT_TRUE(stdfs::exists(File(c.kind)));
        EXPECT_EQ(FakeLibrary::Load().Describe(), c.library);

        // Starts from what the failed run left and clears the refusals alone, so playlists, tracks
        // and the next id carry over.
        FakeLibrary failed = FakeLibrary::Load();
        failed.failing.clear();
        ASSERT_TRUE(failed.Save());
        const auto retry = Run({Word(c.kind)});
        EXPECT_EQ(retry.exitCode, kExitDone) << retry.output;
        // An entry done twice would show here as a second list, or as "/m/a.mp3,/m/a.mp3".
        EXPECT_EQ(FakeLibrary::Load().Describe(), c.retried);
        EXPECT_FALSE(stdfs::exists(File(c.kind)));
        EXPECT_FALSE(stdfs::exists(File(c.kind).string() + ".applied"));
    }
}

// Marks of another exchange file of the same name are no marks of this one.
TEST_F(Failures, MarksOfAnotherFileAreNotTakenForThisOnes)
{
    FakeLibrary library;
    library.failing.insert("AddFile");
    ASSERT_TRUE(library.Save());
    Write(ExchangeKind::ITune,
          ITuneFile(Entry("Insert", "Road Trip", Track("Insert", "/m/a.mp3"))));
    EXPECT_EQ(Run({"ITune"}).exitCode, kExitFailed);
    ASSERT_TRUE(stdfs::exists(File(ExchangeKind::ITune).string() + ".applied"));

    // An empty library without refusals: were the old marks honoured, "Road Trip" would be taken
    // as made and be missing at the end.
    ASSERT_TRUE(FakeLibrary{}.Save());
    Write(ExchangeKind::ITune,
          ITuneFile(Entry("Insert", "Road Trip", Track("Insert", "/m/b.mp3"))));
    const auto run = Run({"ITune"});
    EXPECT_EQ(run.exitCode, kExitDone) << run.output;
    EXPECT_THAT(FakeLibrary::Load().Describe(), ElementsAre("Road Trip = /m/b.mp3"));
}

TEST_F(Failures, AFolderThatCannotBeLookedUpIsNotMadeAgain)
{
    FakeLibrary library;
    const std::uint64_t folder = library.AddPlaylist("My Phone", 0, true);
    // The call answers E_FAIL, unlike the S_OK and null of an id that is gone. Taking the error
    // for a missing folder would make a second "My Phone".
    library.failing.insert("get_ItemByPersistentID");
    ASSERT_TRUE(library.Save());
    StoreFolderId(folder);
    Write(ExchangeKind::TSY, TsyFile(FolderKey("My Phone"), Entry("Insert", "New")));
    const auto run = Run({"TSY"});
    EXPECT_EQ(run.exitCode, kExitFailed) << run.output;
    EXPECT_TRUE(stdfs::exists(File(ExchangeKind::TSY)));
    EXPECT_THAT(FakeLibrary::Load().Describe(), ElementsAre("+My Phone"));
    // The stored id also survives, so a later run can find the folder once the lookup works.
    EXPECT_EQ(Registry(u"TSYPlsFolder", u"PersistentID"), Wide(Id(folder)));
}

// Without a stored id the next run could not find the folder and would make another, so this run
// has to fail and leave none in the library.
TEST_F(Failures, AFolderWhoseIdCannotBeKeptIsNeverMade)
{
    ASSERT_TRUE(FakeLibrary{}.Save());
    const stdfs::path store =
        platform::fs::GetRegistryFolder(platform::fs::RegistryScope::User) / "user.reg";
    stdfs::create_directories(store.parent_path());
    // A store with this content cannot be used, so the program's attempt to keep the folder id
    // fails.
    ASSERT_TRUE(platform::fs::WriteFileAtomically(store, "not a registry store\n"));
    Write(ExchangeKind::TSY, TsyFile(FolderKey("My Phone"), Entry("Insert", "New")));
    const auto run = Run({"TSY"});
    EXPECT_EQ(run.exitCode, kExitFailed) << run.output;
    EXPECT_TRUE(stdfs::exists(File(ExchangeKind::TSY)));
    EXPECT_THAT(FakeLibrary::Load().playlists, IsEmpty());
}

// A file is checked as a whole before anything is changed: one bad item refuses it, the good
// entries in front of it included.
TEST_F(Failures, AFileThatCannotBeAppliedWholeIsRefusedUntouched)
{
    struct Case
    {
        const char* name;
        ExchangeKind kind;
        std::string xml;
    };
    // At 260 characters a name or path is already too long.
    const std::string tooLong(260, 'x');
    // The entry "Good" comes before a nameless one and must not be made. The playlist id has 17
    // digits; without its first it would be 00000A1B0000F001, the folder's own id. The nameless
    // rename points at 00000A1B0000F002, which is "Keep", so the missing name is its one reason
    // for refusal.
    const Case cases[] = {
        {"not XML", ExchangeKind::ITune, "<plist><dict><array>"},
        {"not UTF-8 names", ExchangeKind::ITune, ITuneFile(Entry("Insert", "Caf\xE9"))},
        {"no plist", ExchangeKind::ITune, "<?xml version=\"1.0\"?><dict><array/></dict>"},
        {"no dict", ExchangeKind::TSY, "<plist><array/></plist>"},
        {"ITune entry without a name", ExchangeKind::ITune,
         ITuneFile(Entry("Insert", "Good") + Dict(Value("Operate", "Delete")))},
        {"ITune name too long", ExchangeKind::ITune, ITuneFile(Entry("Insert", tooLong))},
        {"ITune media id not hexadecimal", ExchangeKind::ITune,
         ITuneFile(Entry("None", "Keep", Track("Delete", "", "00000A1B0000FG02")))},
        {"ITune track insert without a path", ExchangeKind::ITune,
         ITuneFile(Entry("None", "Keep", Track("Insert", "")))},
        {"TSY track insert without a path", ExchangeKind::TSY,
         TsyFile(FolderKey("My Phone"), Entry("Insert", "New", Dict(Value("Operate", "Insert"))))},
        {"TSY playlist id too long", ExchangeKind::TSY,
         TsyFile(FolderKey("My Phone"), Dict(Value("PlaylistPersistentID", "100000A1B0000F001") +
                                             Value("Operate", "Delete")))},
        {"TSY without folder control", ExchangeKind::TSY, Plist(Array(Entry("Insert", "New")))},
        {"TSY empty folder control", ExchangeKind::TSY, TsyFile("<key/>", Entry("Insert", "New"))},
        {"TSY enabled empty folder control", ExchangeKind::TSY,
         TsyFile(FolderKey("", "true"), Entry("Insert", "New"))},
        {"TSY rename without a name", ExchangeKind::TSY,
         TsyFile(FolderKey("My Phone"), Dict(Value("PlaylistPersistentID", "00000A1B0000F002") +
                                             Value("Operate", "Rename")))},
        {"TSY media path too long", ExchangeKind::TSY,
         TsyFile(FolderKey("My Phone"),
                 Entry("Insert", "New", Track("Insert", tooLong, "", "data")))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeLibrary library;
        const std::uint64_t folder = library.AddPlaylist("My Phone", 0, true);
        library.AddPlaylist("Keep");
        ASSERT_TRUE(library.Save());
        StoreFolderId(folder);
        Write(c.kind, c.xml);
        const auto run = Run({Word(c.kind)});
        EXPECT_EQ(run.exitCode, kExitFailed);
        EXPECT_THAT(run.output, HasSubstr("is refused"));
        EXPECT_TRUE(stdfs::exists(File(c.kind)));
        EXPECT_THAT(FakeLibrary::Load().Describe(), ElementsAre("+My Phone", "Keep"));
    }
}
} // namespace
} // namespace orchardfeed::testing
