/*
 * Gives its callers small helpers for memory, wide strings, paths, dates and error codes, and one
 * shared log. The exported functions run their work inside GuardExport, mostly with a fallback
 * result for a body that fails. The path helpers cut views out of the caller's text and hand the
 * pieces out through Put, into buffers of MAX_PATH characters. A log line is formatted into a text
 * of the calling thread, gets a prefix with time and thread, and is written by the single LogFile
 * under its lock, which reopens the file when the folder variables change.
 */
#include "outside/Gearbox/Gearbox.h"

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/path_case.h"
#include "platform/fs/path_text.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace
{
using platform::fs::ExtensionOf;
using platform::fs::PathText;
using platform::fs::Separators;
using platform::fs::SplitPathText;

// The log file, found and opened with the first line and kept open, so
// that a line costs one write. Its folder is looked up again only when a
// variable the user's data folder is made of changes (a test re-roots every
// folder of the suite). It is never destroyed: the device libraries end
// their sessions from exit handlers (a process that exit() ends while a
// phone is open, as Qt ends one whose X connection broke), while the
// statics of this library may already be gone.
class LogFile
{
public:
    // The language runs the initialiser once, even when several threads log their first line
    // together.
    static LogFile& Instance()
    {
        static LogFile* log = new LogFile;
        return *log;
    }
    // One write of the whole line with O_APPEND keeps lines of several
    // threads and processes whole; nothing waits in this process for a
    // crash to lose.
    void Write(std::string_view prefix, std::u16string_view text)
    {
        // The lock covers the descriptor, the remembered variables and the line buffer, so the
        // private methods take no lock themselves.
        std::lock_guard guard(m_lock);
        // While no file is open, each line tries again, so logging starts once the folder can be
        // had.
        if (m_fd < 0 || FolderMoved())
        {
            Open();
        }
        // Without a file the line is dropped and the caller is not told.
        if (m_fd < 0)
        {
            return;
        }
        // The buffer is a member so that its capacity serves the next line; assign replaces the
        // old text, and the conversion then appends to it.
        m_line.assign(prefix);
        platform::base::Utf16ToUtf8Into(text, m_line);
        m_line += '\n';
        [[maybe_unused]] const ssize_t written = write(m_fd, m_line.data(), m_line.size());
    }

private:
    // The order fixes the index of each variable in Values and m_variables. A name needs at least
    // two characters, because the search compares the first two directly.
    static constexpr std::array<std::string_view, 3> kFolderVariables = {"CORVANA_ROOT",
                                                                         "XDG_DATA_HOME", "HOME"};

    using Values = std::array<const char*, kFolderVariables.size()>;

    // Whether a byte starts one of the names: most entries are passed over
    // on their first byte.
    static constexpr std::array<bool, 256> kFirstBytes = []
    {
        // Filled at compile time: the bytes C, X and H are marked, so an entry such as PATH=... is
        // passed over at once.
        std::array<bool, 256> first{};
        for (const std::string_view name : kFolderVariables)
        {
            first[static_cast<unsigned char>(name[0])] = true;
        }
        return first;
    }();

    // The variables' values as getenv gives them (the first entry of a
    // name counts), found in one pass over the environment instead of a
    // pass for each name: this runs for every line.
    static Values FolderVariables()
    {
        // The pointers lead into the environment itself and hold only until it changes; whoever
        // keeps a value must copy it, as Open does.
        Values values{};
        // The environment pointer itself can be null, for example after clearenv.
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        {
            const char* text = *entry;
            if (!kFirstBytes[static_cast<unsigned char>(text[0])])
            {
                continue;
            }
            for (std::size_t i = 0; i < kFolderVariables.size(); ++i)
            {
                const std::string_view name = kFolderVariables[i];
                // The tests run in this order to stay inside the entry: each later byte is read
                // only when those before it matched the name. HOME=/u matches with '=' at index 4
                // and its value starts at index 5; HOMEDIR=/u fails because index 4 holds D.
                if (text[0] == name[0] && text[1] == name[1] &&
                    std::strncmp(text + 2, name.data() + 2, name.size() - 2) == 0 &&
                    text[name.size()] == '=')
                {
                    if (values[i] == nullptr)
                    {
                        values[i] = text + name.size() + 1;
                    }
                    break;
                }
            }
        }
        return values;
    }

    // Compares the environment with the copies taken at the last Open.
    bool FolderMoved() const
    {
        const Values values = FolderVariables();
        for (std::size_t i = 0; i < kFolderVariables.size(); ++i)
        {
            const char* value = values[i];
            const std::optional<std::string>& kept = m_variables[i];
            // Unset and empty are different values: a variable that goes from unset to empty
            // counts as a change, as does one that is removed.
            if (value == nullptr ? kept.has_value()
                                 : !kept || std::strcmp(kept->c_str(), value) != 0)
            {
                return true;
            }
        }
        return false;
    }

    // Expects m_lock to be held. The old descriptor is closed and reset first, so an early return
    // leaves "no file" behind and not a closed number that another open might get.
    void Open()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
            m_fd = -1;
        }
        // Remembered before the folder is looked up and as owned copies, so that FolderMoved
        // compares with the values this lookup started from.
        const Values values = FolderVariables();
        for (std::size_t i = 0; i < kFolderVariables.size(); ++i)
        {
            m_variables[i] =
                values[i] != nullptr ? std::optional<std::string>(values[i]) : std::nullopt;
        }
        const std::optional<std::filesystem::path> base =
            platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
        if (!base)
        {
            return;
        }
        const std::filesystem::path folder = *base / "Corvana" / "Corvana Tessaly" / "Log";
        platform::fs::EnsureFolderTree(folder);
        m_fd = platform::fs::OpenFileForWriting(folder / "DeviceAccess.log",
                                                O_WRONLY | O_CREAT | O_APPEND);
    }

    // Guards all the members below.
    std::mutex m_lock;
    std::array<std::optional<std::string>, kFolderVariables.size()> m_variables;
    std::string m_line;
    // Negative means that no file is open.
    int m_fd = -1;
};

