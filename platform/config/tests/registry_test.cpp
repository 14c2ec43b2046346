/*
 * Exercises the Reg* calls against a store on disk. Tests built on the Registry fixture create
 * keys through Create, write with Set and read back with Query, which asks for the size before the
 * bytes. Some tests fork, so that a second process reads or writes through a handle the parent
 * opened, and its verdict comes back as an exit code. DamagedStore plants a hand-written hive file
 * before the first call and checks what the store makes of it. One test leaves the store aside and
 * works on a CRegistryKey in memory.
 */
#include "platform/base/case.h"
#include "platform/config/registry.h"
#include "platform/config/registry_key.h"
#include "platform/fs/atomic_file.h"
#include "testing/scoped_root.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::config
{
namespace
{
namespace stdfs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Gives the raw bytes of the UTF-16 text, two for each unit, and adds no terminator. A test that
// wants the terminator stored has to count it into the text, as in u"1.0\0" with length 4, which
// gives 8 bytes.
Bytes Wide(std::u16string_view text)
{
    Bytes bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Runs the function in a child process; true when it returned 0.
bool InChild(const std::function<int()>& body)
{
    // Failed expectations recorded in a child stay in its copy of the test state, so the body has
    // to report through its return value.
    pid_t child = fork();
    if (child == 0)
    {
        // _exit ends the child at once, without running exit handlers or flushing the stdio
        // buffers it copied from the parent, and keeps it from going on with the rest of the test.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal fails the WIFEXITED check, so a crash counts as false, as a
    // nonzero return does.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// gtest builds a new fixture for each test, so each one gets its own m_root. Tests that expect a
// key to be newly created, or that count keys and values, depend on not seeing what another test
// wrote.
class Registry : public testing::Test
{
protected:
    HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        // A failure here is recorded but doesn't stop the test, and the caller then goes on with
        // whatever is in key, which starts as null. The caller owns the returned handle and closes
        // it.
        EXPECT_EQ(RegCreateKeyEx(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }

    // Reads a value in two calls: the first passes no buffer and learns the size, the second fills
    // a buffer of exactly that size. If the first fails, data is left as it was.
    LONG Query(HKEY key, const char16_t* name, DWORD* type, Bytes* data)
    {
        DWORD size = 0;
        LONG rc = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
        {
            return rc;
        }
        // The filler makes bytes that the second call reports but doesn't write show up as 0xEE in
        // the comparison.
        data->assign(size, 0xEE);
        return RegQueryValueEx(key, name, nullptr, type, data->data(), &size);
    }

    // ASSERT_EQ leaves only this helper when it fails, so the test itself runs on with the failure
    // recorded.
    void Set(HKEY key, const char16_t* name, DWORD type, const Bytes& data)
    {
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    // Being in the base class, it's constructed before the members of DamagedStore, whose m_file
    // is built from its path.
    corvana::testing::ScopedRoot m_root;
};

TEST_F(Registry, TypedValuesRoundTrip)
{
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana Tessaly\\UpdateProfile",
                      &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    // The lengths are given by hand because the texts hold zeros that a plain literal conversion
    // would stop at. The REG_MULTI_SZ case is a, 0, b, é, 0, 0, so 6 units and 12 bytes. The last
    // case has no terminator, and must come back as 2 bytes without one being added. The null name
    // stands for the key's default value.
    const struct
    {
        const char16_t* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {u"UpdateMode", REG_DWORD, {1, 0, 0, 0}},
        {u"Version", REG_SZ, Wide(std::u16string(u"2.1.0\0", 6))},
        {u"Path", REG_EXPAND_SZ, Wide(std::u16string(u"%TEMP%\\x\0", 9))},
        {u"Files", REG_MULTI_SZ, Wide(std::u16string(u"a\0b\u00E9\0\0", 6))},
        {u"Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"MasterList", REG_BINARY, {0, 0xFF, 0x10}},
        {u"Empty", REG_BINARY, {}},
        {nullptr, REG_SZ, Wide(std::u16string(u"default\0", 8))},
        {u"quote\"and%percent]", REG_SZ, Wide(u"x")},
    };
    // All values are written before the first is read, so a write that disturbs an earlier value
    // is noticed.
    for (const auto& c : cases)
    {
        Set(key, c.name, c.type, c.data);
    }
    for (const auto& c : cases)
    {
        DWORD type = 0;
        Bytes data;
        ASSERT_EQ(Query(key, c.name, &type, &data), ERROR_SUCCESS) << c.type;
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.data);
    }
    // Read back from the file by another process.
    EXPECT_TRUE(InChild(
        [&]
        {
            // The handle was opened before the fork, and the child uses its own copy of it.
            for (const auto& c : cases)
            {
                DWORD type = 0;
                Bytes data;
                if (Query(key, c.name, &type, &data) != ERROR_SUCCESS || type != c.type ||
                    data != c.data)
                {
                    return 1;
                }
            }
            return 0;
        }));
    RegCloseKey(key);
}

TEST_F(Registry, QuerySizesAndShortBuffers)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvana\\Corvana tessaly Pre-Installed Info");
    Set(key, u"Version", REG_SZ, Wide(std::u16string(u"1.0\0", 4)));
    DWORD type = 0;
    DWORD size = 0;
    // The name was set as "Version", so this also shows that value names are found whatever their
    // case. The text is 4 units with its terminator, hence 8 bytes.
    EXPECT_EQ(RegQueryValueEx(key, u"version", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    BYTE small[4] = {9, 9, 9, 9};
    size = sizeof(small);
    // Too small a buffer still yields the type and the full size needed, so a caller can allocate
    // 8 bytes and ask again.
    EXPECT_EQ(RegQueryValueEx(key, u"Version", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, REG_SZ);
    // A buffer without a size is refused, since the call couldn't know how much it may write.
    EXPECT_EQ(RegQueryValueEx(key, u"Version", nullptr, &type, small, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueEx(key, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    char narrow[16] = {};
    // The size is both input and output, so it's set again before each call that passes a buffer.
    size = sizeof(narrow);
    EXPECT_EQ(
        RegQueryValueEx(key, "Version", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
        ERROR_SUCCESS);
    // The narrow form converts the stored UTF-16 and counts the converted bytes: three letters and
    // the terminator make 4, not the 8 held in the store.
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(narrow, "1.0");
    // The é takes two bytes in UTF-8, so 6 bytes go in with the terminator. They are stored as 5
    // UTF-16 units, which the wide query below returns as 10 bytes.
    const char cafe[] = "caf\xC3\xA9";
    EXPECT_EQ(
        RegSetValueEx(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(cafe), sizeof(cafe)),
        ERROR_SUCCESS);
    Bytes data;
    ASSERT_EQ(Query(key, u"Name", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, Wide(std::u16string(u"caf\u00E9\0", 5)));
    RegCloseKey(key);
}

TEST_F(Registry, EmptyValuesThroughBothForms)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Empty");
    // Gives a pointer that isn't null to pass along with a size of 0, so that both ways of saying
    // "no data" are covered.
    const BYTE none[1] = {};
    const struct
    {
        DWORD type;
        const BYTE* data; // with a size of 0
    } cases[] = {{REG_SZ, none}, {REG_SZ, nullptr}, {REG_MULTI_SZ, none}, {REG_BINARY, none}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << (c.data ? " with data" : " null"));
        ASSERT_EQ(RegSetValueEx(key, "narrow", 0, c.type, c.data, 0), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, u"wide", 0, c.type, c.data, 0), ERROR_SUCCESS);
        // Each value is read through both forms whichever form wrote it. No terminator may be made
        // up for the empty strings, so the size has to stay 0 in all four pairings.
        for (const char* name : {"narrow", "wide"})
        {
            BYTE buffer[4] = {7, 7, 7, 7};
            DWORD type = 0;
            DWORD size = sizeof(buffer);
            EXPECT_EQ(RegQueryValueEx(key, name, nullptr, &type, buffer, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(size, 0u);
            size = sizeof(buffer);
            const std::u16string wide(name, name + std::strlen(name));
            EXPECT_EQ(RegQueryValueEx(key, wide.c_str(), nullptr, &type, buffer, &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(size, 0u);
            // With nothing to copy, the caller's buffer keeps its filler.
            EXPECT_EQ(buffer[0], 7);
        }
    }
    RegCloseKey(key);
}

TEST_F(Registry, KeysAreCaseInsensitiveAndKeepTheirCase)
{
    // The keys are made in the order b, A, c and with differing spellings of the parent. The
    // enumeration below must return them sorted, not in the order of creation. The second path
    // also shows that a trailing backslash is accepted.
    RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Corvana\\b"));
    RegCloseKey(Create(HKEY_CURRENT_USER, u"SOFTWARE\\CORVANA\\A\\"));
    DWORD disposition = 0;
    HKEY corvana = Create(HKEY_CURRENT_USER, u"software\\corvana", &disposition);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    RegCloseKey(Create(corvana, u"c"));

    std::vector<std::u16string> names;
    char16_t name[256];
    for (DWORD i = 0;; ++i)
    {
        // On input the length is the room in the buffer, on output the length of the name without
        // its terminator. It has to be reset for each index, or a short name would leave too
        // little room for the next.
        DWORD length = 256;
        LONG rc = RegEnumKeyEx(corvana, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(length, std::char_traits<char16_t>::length(name));
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"b", u"c"}));
    DWORD length = 256;
    ASSERT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Software"); // the first spelling is kept
    // One unit has no room for "A" and its terminator.
    length = 1;
    EXPECT_EQ(RegEnumKeyEx(corvana, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    Set(corvana, u"Zeta", REG_DWORD, {1, 0, 0, 0});
    Set(corvana, u"alpha", REG_DWORD, {2, 0, 0, 0});
    Set(corvana, u"ZETA", REG_DWORD, {3, 0, 0, 0}); // the same value
    // Setting ZETA replaced Zeta, so two values remain. The longest name is "alpha" with 5 units,
    // terminator not counted, and the largest data is one 4-byte DWORD.
    DWORD subKeys = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(corvana, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                              &values, &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 4u);
    DWORD type = 0;
    BYTE data[4];
    DWORD size = sizeof(data);
    length = 256;
    ASSERT_EQ(RegEnumValue(corvana, 0, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Zeta"); // values keep the order they were first set in
    // The data comes from the last write, made as ZETA, while the name is still spelled as in the
    // first.
    EXPECT_EQ(data[0], 3);
    length = 256;
    EXPECT_EQ(RegEnumValue(corvana, 2, name, &length, nullptr, &type, data, &size),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(corvana);
}

// Removing a value keeps the others in their order and still found by name.
TEST(RegistryKeyValues, KeepTheirOrderAndNamesThroughRemovals)
{
    CRegistryKey key;
    for (const char16_t* name : {u"One", u"Two", u"Three", u"Four", u"Five"})
    {
        key.SetValue(name, RegistryValue{REG_SZ, Wide(name)});
    }
    EXPECT_TRUE(key.RemoveValue(u"TWO"));
    EXPECT_FALSE(key.RemoveValue(u"two"));
    EXPECT_TRUE(key.RemoveValue(u"five"));
    // A name that was removed counts as new: it goes to the end of the order and takes the
    // spelling given now, "two" instead of "Two".
    key.SetValue(u"two", RegistryValue{REG_DWORD, {2, 0, 0, 0}});
    key.SetValue(u"ONE", RegistryValue{REG_DWORD, {1, 0, 0, 0}}); // keeps its place and name
    std::vector<std::u16string> order;
    for (const auto& [name, value] : key.Values())
    {
        order.push_back(name);
        ASSERT_NE(key.Value(base::ToUpper(name)), nullptr) << testing::PrintToString(name);
        // Comparing addresses shows that the lookup by name leads to the very entry in the list,
        // which would fail if a removal shifted entries and left the lookup pointing at old
        // places.
        EXPECT_EQ(key.Value(base::ToUpper(name)), &value);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"One", u"Three", u"Four", u"two"}));
    EXPECT_EQ(key.Value(u"one")->type, REG_DWORD);
    EXPECT_EQ(key.Value(u"Five"), nullptr);
    key.ClearValues();
    EXPECT_TRUE(key.Values().empty());
    EXPECT_EQ(key.Value(u"three"), nullptr);
}

TEST_F(Registry, ErrorsOfOpeningAndAccess)
{
    HKEY key = nullptr;
    // The cases are a key that doesn't exist, a path with a leading backslash, a path with an
    // empty part, and a handle that was never given out.
    const struct
    {
        HKEY parent;
        const char16_t* path;
        LONG expected;
    } opens[] = {
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\WAB\\DLLPath", ERROR_FILE_NOT_FOUND},
        {HKEY_LOCAL_MACHINE, u"\\SOFTWARE", ERROR_BAD_PATHNAME},
        {HKEY_LOCAL_MACHINE, u"SOFTWARE\\\\X", ERROR_BAD_PATHNAME},
        {reinterpret_cast<HKEY>(0x1234), u"x", ERROR_INVALID_HANDLE},
    };
    for (const auto& c : opens)
    {
        EXPECT_EQ(RegOpenKeyEx(c.parent, c.path, 0, KEY_READ, &key), c.expected)
            << testing::PrintToString(std::u16string(c.path));
    }
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvana"));
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\corvana", 0, KEY_READ, &readOnly),
              ERROR_SUCCESS);
    BYTE one[4] = {1};
    // The access asked for at opening is kept with the handle, so a key opened with KEY_READ
    // refuses writes.
    EXPECT_EQ(RegSetValueEx(readOnly, u"v", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(readOnly), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND)
        << "hives are separate";
}

TEST_F(Registry, DeletingKeysValuesAndTrees)
{
    HKEY top = Create(HKEY_CLASSES_ROOT, u"CLSID\\{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8}");
    RegCloseKey(Create(top, u"InprocServer32"));
    Set(top, nullptr, REG_SZ, Wide(std::u16string(u"Planwell\0", 9)));
    HKEY viaMachine = nullptr;
    // HKEY_CLASSES_ROOT and SOFTWARE\Classes under HKEY_LOCAL_MACHINE lead to the same keys: the
    // CLSID key opened here exists only because the line above made it through the other root.
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\CLSID", 0, KEY_READ, &viaMachine),
        ERROR_SUCCESS);

    // The key still has InprocServer32 below it, and RegDeleteKey only removes a key without
    // subkeys. RegDeleteTree succeeds further down through the same handle, so the refusal isn't
    // due to its KEY_READ access.
    EXPECT_EQ(RegDeleteKey(viaMachine, u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8}"),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(top, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(top, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(viaMachine, u"{ff761c85-8f59-4fb1-acdf-c3fea065adf8}"), ERROR_SUCCESS);
    DWORD size = 0;
    // A handle that was open when its key was deleted gives ERROR_KEY_DELETED, which tells this
    // apart from a missing value. It still has to be closed.
    EXPECT_EQ(RegQueryValueEx(top, u"x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKey(viaMachine, u"{FF761C85-8F59-4FB1-ACDF-C3FEA065ADF8}"),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(top);

    HKEY leaf = Create(HKEY_CURRENT_USER, u"a\\b");
    Set(leaf, u"v", REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(RegDeleteTree(leaf, nullptr), ERROR_SUCCESS); // empties the key, keeps it
    EXPECT_EQ(RegQueryValueEx(leaf, u"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"a\\b"), ERROR_SUCCESS);
    RegCloseKey(leaf);
    RegCloseKey(viaMachine);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kValues = 40;
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Shared");
    // Each process writes names with its own prefix, so no write replaces another's. Any value
    // missing at the end was lost when one process saved over the other's change.
    auto writeValues = [&](const std::u16string& prefix)
    {
        for (int i = 0; i < kValues; ++i)
        {
            std::string digits = std::to_string(i);
            std::u16string name = prefix + std::u16string(digits.begin(), digits.end());
            DWORD value = static_cast<DWORD>(i);
            if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value),
                              4) != ERROR_SUCCESS)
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
        _exit(writeValues(u"child"));
    }
    // The parent writes before it waits, so that both loops can run at the same time.
    EXPECT_EQ(writeValues(u"parent"), 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                              nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u * kValues);
    RegCloseKey(key);
}

TEST_F(Registry, SeesChangesOfOtherProcesses)
{
    HKEY key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana Tessaly\\UpdateProfile");
    Set(key, u"UpdateMode", REG_DWORD, {0, 0, 0, 0});
    DWORD type = 0;
    Bytes data;
    // This fills the parent's view with the old value. The child's write can't change the parent's
    // memory, so the later query gets 1 only if it notices that the store has changed.
    ASSERT_EQ(Query(key, u"UpdateMode", &type, &data), ERROR_SUCCESS); // cached now
    EXPECT_TRUE(InChild(
        [&]
        {
            BYTE one[4] = {1, 0, 0, 0};
            return RegSetValueEx(key, u"UpdateMode", 0, REG_DWORD, one, 4) == ERROR_SUCCESS ? 0 : 1;
        }));
    ASSERT_EQ(Query(key, u"UpdateMode", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (Bytes{1, 0, 0, 0}));
    RegCloseKey(key);
}

class DamagedStore : public Registry
{
protected:
    // Replaces the whole file with the head and the given lines. It can be called again within a
    // test, since create_directories accepts a folder that is already there.
    void Put(const std::string& values)
    {
        stdfs::create_directories(m_file.parent_path());
        ASSERT_TRUE(fs::WriteFileAtomically(m_file, kHead + values));
    }

    // Lines put after this head belong to the root key of HKEY_CURRENT_USER, so a test can query
    // them without opening a subkey.
    static constexpr const char* kHead = "CORVANA-REGISTRY 1\n[HKEY_CURRENT_USER]\n";
    stdfs::path m_file = m_root.Root() / "registry" / "user.reg";
};

TEST_F(DamagedStore, IsNeitherReadNorOverwritten)
{
    // A value line is the quoted name, the type in decimal, a colon and the data in hex.
    // 4294967296 is 2^32, one past the largest DWORD, and 18446744073709551616 is 2^64, which
    // would pass as type 0 if the parser let a 64-bit number wrap. Signs and a missing number are
    // errors too.
    const char* const damaged[] = {
        "\"v\"=4:0g\n",                    // not hex
        "\"v\"=4294967296:00\n",           // a type past a DWORD
        "\"v\"=99999999999999999999:00\n", // past any integer the store could hold
        "\"v\"=18446744073709551616:00\n",
        "\"v\"=+4:00\n",
        "\"v\"=-4:00\n",
        "\"v\"=:00\n",
    };
    for (const char* values : damaged)
    {
        SCOPED_TRACE(values);
        Put(values);
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"x", 0, KEY_READ, &key), ERROR_BADDB);
        // Creating a key would normally save the hive, so this is the call that could replace the
        // damaged file with a nearly empty one. The content is compared afterwards to show that it
        // didn't.
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr),
                  ERROR_BADDB);
        EXPECT_EQ(fs::ReadFileContent(m_file), kHead + std::string(values));
    }
    // The machine's hives are another file and still work.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvana"));
}

TEST_F(DamagedStore, TheLargestTypeStillReads)
{
    // 4294967295 is 2^32 - 1, the last type that fits, and the counterpart of the first one
    // refused above.
    Put("\"v\"=4294967295:0102\n");
    DWORD type = 0;
    Bytes data;
    EXPECT_EQ(Query(HKEY_CURRENT_USER, u"v", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, 0xFFFFFFFFu);
    EXPECT_EQ(data, (Bytes{1, 2}));
}
} // namespace
} // namespace platform::config
