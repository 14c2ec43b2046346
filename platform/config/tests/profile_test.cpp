/*
 * Checks the private profile functions against an INI file in a temporary root, comparing both
 * what they return and the exact bytes they leave behind. The fixture puts raw bytes on disk
 * without going through the functions under test, and its helpers wrap the wide calls with a
 * marked buffer. The tests go from reading and listing to rewriting, encodings and refused input,
 * and end with writers competing for one file across processes and threads.
 */
#include "platform/base/last_error.h"
#include "platform/config/profile.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/paths.h"
#include "platform/sync/file_lock.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::config
{
namespace
{
namespace stdfs = std::filesystem;

class Profile : public testing::Test
{
protected:
    // A failed ASSERT leaves just this helper, so the calling test is marked as failed but carries
    // on.
    void Put(const std::string& bytes) { ASSERT_TRUE(fs::WriteFileAtomically(m_path, bytes)); }
    std::string Bytes() const { return fs::ReadFileContent(m_path).value_or("<missing>"); }
    // Lets a test see whether the file was replaced, since an atomic write puts a new file in its
    // place. A missing file gives 0.
    ino_t Inode() const
    {
        struct stat info
        {
        };
        return stat(m_path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    std::u16string Read(const char16_t* section, const char16_t* key, const char16_t* def = u"",
                        DWORD size = 260, DWORD* returned = nullptr)
    {
        // Filled with '#' so that the result depends on what the call wrote; the string returned
        // is cut to the length the call reported.
        std::u16string buffer(size, u'#');
        DWORD n = GetPrivateProfileString(section, key, def, buffer.data(), size, m_file.c_str());
        if (returned)
        {
            *returned = n;
        }
        return std::u16string(buffer.data(), n);
    }

    // A list result as it lies in the buffer, terminators included.
    std::u16string List(DWORD size, DWORD* returned, const char16_t* section = nullptr,
                        bool entries = false)
    {
        // With entries set this lists the section's lines, with a section alone its key names, and
        // with neither the section names.
        std::u16string buffer(size, u'#');
        *returned = entries ? GetPrivateProfileSection(section, buffer.data(), size, m_file.c_str())
                    : section ? GetPrivateProfileString(section, nullptr, u"", buffer.data(), size,
                                                        m_file.c_str())
                              : GetPrivateProfileSectionNames(buffer.data(), size, m_file.c_str());
        // The first '#' left marks where writing stopped, so sample names and entries listed here
        // must not contain one. If none is left, the whole buffer was used.
        std::size_t end = buffer.find(u'#');
        return buffer.substr(0, end == std::u16string::npos ? size : end);
    }

    BOOL Write(const char16_t* section, const char16_t* key, const char16_t* value)
    {
        return WritePrivateProfileString(section, key, value, m_file.c_str());
    }

    // The order of these three members matters: the path is built from the root, and the wide name
    // from the path.
    corvana::testing::ScopedRoot m_root;
    stdfs::path m_path = m_root.Root() / "Test.ini";
    std::u16string m_file = fs::WideFromPath(m_path);
};

// Holds a repeated key, a repeated section and a header without its closing bracket on purpose.
// The tests below count on the first of each pair winning and on "[Broken" not being listed as a
// section.
constexpr const char* kSample =
    "; comment\r\n"
    "stray line before sections\r\n"
    "[Mapping]\r\n"
    "Model A = 145\r\n"
    "model a=999\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "\r\n"
    "[ Spaced Section ]\r\n"
    "k=v ; not a comment\r\n"
    "[Numbers]\r\n"
    "dec=42\r\nneg=-5\r\nhex=0x1F\r\ntrail=12abc\r\ntext=abc\r\nempty=\r\n"
    "spaced=  7\r\nquoted=\"9\"\r\nbig=4294967297\r\n"
    "[mapping]\r\n"
    "Late=1\r\n"
    "[Broken\r\n"
    "x=1\r\n";

TEST_F(Profile, ReadsValuesWithWindowsRules)
{
    Put(kSample);
    const struct
    {
        const char16_t* section;
        const char16_t* key;
        const char16_t* def;
        DWORD size;
        std::u16string expected;
    } cases[] = {
        {u"Mapping", u"model a", u"", 260, u"145"}, // case-insensitive, first entry wins
        {u"MAPPING", u"MODEL A", u"", 260, u"145"},
        {u"Mapping", u"Quoted", u"", 260, u"  spaced  "}, // quotes stripped, inside kept
        {u"Mapping", u"Single", u"", 260, u"x"},
        {u"Mapping", u"Half", u"", 260, u"\"open"},     // unmatched quote kept
        {u"Mapping", u"Empty", u"dflt", 260, u""},      // present but empty: no default
        {u"Mapping", u"Late", u"dflt  ", 260, u"dflt"}, // only the first [Mapping] counts
        {u"spaced section", u"k", u"", 260, u"v ; not a comment"},
        {u"Mapping", u"Model A", u"", 3, u"14"}, // cut to size - 1
        {u"Mapping", u"Model A", u"", 1, u""},
        {u"Nope", u"x", u"default", 260, u"default"},
        {u"Nope", u"x", nullptr, 260, u""},
        {u"Mapping", u"stray line before sections", u"-", 260, u"-"},
    };
    for (const auto& c : cases)
    {
        DWORD n = 0;
        EXPECT_EQ(Read(c.section, c.key, c.def, c.size, &n), c.expected)
            << testing::PrintToString(std::u16string(c.section))
            << testing::PrintToString(std::u16string(c.key));
        // The count leaves out the terminator and is that of the cut text: "145" into 3 units
        // gives "14" and 2, and into 1 unit gives an empty string and 0.
        EXPECT_EQ(n, c.expected.size());
    }
}

TEST_F(Profile, ReadsIntegersAsWindowsDoes)
{
    Put(kSample);
    // The default of 77 appears for a missing key and for an empty value, but text without digits
    // gives 0. Results wrap to 32 bits: -5 becomes 0xFFFFFFFB, and 4294967297, which is 2^32 + 1,
    // becomes 1.
    const struct
    {
        const char16_t* key;
        UINT expected;
    } cases[] = {
        {u"dec", 42},   {u"neg", 0xFFFFFFFBu}, {u"hex", 31},   {u"trail", 12}, {u"text", 0},
        {u"empty", 77}, {u"missing", 77},      {u"spaced", 7}, {u"quoted", 9}, {u"big", 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(GetPrivateProfileInt(u"Numbers", c.key, 77, m_file.c_str()), c.expected)
            << testing::PrintToString(std::u16string(c.key));
    }
}

TEST_F(Profile, ListsAndTheirCutOff)
{
    Put(kSample);
    using namespace std::string_literals;
    DWORD n = 0;
    // The s suffix keeps the embedded terminators, at which a plain literal would be cut off.
    EXPECT_EQ(List(260, &n), u"Mapping\0Spaced Section\0Numbers\0\0"s);
    // Each name counts with its terminator, 8 + 15 + 8 = 31; the final extra one is not counted.
    EXPECT_EQ(n, 31u);
    EXPECT_EQ(List(10, &n), u"Mapping\0\0\0"s); // eight units fit, then two terminators
    // A cut list reports the size less 2, here 10 - 2 = 8, which is how a caller can notice that
    // names are missing.
    EXPECT_EQ(n, 8u);
    // The second "model a" is left out as a duplicate, and Late because it belongs to the second
    // [mapping].
    EXPECT_EQ(List(260, &n, u"mapping"), u"Model A\0Quoted\0Single\0Half\0Empty\0\0"s);
    EXPECT_EQ(List(260, &n, u"Spaced Section", true), u"k=v ; not a comment\0\0"s);
    // The entry has 19 characters, and its terminator makes 20.
    EXPECT_EQ(n, 20u);
    EXPECT_EQ(List(260, &n, u"Nope", true), u"\0\0"s);
    EXPECT_EQ(n, 0u);
}

TEST_F(Profile, MissingFileReadsAsEmpty)
{
    // Starts at 1 so that the 0 expected below must come from the call.
    DWORD n = 1;
    EXPECT_EQ(Read(u"Mapping", u"Model", u"144"), u"144");
    EXPECT_EQ(base::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrivateProfileInt(u"IMEI", u"123", 0, m_file.c_str()), 0u);
    using namespace std::string_literals;
    EXPECT_EQ(List(16, &n), u"\0\0"s);
    EXPECT_EQ(n, 0u);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(stdfs::exists(m_path));
}

TEST_F(Profile, WritingCreatesTheFile)
{
    EXPECT_TRUE(Write(u"Additional Profile Info", u"IsAutoSync", u"1"));
    // A file made from nothing gets CRLF line ends; the next test shows that an existing file
    // keeps its own.
    EXPECT_EQ(Bytes(), "[Additional Profile Info]\r\nIsAutoSync=1\r\n");
    EXPECT_EQ(GetPrivateProfileInt(u"additional profile info", u"isautosync", 0, m_file.c_str()),
              1u);
}

TEST_F(Profile, RewritesTouchOnlyTheirLines)
{
    Put("junk without equals\n[IMEI]\n; keep me\n123=1\n\n[Other]\nbroken [line\n");
    // The steps build on each other, each starting from the bytes the one before left, so their
    // order cannot change. A new key goes before the blank line that ends its section, and a new
    // section goes to the end of the file. A null value deletes the key, a null key the whole
    // section, stray lines included. Deleting from an absent section succeeds and changes nothing.
    const struct
    {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        const char* expected;
    } steps[] = {
        {u"imei", u"123", u"2",
         "junk without equals\n[IMEI]\n; keep me\n123=2\n\n[Other]\nbroken [line\n"},
        {u"IMEI", u"456", u"1",
         "junk without equals\n[IMEI]\n; keep me\n123=2\n456=1\n\n[Other]\nbroken [line\n"},
        {u"New", u"a", u"b",
         "junk without equals\n[IMEI]\n; keep me\n123=2\n456=1\n\n[Other]\nbroken "
         "[line\n[New]\na=b\n"},
        {u"IMEI", u"123", nullptr,
         "junk without equals\n[IMEI]\n; keep me\n456=1\n\n[Other]\nbroken [line\n[New]\na=b\n"},
        {u"other", nullptr, nullptr,
         "junk without equals\n[IMEI]\n; keep me\n456=1\n\n[New]\na=b\n"},
        {u"Absent", u"x", nullptr, "junk without equals\n[IMEI]\n; keep me\n456=1\n\n[New]\na=b\n"},
    };
    for (const auto& step : steps)
    {
        EXPECT_TRUE(Write(step.section, step.key, step.value));
        EXPECT_EQ(Bytes(), step.expected);
    }
}

TEST_F(Profile, RewrittenKeysKeepTheirOwnCase)
{
    // A rewritten line keeps the key's spelling from the file but loses the padding around it: "
    // Model A = 0" becomes "Model A=1". A key not there yet takes the caller's spelling. Case is
    // folded beyond ASCII too, as the accented key shows.
    const struct
    {
        const char* before;
        const char16_t* key;
        const char* after;
        bool changed; // whether the file is written again
    } cases[] = {
        {"[S]\nIsAutoSync=0\n", u"isautosync", "[S]\nIsAutoSync=1\n", true},
        {"[S]\nIsAutoSync=0\n", u"ISAUTOSYNC", "[S]\nIsAutoSync=1\n", true},
        {"[S]\nisautosync=0\n", u"IsAutoSync", "[S]\nisautosync=1\n", true},
        {"[S]\n  Model A = 0\n", u"MODEL A", "[S]\nModel A=1\n", true},
        {"[S]\nCaf\xC3\xA9=0\n", u"CAF\u00C9", "[S]\nCaf\xC3\xA9=1\n", true},
        {"[S]\nIsAutoSync=1\n", u"ISAUTOSYNC", "[S]\nIsAutoSync=1\n", false},
        {"[S]\nOther=0\n", u"NewKey", "[S]\nOther=0\nNewKey=1\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.before);
        Put(c.before);
        const ino_t before = Inode();
        EXPECT_TRUE(Write(u"s", c.key, u"1"));
        EXPECT_EQ(Bytes(), c.after);
        // Writing the value already there must leave the file alone, so its inode stays the same.
        EXPECT_EQ(Inode() != before, c.changed); // a rewrite replaces the file
    }
}

TEST_F(Profile, Utf16FilesStayUtf16)
{
    std::u16string text = u"[Caf\u00E9]\r\nName=\U0001F3B5 \u00E9t\u00E9\r\n";
    // The UTF-16 little-endian byte order mark; the loop below accordingly writes the low byte
    // first, so U+00E9 becomes E9 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text)
    {
        bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    }
    Put(bytes);
    EXPECT_EQ(Read(u"CAF\u00C9", u"name"), u"\U0001F3B5 \u00E9t\u00E9");
    char narrow[16];
    std::string file = m_path.string();
    // The narrow form counts UTF-8 bytes: 4 for the note, 1 for the space, 2 + 1 + 2 for the word,
    // 10 together.
    EXPECT_EQ(
        GetPrivateProfileString("Caf\xC3\xA9", "Name", "", narrow, sizeof(narrow), file.c_str()),
        10u);
    EXPECT_STREQ(narrow, "\xF0\x9F\x8E\xB5 \xC3\xA9t\xC3\xA9");

    EXPECT_TRUE(WritePrivateProfileString("Caf\xC3\xA9", "Key", "v", file.c_str()));
    std::string expected = bytes;
    for (char16_t unit : std::u16string(u"Key=v\r\n"))
    {
        expected += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    }
    // The new line is added in the file's own encoding, with no second byte order mark and the old
    // bytes unchanged.
    EXPECT_EQ(Bytes(), expected);
}

TEST_F(Profile, UndecodableFilesAreRefusedAndLeftUntouched)
{
    // The explicit lengths are needed because the UTF-16 samples contain zero bytes, at which a
    // plain string would end.
    const std::string files[] = {
        std::string("\xFF\xFE[\0a\0]\0\n\0k\0=\0\x00\xD8\n\0", 18), // lone surrogate
        std::string("\xFF\xFE[\0a\0]", 7),                          // odd length
        "[a]\nk=caf\xE9\n",                                         // not UTF-8
    };
    for (const std::string& bytes : files)
    {
        Put(bytes);
        // A read falls back to the default, so the last error is what tells an undecodable file
        // from a missing key.
        EXPECT_EQ(Read(u"a", u"k", u"dflt"), u"dflt");
        EXPECT_EQ(base::GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        EXPECT_FALSE(Write(u"a", u"k", u"new"));
        EXPECT_EQ(base::GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        // Saving would need the whole file decoded first, so a refused write has to leave each
        // byte as it was.
        EXPECT_EQ(Bytes(), bytes);
    }
}

TEST_F(Profile, RefusesTextThatWouldChangeTheFilesStructure)
{
    Put("[a]\nk=v\n");
    // Each text would read back as something else: a line break starts new lines, "k=b" would be
    // key k with a value beginning with b, ';' starts a comment, '[' a section header, and ']'
    // ends a section name early. An empty or null section is refused as well.
    const struct
    {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {u"a", u"k", u"x\r\n[Injected]\r\nevil=1"},
        {u"a", u"k=b", u"x"},
        {u"a", u";k", u"x"},
        {u"a", u"[k", u"x"},
        {u"a]b", u"k", u"x"},
        {u"a\nb", u"k", u"x"},
        {u"", u"k", u"x"},
        {nullptr, u"k", u"x"},
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE(Write(c.section, c.key, c.value));
        EXPECT_EQ(base::GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(Bytes(), "[a]\nk=v\n");
}

TEST_F(Profile, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kKeys = 40;
    // A write reads the file, changes one line and saves it all, so without a lock held across
    // these steps one process would overwrite the other's keys.
    auto writeKeys = [&](const char* prefix)
    {
        std::string file = m_path.string();
        for (int i = 0; i < kKeys; ++i)
        {
            std::string key = prefix + std::to_string(i);
            if (!WritePrivateProfileString("Shared", key.c_str(), "1", file.c_str()))
            {
                return 1;
            }
        }
        return 0;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // _exit skips destructors and the test framework's shutdown, so the child neither removes
        // the shared root nor reports results of its own.
        _exit(writeKeys("child"));
    }
    EXPECT_EQ(writeKeys("parent"), 0);
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code means something just when the child ended normally, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // All 80 keys are looked up after both writers have finished; a single lost update shows as a
    // 0.
    for (const char16_t* prefix : {u"child", u"parent"})
    {
        for (int i = 0; i < kKeys; ++i)
        {
            std::u16string key = prefix + fs::WideFromPath(std::to_string(i));
            EXPECT_EQ(GetPrivateProfileInt(u"Shared", key.c_str(), 0, m_file.c_str()), 1u)
                << testing::PrintToString(key);
        }
    }
}
TEST_F(Profile, WritesWaitForTheHolderOfTheFilesLock)
{
    Put("[Config]\nIsSyncing=False\n");
    const auto lockFile = GetProfileLockFile(m_path);
    ASSERT_TRUE(lockFile.has_value());
    // Kept in an optional so that the lock can be released in the middle of the test.
    std::optional<sync::CFileLock> lock;
    lock.emplace(*lockFile, sync::CFileLock::Mode::Exclusive, true);
    ASSERT_TRUE(lock->IsHeld());
    std::thread writer([&] { EXPECT_TRUE(Write(u"Config", u"IsSyncing", u"True")); });
    // Gives the writer time to reach the lock. If it has not started by then the next check still
    // passes, so a slow machine cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Seeing the old value shows two things: the write is still waiting, and a read does not wait
    // for the lock.
    EXPECT_EQ(Read(u"Config", u"IsSyncing"), u"False");
    // Must come before join, or the writer would wait for the lock and this thread for the writer,
    // without end.
    lock.reset();
    writer.join();
    EXPECT_EQ(Read(u"Config", u"IsSyncing"), u"True");
}
} // namespace
} // namespace platform::config