// A line's start, "YYYY-MM-DD hh:mm:ss.mmm\t[thread]\t" in local time: the
// date and time are worked out once a second per thread, the milliseconds
// for each line.
std::string_view LinePrefix()
{
    // "YYYY-MM-DD " takes 11 characters and "hh:mm:ss." another 9, so the digits stand at 20 to
    // 22. A change of the format below must change this too.
    constexpr std::size_t kMilliseconds = 20; // where "mmm" begins
    thread_local const int tid = static_cast<int>(gettid());
    // -1 differs from the present second, so a thread's first line builds the text.
    thread_local std::int64_t second = -1;
    thread_local std::array<char, 64> text{};
    thread_local std::size_t length = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Tested for inequality and not for "later", so a clock that is set back also rebuilds the
    // text.
    if (now.tv_sec != second)
    {
        SYSTEMTIME utc{};
        SYSTEMTIME local{};
        (void)platform::base::FileTimeToSystemTime(
            platform::base::FileTimeFromTimespec(timespec{now.tv_sec, 0}), &utc);
        // When the local time cannot be worked out, the line carries UTC.
        if (!platform::base::SystemTimeToTzSpecificLocalTime(utc, &local))
        {
            local = utc;
        }
        const int written = std::snprintf(
            text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d.000\t[%d]\t", local.wYear,
            local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, tid);
        // snprintf returns the length it wanted, or a negative number on error; the clamp to 0..63
        // keeps the returned view inside the 64 characters.
        length =
            static_cast<std::size_t>(std::clamp(written, 0, static_cast<int>(text.size()) - 1));
        second = now.tv_sec;
    }
    // The digits are patched only when the point stands where it is expected; a text of another
    // shape keeps its "000".
    if (length > kMilliseconds + 3 && text[kMilliseconds - 1] == '.')
    {
        // 47 ms gives 47 / 100 = 0, 47 / 10 % 10 = 4 and 47 % 10 = 7, written as "047".
        const auto ms = static_cast<int>(now.tv_nsec / 1'000'000);
        text[kMilliseconds] = static_cast<char>('0' + ms / 100);
        text[kMilliseconds + 1] = static_cast<char>('0' + ms / 10 % 10);
        text[kMilliseconds + 2] = static_cast<char>('0' + ms % 10);
    }
    // The view shows this thread's buffer, which the thread's next call may change; use it up
    // before then.
    return {text.data(), length};
}

