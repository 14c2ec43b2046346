#include "phonelink/core/CoreIni.h"

#include "phonelink/core/VYX.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/fs/user_files.h"
#include "platform/module/library.h"

#include <cstring>
#include <filesystem>
#include <mutex>

namespace
{
// Set by start-up before any worker thread exists, read by every reader.
std::mutex g_pathLock;
std::string g_iniPath;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string EnsuredIniPath()
{
    {
        std::lock_guard hold(g_pathLock);
        if (!g_iniPath.empty())
        {
            return g_iniPath;
        }
    }
    SetConfigDirectory(CString());
    std::lock_guard hold(g_pathLock);
    return g_iniPath;
}
// What the library writes (its logging settings, at every exit) goes to
// the user's own "VYX.ini", which holds only those keys and is read before
// the installed file: the installed file stays read-only, and a newer
// package's file is still read for every key the user never changed.
std::filesystem::path UserChanges(bool create)
{
    const auto folder = platform::fs::GetUserFolder(platform::fs::UserFolder::Data, create);
    return folder ? *folder / "VYX.ini" : std::filesystem::path();
}

// A default no value can be, telling a key the user's file lacks.
constexpr const char* kAbsent = "\x01";
} // namespace

std::string CoreModuleDirectory()
{
    std::filesystem::path folder =
        platform::module::GetModuleFileNameOf(reinterpret_cast<const void*>(&CoreModuleDirectory))
            .parent_path();
    // Installed beside the programs: when the program folder is pointed
    // elsewhere (a test's own folder), the files beside the library go there.
    std::error_code error;
    if (folder.empty() ||
        std::filesystem::equivalent(folder, platform::fs::ExecutableFolder(), error))
    {
        folder = platform::fs::ProgramFolder();
    }
    std::string text = folder.string();
    if (text.empty() || !IsSeparator(text.back()))
    {
        text += '/';
    }
    return text;
}

int SetConfigDirectory(const CString& folder)
{
    std::string path = folder.IsEmpty() ? CoreModuleDirectory() : folder.Str();
    if (!path.empty() && IsSeparator(path.back()))
    {
        path.pop_back();
    }
    std::lock_guard hold(g_pathLock);
    g_iniPath = path + "/VYX.ini";
    return VYX_OK;
}

std::string GetIniPath()
{
    return EnsuredIniPath();
}

bool ReadIniRaw(const char* section, const char* key, const char* defaultValue, CString* value)
{
    char buffer[256] = {};
    const std::filesystem::path changes = UserChanges(false);
    DWORD read = 0;
    if (!changes.empty())
    {
        read = platform::config::GetPrivateProfileString(section, key, kAbsent, buffer,
                                                         sizeof buffer, changes.c_str());
    }
    if (changes.empty() || std::strcmp(buffer, kAbsent) == 0)
    {
        read = platform::config::GetPrivateProfileString(section, key,
                                                         defaultValue ? defaultValue : "", buffer,
                                                         sizeof buffer, EnsuredIniPath().c_str());
    }
    CString text(buffer);
    const int comment = text.Find(';');
    if (comment >= 0)
    {
        text = text.Left(comment);
        text.TrimRight();
    }
    *value = text;
    return read > 0;
}

bool WriteIniRaw(const char* section, const char* key, const char* value)
{
    const std::filesystem::path changes = UserChanges(true);
    if (changes.empty())
    {
        return false;
    }
    platform::fs::CreatePrivateFile(changes);
    return platform::config::WritePrivateProfileString(section, key, value, changes.c_str()) != 0;
}

int ReadIniValue(const char* section, const char* key, CString* value)
{
    CString text;
    if (!ReadIniRaw(section, key, "", &text))
    {
        return VYX_INI_MISSING;
    }
    *value = text;
    return VYX_OK;
}

int ReadIniListItem(const char* section, const char* key, int index, CString* item)
{
    CString text;
    if (!ReadIniRaw(section, key, "", &text) || text.IsEmpty() || index < 0)
    {
        return VYX_NO_LIST_ITEM;
    }
    int found = 0;
    int at = 0;
    while (at < text.GetLength())
    {
        if (text[at] == ',')
        {
            ++at;
            continue;
        }
        int end = text.Find(',', at);
        if (end < 0)
        {
            end = text.GetLength();
        }
        if (found++ == index)
        {
            *item = text.Mid(at, end - at);
            return VYX_OK;
        }
        at = end;
    }
    return VYX_NO_LIST_ITEM;
}

int ReadIniListItem2(const char* section, const char* key, const char* secondKey, int index,
                     CString* item)
{
    const int result = ReadIniListItem(section, key, index, item);
    return result == VYX_OK ? result : ReadIniListItem(section, secondKey, index, item);
}

int WriteIniString(const char* section, const char* key, const CString& value)
{
    return WriteIniRaw(section, key, value) ? VYX_OK : VYX_WRITE_INI_FAILED;
}
