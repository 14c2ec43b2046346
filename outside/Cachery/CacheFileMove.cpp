/*
 * Copies an SQLite database so that the target name appears only once the copy is checked and
 * synced, deletes a database with its side files, and maintains the registry's list of cache
 * files. CopyDatabase builds the copy under a hidden name beside the target and renames it as the
 * last step that can fail. Both list functions first take a snapshot of the key's text values
 * through ListedValues, then write through SetText, so no enumeration runs while values change.
 */
#include "outside/Cachery/CacheFileMove.h"

#include "platform/base/case.h"
#include "platform/base/text.h"

#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace Cachery
{
namespace
{
constexpr char16_t kListKey[] = u"SOFTWARE\\Corvana\\Corvana tessaly\\FileCDBPaths";

bool Sync(const std::filesystem::path& path, int flags)
{
    const int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// "ok" from the copy's own check.
bool IsSound(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    bool sound = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
        {
            // quick_check answers with one row "ok" or with rows describing problems, so the first
            // row decides.
            const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            sound = answer != nullptr && std::string_view(answer) == "ok";
        }
        sqlite3_finalize(check);
    }
    // SQLite usually hands out a handle even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(db);
    return sound;
}
struct ListedValue
{
    std::u16string strName;
    std::u16string strData;
};

// The key's text values.
std::vector<ListedValue> ListedValues(HKEY key)
{
    std::vector<ListedValue> values;
    for (DWORD index = 0;; ++index)
    {
        char16_t name[MAX_PATH] = {};
        // The call overwrites the lengths, so they are set anew for every index.
        DWORD nameLength = MAX_PATH;
        char16_t data[1024] = {};
        // One unit of the zeroed buffer is held back, so the text ends in 0 even if the stored
        // data does not.
        DWORD size = sizeof data - sizeof(char16_t);
        DWORD type = 0;
        const LONG result = platform::config::RegEnumValue(
            key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        if (result == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ)
        {
            values.push_back({std::u16string(name, nameLength), data});
        }
    }
    return values;
}

bool SetText(HKEY key, const std::u16string& name, const std::u16string& text)
{
    // The size is in bytes and counts the ending 0: "ab" gives (2 + 1) * 2 = 6.
    return platform::config::RegSetValueEx(
               key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
               static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}
} // namespace

bool CopyDatabase(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Appended piece by piece: GCC 12 warns falsely about "." + string&&.
    std::string hidden = ".";
    hidden += to.filename().string();
    hidden += ".moving";
    const std::filesystem::path temporary = to.parent_path() / hidden;
    // VACUUM INTO refuses a target that already has content, so the remains of an interrupted copy
    // must go first.
    std::remove(temporary.c_str());
    sqlite3* db = nullptr;
    bool copied = sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    sqlite3_stmt* vacuum = nullptr;
    copied = copied &&
             sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &vacuum, nullptr) == SQLITE_OK &&
             sqlite3_bind_text(vacuum, 1, temporary.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(vacuum) == SQLITE_DONE;
    sqlite3_finalize(vacuum);
    sqlite3_close(db);
    // The content is synced before the rename, so the final name cannot reach the disk ahead of
    // the data. Sharing the target's folder keeps the rename within one file system.
    copied = copied && IsSound(temporary) && Sync(temporary, O_RDONLY) &&
             std::rename(temporary.c_str(), to.c_str()) == 0;
    if (!copied)
    {
        std::remove(temporary.c_str());
        return false;
    }
    // Syncing the folder makes the new name itself durable.
    Sync(to.parent_path(), O_RDONLY | O_DIRECTORY);
    return true;
}

void DeleteDatabase(const std::filesystem::path& file)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    {
        std::remove((file.string() + suffix).c_str());
    }
}

bool RenameListedPath(HKEY root, const std::u16string& oldFile, const std::u16string& newFile)
{
    using namespace platform::config;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, kListKey, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
    {
        return true; // nothing is listed
    }
    bool written = true;
    for (const ListedValue& value : ListedValues(key))
    {
        if (platform::base::EqualsNoCase(value.strData, oldFile))
        {
            // SetText comes first in the condition so that one failed write does not keep later
            // matches from being tried.
            written = SetText(key, value.strName, newFile) && written;
        }
    }
    RegCloseKey(key);
    return written;
}

bool AddListedPath(HKEY root, const std::u16string& file)
{
    using namespace platform::config;
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, kListKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
    {
        return false;
    }
    const std::vector<ListedValue> values = ListedValues(key);
    bool listed = false;
    std::set<std::u16string> names;
    for (const ListedValue& value : values)
    {
        listed = listed || platform::base::EqualsNoCase(value.strData, file);
        // Names are compared in lower case: a value "Path1" takes "path1".
        names.insert(platform::base::ToLower(value.strName));
    }
    int number = 1;
    // The first gap is used: with path1 and path3 present, number stops at 2.
    while (names.count(u"path" + platform::base::Utf8ToUtf16(std::to_string(number))) != 0)
    {
        ++number;
    }
    const bool written =
        listed || SetText(key, u"path" + platform::base::Utf8ToUtf16(std::to_string(number)), file);
    RegCloseKey(key);
    return written;
}
} // namespace Cachery