bool IsSeparator(WCHAR c)
{
    return c == u'\\' || c == u'/';
}

// Null becomes an empty view, so a caller that must tell the two apart tests the pointer itself.
std::u16string_view View(const WCHAR* text)
{
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Whole or empty: a cut path would name another file.
bool Put(WCHAR* out, std::u16string_view text)
{
    // A null buffer means that the caller does not want this part, and counts as success.
    return !out || platform::base::CopyWhole(out, MAX_PATH, text);
}

bool HasDrive(std::u16string_view path)
{
    // Setting bit 0x20 turns an ASCII capital into its small letter: C (0x43) becomes c (0x63).
    // "C:" alone is already a drive path.
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z');
}

// How names compare in the folder: folded on a phone's volume (a drive
// path: FAT or exFAT), as the file system that holds it decides for a PC path.
platform::fs::PathCase NameCaseOf(std::u16string_view folder)
{
    return HasDrive(folder) ? platform::fs::PathCase::Folded
                            : platform::fs::PathCaseOf(platform::fs::PathFromWide(folder));
}

// The text each thread formats its lines into, kept for its next line.
// An exit handler runs after the exiting thread's own objects are gone:
// then a line takes a text of its own. The flag has no destructor, so it
// outlives the text.
thread_local bool t_bLineTextGone = false;

struct LineText
{
    std::u16string text;
    ~LineText() { t_bLineTextGone = true; }
};

} // namespace

// The block comes zeroed, which DA_wStrDup relies on for its terminator. Zero bytes give null, and
// DA_Free releases the block.
void* DA_Alloc(SIZE_T bytes)
{
    return platform::logging::GuardExport("DA_Alloc", static_cast<void*>(nullptr),
                                          [&]() -> void*
                                          { return bytes ? std::calloc(1, bytes) : nullptr; });
}

void DA_Free(void* block)
{
    platform::logging::GuardExport("DA_Free", [&] { std::free(block); });
}

WCHAR* DA_wStrDup(const WCHAR* text)
{
    return platform::logging::GuardExport(
        "DA_wStrDup", static_cast<WCHAR*>(nullptr),
        [&]() -> WCHAR*
        {
            if (!text)
            {
                return nullptr;
            }
            const std::size_t length = platform::base::WideLength(text);
            // One character more than the text: the copy below leaves it alone, and its zero from
            // DA_Alloc ends the string. The caller owns the copy and releases it with DA_Free.
            auto* copy = static_cast<WCHAR*>(DA_Alloc((length + 1) * sizeof(WCHAR)));
            if (copy)
            {
                std::memcpy(copy, text, length * sizeof(WCHAR));
            }
            return copy;
        });
}

WCHAR* DA_wStrCpy(WCHAR* dest, const WCHAR* src)
{
    return platform::logging::GuardExport(
        "DA_wStrCpy", static_cast<WCHAR*>(nullptr),
        [&]() -> WCHAR*
        {
            if (!dest || !src)
            {
                return dest;
            }
            // No size is passed, so dest must have room for the source and its terminator, which
            // the + 1 copies along. memmove allows the two to overlap.
            std::memmove(dest, src, (platform::base::WideLength(src) + 1) * sizeof(WCHAR));
            return dest;
        });
}

