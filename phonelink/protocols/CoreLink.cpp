/*
 * Passes the protocols' calls on to the installed core link and supplies a fixed result when there
 * is none: 124 for interface I/O, 120 for INI reads, and null or empty values elsewhere. Each call
 * fetches the link anew from one atomic pointer, so SetCoreLink takes effect from the next call
 * on. The path helpers build on the module directory that the link reports.
 */
#include "phonelink/protocols/CoreLink.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
// Not owned: the installer keeps the link alive while calls may still use it.
std::atomic<IVYXCoreLink*> g_link{nullptr};
} // namespace

void SetCoreLink(IVYXCoreLink* link)
{
    g_link.store(link);
}

IVYXCoreLink* GetCoreLink()
{
    return g_link.load();
}

bool CVYXSerialSession::SkipToByte(char** cursor, unsigned* length, char value)
{
    void* found = *cursor && *length ? std::memchr(*cursor, value, *length) : nullptr;
    // A match in the last byte leaves nothing to read after it.
    if (!found || static_cast<char*>(found) == *cursor + *length - 1)
    {
        return false;
    }
    // For "abXcd" and X this skips 2, leaving the cursor on the X and a length of 3. A failed
    // search changes neither value.
    unsigned skipped = static_cast<unsigned>(static_cast<char*>(found) - *cursor);
    *cursor += skipped;
    *length -= skipped;
    return true;
}

int LinkWriteData(WORD deviceId, int interfaceHandle, int pipe, const void* buffer, DWORD* length,
                  DWORD timeoutMs)
{
    // Fetched once, so the null test and the call use the same pointer even if the link is
    // replaced in between.
    IVYXCoreLink* link = GetCoreLink();
    return link ? link->WriteData(deviceId, interfaceHandle, pipe, buffer, length, timeoutMs)
                : kVYXNotInitialized;
}

int LinkReadData(WORD deviceId, int interfaceHandle, int pipe, void* buffer, DWORD* length,
                 DWORD timeoutMs)
{
    IVYXCoreLink* link = GetCoreLink();
    return link ? link->ReadData(deviceId, interfaceHandle, pipe, buffer, length, timeoutMs)
                : kVYXNotInitialized;
}

std::shared_ptr<CVYXSession> LinkGetSession(WORD deviceId)
{
    IVYXCoreLink* link = GetCoreLink();
    return link ? link->GetSession(deviceId) : nullptr;
}

void LogCoreMessage(WORD deviceId, int level, int category, const char* format, ...)
{
    IVYXCoreLink* link = GetCoreLink();
    if (!link || !link->IsLevelLogged(level))
    {
        return;
    }
    // The whole line, however long (a hex dump of a frame, a long path).
    va_list arguments;
    va_start(arguments, format);
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the real formatting.
    va_list measure;
    va_copy(measure, arguments);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(needed > 0 ? static_cast<std::size_t>(needed) : 0, '\0');
    if (needed > 0)
    {
        // The extra byte is the terminating null, for which std::string keeps room behind its
        // text.
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    va_end(arguments);
    link->LogLine(deviceId, level, category, text);
}

int ReadIniNumber(const std::string& section, const std::string& key, int* out)
{
    IVYXCoreLink* link = GetCoreLink();
    return link ? link->ReadIniNumber(section, key, out) : 120;
}

int ReadIniString(const std::string& section, const std::string& key, std::string* out)
{
    IVYXCoreLink* link = GetCoreLink();
    if (!link)
    {
        out->clear();
        return 120;
    }
    return link->ReadIniString(section, key, out);
}

// A missing entry is no error here: the default is stored and the result is 0 either way.
int ReadIniInt(const std::string& section, const std::string& key, const int* defaultValue,
               int* out)
{
    int value = 0;
    *out = ReadIniNumber(section, key, &value) == 0 ? value : *defaultValue;
    return 0;
}

std::string GetModuleDirectory()
{
    IVYXCoreLink* link = GetCoreLink();
    return link ? link->GetModuleDirectory() : std::string();
}

std::string MakeAbsolutePath(const std::string& path)
{
    if (path.empty() || std::filesystem::path(path).is_absolute())
    {
        return path;
    }
    // Plain joining, which relies on the directory ending in a separator.
    return GetModuleDirectory() + path;
}

std::string GetFullPath(const std::string& path)
{
    return MakeAbsolutePath(path);
}

bool FileExistsOnPath(const std::string& path)
{
    // With an error code the test does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code error;
    return std::filesystem::is_regular_file(MakeAbsolutePath(path), error);
}