WCHAR* DA_wMemCpy(WCHAR* dest, const WCHAR* src, SIZE_T count)
{
    return platform::logging::GuardExport("DA_wMemCpy", static_cast<WCHAR*>(nullptr),
                                          [&]() -> WCHAR*
                                          {
                                              if (!dest || !src)
                                              {
                                                  return dest;
                                              }
                                              // Stops after copying a terminator or after count
                                              // characters, whichever comes first. With "abcd" and
                                              // a count of 3, dest gets "abc" and no terminator,
                                              // so the caller must add one.
                                              for (SIZE_T i = 0; i < count; ++i)
                                              {
                                                  dest[i] = src[i];
                                                  if (src[i] == 0)
                                                  {
                                                      break;
                                                  }
                                              }
                                              return dest;
                                          });
}

BOOL DA_IsValidStr(const WCHAR* text)
{
    return platform::logging::GuardExport("DA_IsValidStr", BOOL{FALSE},
                                          [&]() -> BOOL { return text && text[0] != 0; });
}

const WCHAR* DA_wcsistr(const WCHAR* text, const WCHAR* part)
{
    return platform::logging::GuardExport(
        "DA_wcsistr", static_cast<const WCHAR*>(nullptr),
        [&]() -> const WCHAR*
        {
            if (!text || !part)
            {
                return nullptr;
            }
            // The position found in the folded text is used in the original, which relies on
            // FoldCase keeping the length of what it folds. An empty part is found at 0 and gives
            // back the text itself.
            const std::u16string folded = platform::base::FoldCase(text);
            const std::size_t at = folded.find(platform::base::FoldCase(part));
            return at == std::u16string::npos ? nullptr : text + at;
        });
}

BOOL DA_IsInTargetPath(const WCHAR* path, const WCHAR* prefix)
{
    return platform::logging::GuardExport(
        "DA_IsInTargetPath", BOOL{FALSE},
        [&]() -> BOOL
        {
            const std::u16string_view p = View(path);
            const std::u16string_view start = View(prefix);
            if (!path || !prefix || p.size() < start.size())
            {
                return FALSE;
            }
            const std::u16string_view head = p.substr(0, start.size());
            // An exact match is settled here, without asking how the file system compares names;
            // an empty prefix matches too.
            if (head == start)
            {
                return TRUE;
            }
            // Spelt in another case: the same folder only
            // where its file system folds names.
            return platform::base::EqualsNoCase(head, start) &&
                   NameCaseOf(start) == platform::fs::PathCase::Folded;
        });
}

BOOL DA_SplitPath(const WCHAR* path, WCHAR* folder, WCHAR* fileName, WCHAR* extension)
{
    return platform::logging::GuardExport(
        "DA_SplitPath", BOOL{FALSE},
        [&]() -> BOOL
        {
            if (!path)
            {
                return FALSE;
            }
            const std::u16string_view p = View(path);
            const PathText parts = SplitPathText(p, Separators::SlashOrBackslash);
            std::u16string_view dir = parts.folder;
            const bool separated = parts.name.size() < p.size();
            // The folder part comes without its last separator. For "C:\a.txt" it is "C:", which
            // would mean the drive and not its root, so one more character is taken: "C:\". For
            // "/a" the empty folder becomes "/".
            if (separated && (dir.empty() || (dir.size() == 2 && HasDrive(dir))))
            {
                dir = p.substr(0, dir.size() + 1); // a root keeps its separator
            }
            std::u16string_view ext = ExtensionOf(parts.name);
            // The extension is handed out without its dot: "jpg", not ".jpg". The test is needed
            // because an empty view has no character to remove.
            ext.remove_prefix(ext.empty() ? 0 : 1);
            // The parts are written in this order, and the first that does not fit ends the work
            // with FALSE, leaving the later buffers as they were.
            return Put(folder, dir) && Put(fileName, parts.name) && Put(extension, ext);
        });
}

BOOL DA_SplitPathFolder(const WCHAR* folderPath, WCHAR* parent, WCHAR* lastPart)
{
    return platform::logging::GuardExport(
        "DA_SplitPathFolder", BOOL{FALSE},
        [&]() -> BOOL
        {
            if (!folderPath)
            {
                return FALSE;
            }
            std::u16string_view p = View(folderPath);
            // Without this the last part of "C:\DCIM\" would be empty; cut to "C:\DCIM" it splits
            // into "C:\" and "DCIM". The roots "/" and "C:\" keep their separator.
            while (p.size() > 1 && IsSeparator(p.back()) && !(p.size() == 3 && HasDrive(p)))
            {
                p.remove_suffix(1);
            }
            // DA_SplitPath needs a terminated string, and the shortened view still has the cut
            // separators behind it.
            std::u16string copy(p);
            return DA_SplitPath(copy.c_str(), parent, lastPart, nullptr);
        });
}

BOOL DA_RemoveExt(const WCHAR* path, WCHAR* out)
{
    return platform::logging::GuardExport(
        "DA_RemoveExt", BOOL{FALSE},
        [&]() -> BOOL
        {
            if (!path || !out)
            {
                return FALSE;
            }
            const std::u16string_view p = View(path);
            // The extension is looked for in the name alone, so "/a.b/c" stays whole. It includes
            // its dot and stands at the end of the path, so cutting its length off the end removes
            // both.
            const std::u16string_view ext =
                ExtensionOf(SplitPathText(p, Separators::SlashOrBackslash).name);
            return Put(out, p.substr(0, p.size() - ext.size()));
        });
}

BOOL DA_GetAppPath(WCHAR* buffer, DWORD size)
{
    return platform::logging::GuardExport(
        "DA_GetAppPath", BOOL{FALSE},
        [&]() -> BOOL
        {
            if (!buffer || size == 0)
            {
                return FALSE;
            }
            std::u16string folder = platform::fs::WideFromPath(platform::fs::ProgramFolder());
            if (folder.empty())
            {
                return FALSE;
            }
            // The result ends in a slash, so that a file name can be appended directly; a folder
            // that already ends in one gets no second.
            if (folder.back() != u'/')
            {
                folder += u'/';
            }
            return platform::base::CopyWhole(buffer, size, folder);
        });
}

BOOL DA_ConvertDeivceId(const WCHAR* deviceId, WCHAR* out, INT)
{
    return platform::logging::GuardExport(
        "DA_ConvertDeivceId", BOOL{FALSE},
        [&]() -> BOOL
        {
            if (!deviceId || !out)
            {
                return FALSE;
            }
            std::u16string_view id = View(deviceId);
            // At most one prefix is taken off, in any ASCII case: "mtp:123" becomes "123", and
            // "MSC:MTP:1" becomes "MTP:1". An id with no known prefix is copied as it is.
            for (std::u16string_view prefix : {u"MSC:", u"MTP:", u"MODEM:", u"WENK:"})
            {
                if (id.size() >= prefix.size() &&
                    platform::base::EqualsAsciiNoCase(id.substr(0, prefix.size()), prefix))
                {
                    id.remove_prefix(prefix.size());
                    break;
                }
            }
            return Put(out, id);
        });
}

BOOL DA_ModifyStorageName(const WCHAR* path, INT, WCHAR* display, const WCHAR* workDrive,
                          WCHAR* storage)
{
    return platform::logging::GuardExport(
        "DA_ModifyStorageName", BOOL{FALSE},
        [&]() -> BOOL
        {
            if (!path)
            {
                return FALSE;
            }
            const std::u16string_view p = View(path);
            const bool drivePath = HasDrive(p);
            // A path that starts with one backslash, such as "\DCIM"; two of them would begin a
            // network path.
            const bool storageForm =
                !p.empty() && p[0] == u'\\' && !(p.size() > 1 && p[1] == u'\\');
            // A display buffer takes precedence: storage is then not touched, even when it is
            // given.
            if (display)
            {
                // "C:\DCIM" is shown as "\DCIM". The result tells whether the path has one of the
                // two phone forms, not whether the copy fitted.
                Put(display, drivePath ? p.substr(2) : p);
                return drivePath || storageForm;
            }
            if (storage && workDrive)
            {
                std::u16string_view drive = View(workDrive);
                // Keeps the drive without its separator, "E:" from "E:\", because the separator is
                // put in below.
                if (drive.size() > 2)
                {
                    drive = drive.substr(0, 2);
                }
                if (drivePath || storageForm)
                {
                    // With the drive "E:", "C:\DCIM" becomes "E:\DCIM". A bare "C:" leaves an
                    // empty rest, and the added backslash makes it "E:\".
                    const std::u16string rest(drivePath ? p.substr(2) : p);
                    Put(storage, std::u16string(drive) +
                                     (rest.empty() || rest[0] != u'\\' ? u"\\" : u"") + rest);
                    return TRUE;
                }
                // Any other path is copied unchanged, and the FALSE below tells the caller that no
                // drive was put in.
                Put(storage, p);
            }
            return FALSE;
        });
}

DATE DA_FileTime2Date(FILETIME time)
{
    return platform::logging::GuardExport(
        "DA_FileTime2Date", DATE{0},
        [&]() -> DATE
        {
            SYSTEMTIME system{};
            DATE date = 0;
            // A time that cannot be split into fields gives the date 0. No time zone is applied on
            // the way.
            if (platform::base::FileTimeToSystemTime(time, &system))
            {
                platform::base::SystemTimeToVariantTime(system, &date);
            }
            return date;
        });
}

DATE DA_SystemTime2Date(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    return platform::logging::GuardExport("DA_SystemTime2Date", DATE{0},
                                          [&]() -> DATE
                                          {
                                              // The fields without a parameter, the weekday and
                                              // the milliseconds, stay zero.
                                              SYSTEMTIME system{};
                                              system.wYear = year;
                                              system.wMonth = month;
                                              system.wDay = day;
                                              system.wHour = hour;
                                              system.wMinute = minute;
                                              system.wSecond = second;
                                              DATE date = 0;
                                              platform::base::SystemTimeToVariantTime(system,
                                                                                      &date);
                                              return date;
                                          });
}

BOOL DA_FixNetPath(const WCHAR* path, WCHAR* out)
{
    return platform::logging::GuardExport("DA_FixNetPath", BOOL{FALSE},
                                          [&]() -> BOOL
                                          {
                                              const std::u16string_view p = View(path);
                                              // Takes exactly two leading separators of either
                                              // kind, followed by a name. The device forms "\\?\"
                                              // and "\\.\" are refused, as is a third separator;
                                              // null and short texts fail on the size before a
                                              // character is read.
                                              if (p.size() < 3 || !IsSeparator(p[0]) ||
                                                  !IsSeparator(p[1]) || p[2] == u'?' ||
                                                  p[2] == u'.' || IsSeparator(p[2]))
                                              {
                                                  return FALSE;
                                              }
                                              std::u16string fixed(p);
                                              for (WCHAR& c : fixed)
                                              {
                                                  // "//nas/share" becomes "\\nas\share".
                                                  c = c == u'/' ? u'\\' : c;
                                              }
                                              // Without a buffer the call is a plain test of
                                              // whether the path is a network path.
                                              return out ? Put(out, fixed) : TRUE;
                                          });
}

LONG HRESULT2DAERR(HRESULT hr)
{
    return platform::logging::GuardExport(
        "HRESULT2DAERR", LONG{0x7014},
        [&]() -> LONG
        {
            struct Mapping
            {
                HRESULT hr;
                LONG code;
            };
            // Searched from the top, and the first match wins. Several results share one code, so
            // the mapping cannot be turned back.
            static const Mapping kMap[] = {
                {E_OUTOFMEMORY, 0x7001},
                {E_INVALIDARG, 0x7007},
                {E_POINTER, 0x7007},
                {E_ABORT, 0x700B},
                {HRESULT_FROM_WIN32(ERROR_CANCELLED), 0x700B},
                {HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED), 0x7024},
                {E_NOTIMPL, 0x700C},
                {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), 0x700C},
                {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0x700E},
                {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), 0x700E},
                {HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0x700F},
                {HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), 0x7010},
                {HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), 0x7010},
                {HRESULT_FROM_WIN32(ERROR_NOT_READY), 0x7011},
                {HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), 0x7011},
                {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), 0x701E},
                {E_ACCESSDENIED, 0x7027},
            };
            // Success codes other than S_OK, such as S_FALSE, also give 0.
            if (SUCCEEDED(hr))
            {
                return 0;
            }
            for (const Mapping& m : kMap)
            {
                if (m.hr == hr)
                {
                    return m.code;
                }
            }
            // A failure that the table does not list gets the same code as a body that fails in
            // the guard.
            return 0x7014;
        });
}

BOOL ToUnicodeString(const WCHAR* text, WCHAR* buffer, INT size)
{
    return platform::logging::GuardExport("ToUnicodeString", BOOL{FALSE},
                                          [&]() -> BOOL
                                          {
                                              // The sign is tested before the cast below, which
                                              // would turn -1 into a huge size.
                                              if (!buffer || size <= 0)
                                              {
                                                  return FALSE;
                                              }
                                              // Emptied before the text is tested, so that a null
                                              // text leaves an empty string and not old contents.
                                              buffer[0] = 0;
                                              if (!text)
                                              {
                                                  return FALSE;
                                              }
                                              std::u16string quoted;
                                              for (const WCHAR* c = text; *c; ++c)
                                              {
                                                  quoted += *c;
                                                  // Each single quote is doubled: "it's" becomes
                                                  // "it''s", which needs a buffer of 6 characters with
                                                  // its terminator.
                                                  if (*c == u'\'')
                                                  {
                                                      quoted += u'\'';
                                                  }
                                              }
                                              return platform::base::CopyWhole(
                                                  buffer, static_cast<std::size_t>(size), quoted);
                                          });
}

void DA_WriteLog(INT, const WCHAR* format, ...)
{
    // Returns before va_start, so there is no argument list to end on this path.
    if (!format)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    // The arguments are read here, outside the guard's body, into a text
    // each thread keeps for its lines; a huge one is not kept.
    std::u16string own;
    thread_local LineText kept;
    // Once the flag is set, the kept text has been destroyed and must not be touched; the flag is
    // therefore read first.
    std::u16string& text = t_bLineTextGone ? own : kept.text;
    // Removes the last line but keeps its capacity, which spares most lines an allocation.
    text.clear();
    try
    {
        platform::base::FormatAppendV(text, format, args);
    }
    catch (...)
    {
        // Each way out after va_start needs its own va_end; the exception ends here and does not
        // reach the caller.
        va_end(args);
        platform::logging::ReportEscapedException("DA_WriteLog", nullptr);
        return;
    }
    va_end(args);
    // The prefix is made before Write takes the lock, so lines of two threads can stand in the
    // file slightly out of time order.
    platform::logging::GuardExport("DA_WriteLog",
                                   [&] { LogFile::Instance().Write(LinePrefix(), text); });
    constexpr std::size_t kKept = 4096;
    // clear would keep the memory, so a swap with an empty temporary gives it back. Up to 4096
    // characters stay with the thread for its next line.
    if (text.capacity() > kKept)
    {
        std::u16string().swap(text);
    }
}
