/*
 * Implements the exported C calls on top of a handle table, together with the CFile that works on
 * a local file through a POSIX descriptor. NCardsift_Create builds a file from the request and
 * stores it in the table. The other exports, Destroy aside, go through WithFile, which finds the
 * file, holds its lock for the call and turns a refused handle or an escaping exception into -1.
 * The file classes answer with bool, and the exports map that to 0 or -1. Reading, writing,
 * seeking and resizing need a successful open first, while status, name and protection queries on
 * a local file work from its path alone.
 */
#include "outside/Cardsift/CardsiftFile.h"

#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/fs/paths.h"
#include "platform/fs/private_places.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace Cardsift
{
CLocalFile::~CLocalFile()
{
    Close();
}

bool CLocalFile::Open(bool forWriting, INT)
{
    // A second open on the same object is refused, since overwriting m_fd would lose the
    // descriptor already held. Close first, then open again.
    if (m_fd >= 0 || m_location.empty())
    {
        return false;
    }
    // Writing changes bytes in place: no O_TRUNC. A file without any write
    // permission is read-only to its user, even to one the system would let
    // write it.
    struct stat info
    {
    };
    // If stat fails, as for a missing file, the test is skipped and open below decides, creating
    // the file where it can. Mode 0444 has no write bit and is refused here; 0644 passes.
    if (forWriting && ::stat(m_location.c_str(), &info) == 0 &&
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    {
        return false;
    }
    // O_RDWR rather than write-only lets a file opened for writing be read through the same
    // handle. O_CLOEXEC keeps the descriptor from passing to programs this process starts.
    const int flags = forWriting ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    do
    {
        // The mode argument matters only when O_CREAT really makes a file; an existing one keeps
        // its permissions.
        m_fd = ::open(m_location.c_str(), flags, platform::fs::ModeForNewFile(m_location));
    } while (m_fd < 0 && errno == EINTR);
    // Set on each attempt, so a value left from an earlier open cannot carry over. Write and
    // SetSize check it before they touch the descriptor.
    m_bWritable = forWriting && m_fd >= 0;
    return m_fd >= 0;
}

void CLocalFile::Close()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        // Makes a further Close do nothing. The destructor calls Close too, and by then the system
        // may have given the old number to another file.
        m_fd = -1;
    }
}

bool CLocalFile::Read(void* buffer, UINT count, UINT* read)
{
    if (m_fd < 0)
    {
        return false;
    }
    ssize_t n;
    do
    {
        // One successful read is enough, so fewer bytes than asked may come back. At the end of
        // the file n is 0, which is reported as success with no bytes; callers must look at the
        // count.
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return false;
    }
    *read = static_cast<UINT>(n);
    return true;
}

bool CLocalFile::Write(const void* buffer, UINT count, UINT* written)
{
    if (m_fd < 0 || !m_bWritable)
    {
        return false;
    }
    UINT done = 0;
    // The system may take only part of a block, so the loop sends the rest: with count 10 and a
    // first write of 6, the next call starts at byte 6 with 4 to go. A count of 0 skips the loop
    // and succeeds.
    while (done < count)
    {
        const ssize_t n = ::write(m_fd, static_cast<const BYTE*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        // A result of 0 is treated as failure as well, because retrying without progress could
        // loop for ever.
        if (n <= 0)
        {
            return false;
        }
        done += static_cast<UINT>(n);
    }
    *written = done;
    return true;
}

bool CLocalFile::Seek(INT64 offset, INT origin, UINT64* position)
{
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The range of origin must be checked before it is used as an index into kWhence.
    if (m_fd < 0 || origin < 0 || origin > 2)
    {
        return false;
    }
    // Offsets may be negative as long as the result is not: origin 2 with -128 in a file of 1000
    // bytes gives 872. A position beyond the end is allowed and does not itself make the file
    // longer.
    const off_t at = ::lseek(m_fd, offset, kWhence[origin]);
    if (at < 0)
    {
        return false;
    }
    if (position != nullptr)
    {
        *position = static_cast<UINT64>(at);
    }
    return true;
}

bool CLocalFile::SetSize(UINT64 size)
{
    // The upper bound keeps the cast to a signed off_t from turning a huge size negative. The
    // current position is not moved by the cut or extension.
    return m_fd >= 0 && m_bWritable && size <= static_cast<UINT64>(INT64_MAX) &&
           ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool CLocalFile::Stat(PluginFileStat& stat)
{
    struct stat info
    {
    };
    // Asks by path, so it works whether or not the file is open, and follows symbolic links.
    // Folders and other special files are refused.
    if (::stat(m_location.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return false;
    }
    stat.type = 2;
    // A name is given whole or not at all.
    [[maybe_unused]] const bool whole = platform::base::CopyWhole(
        stat.name, MAX_PATH, platform::fs::WideFromPath(m_location.filename()));
    stat.size = static_cast<UINT64>(info.st_size);
    using platform::base::FileTimeFromTimespec;
    using platform::base::FileTimeToUInt64;
    // st_ctim is the time of the last status change, which a change of permissions moves as well.
    stat.creationTime = FileTimeToUInt64(FileTimeFromTimespec(info.st_ctim));
    stat.lastWriteTime = FileTimeToUInt64(FileTimeFromTimespec(info.st_mtim));
    stat.lastAccessTime = FileTimeToUInt64(FileTimeFromTimespec(info.st_atim));
    return true;
}

std::u16string CLocalFile::ResolvedPath()
{
    // Gives back the location the object was built with; no links are followed here.
    return platform::fs::WideFromPath(m_location);
}

bool CLocalFile::IsProtected()
{
    return Cardsift::IsProtected(m_location);
}

// Looks for marker bytes near the start of the file, using a descriptor of its own so that the
// position of an open stream is not disturbed. A file that cannot be opened counts as not
// protected.
bool IsProtected(const std::filesystem::path& file)
{
    // The markers lie in the first part of a file: the ASF header object,
    // or an MP4 sample description.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    std::string head;
    const auto read = [fd, &head](std::size_t count)
    {
        std::string block(count, '\0');
        const ssize_t n = ::read(fd, block.data(), count);
        // Appends only what was really read, so a short file or a failed read leaves a shorter
        // head, and the size checks below must come before any comparison.
        head.append(block.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    const auto readMore = [&read] { read(256 * 1024); };
    // Sixteen bytes are enough to recognise the container; other files cost no more than this. A
    // recognised one gets one more read from byte 16 on, so the search covers at most 16 + 262144
    // = 262160 bytes.
    read(16);
    struct CloseAtEnd
    {
        int fd;
        // Closes the descriptor on each return below, and also if growing the head throws.
        ~CloseAtEnd() { ::close(fd); }
    } closer{fd};
    static constexpr unsigned char kAsfContentEncryption[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD,
                                                                0xD2, 0x11, 0xB4, 0xB7, 0x00, 0xA0,
                                                                0xC9, 0x55, 0xFC, 0x6E};
    static constexpr unsigned char kAsfExtendedContentEncryption[16] = {
        0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
        0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};
    const auto holds = [&head](std::string_view marker)
    { return head.find(marker) != std::string::npos; };
    // Only inside the container that defines them: elsewhere the same bytes
    // are chance.
    static constexpr unsigned char kAsfHeader[4] = {0x30, 0x26, 0xB2, 0x75};
    if (head.size() >= 4 && std::memcmp(head.data(), kAsfHeader, 4) == 0)
    {
        readMore();
        return holds(std::string_view(reinterpret_cast<const char*>(kAsfContentEncryption), 16)) ||
               holds(std::string_view(reinterpret_cast<const char*>(kAsfExtendedContentEncryption),
                                      16));
    }
    // An MP4 file starts with a four-byte box size followed by the box type, hence the comparison
    // at offset 4.
    if (head.size() >= 8 && head.compare(4, 4, "ftyp") == 0)
    {
        readMore();
        return holds("sinf") || holds("drms");
    }
    return false;
}
} // namespace Cardsift

using Cardsift::CFile;
using Cardsift::WithFile;
using platform::logging::GuardExport;

namespace
{
platform::base::HandleTable<void*, Cardsift::COpenFile>& Files()
{
    // Built on the first call, which C++ makes thread-safe. FirstHandle comes from the plug-in
    // this code is linked into, and so sets the range of its handles.
    static platform::base::HandleTable<void*, Cardsift::COpenFile> table(Cardsift::FirstHandle());
    return table;
}

// Copies up to the first null but no more than units - 1 characters, so a field without a
// terminator is not read past its end: with 260 units the longest result is 259.
std::u16string BoundedText(const WCHAR* text, std::size_t units)
{
    std::size_t n = 0;
    while (n + 1 < units && text[n] != 0)
    {
        ++n;
    }
    return std::u16string(text, n);
}
} // namespace

platform::base::HeldCall<Cardsift::COpenFile> Cardsift::FileOf(void* handle)
{
    // WithFile in the header reaches the table through this function, which lets the table stay
    // local to this source file.
    return Files().Call(handle);
}

CORVANA_EXPORT NCARDSIFT_HANDLE NCardsift_Create(const PluginFileRequest* request)
{
    return GuardExport("NCardsift_Create", static_cast<NCARDSIFT_HANDLE>(nullptr),
                       [&]() -> NCARDSIFT_HANDLE
                       {
                           // The size field must match exactly, so a caller built with another
                           // layout of the record is turned away before its other fields are read.
                           if (request == nullptr || request->size != sizeof(PluginFileRequest))
                           {
                               return nullptr;
                           }
                           std::unique_ptr<CFile> file = Cardsift::MakeFile(*request);
                           if (file == nullptr)
                           {
                               return nullptr;
                           }
                           auto open = std::make_shared<Cardsift::COpenFile>();
                           // The file is put in place before the handle exists. WithFile
                           // dereferences it without a test, so an entry without a file must not
                           // enter the table.
                           open->file = std::move(file);
                           return Files().Add(std::move(open));
                       });
}

CORVANA_EXPORT void NCardsift_Destroy(NCARDSIFT_HANDLE handle)
{
    // No Close is needed beforehand, because the file object closes its own stream when it is
    // destroyed.
    GuardExport("NCardsift_Destroy", [&] { Files().Take(handle); });
}

CORVANA_EXPORT INT NCardsift_GetFileAttribution(NCARDSIFT_HANDLE handle, const WCHAR*,
                                                INT attribute, WCHAR* buffer)
{
    return WithFile(
        "NCardsift_GetFileAttribution", handle,
        [&](CFile& file)
        {
            if (buffer == nullptr)
            {
                return -1;
            }
            switch (attribute)
            {
            case kCardsiftAttributeResolvedPath:
            {
                const std::u16string resolved = file.ResolvedPath();
                // A name that does not fit is no name: a cut one
                // could be another file's.
                return !resolved.empty() && platform::base::CopyWhole(buffer, MAX_PATH, resolved)
                           ? 0
                           : -1;
            }
            // The caller's buffer must have room for 32 units, as no length is passed in.
            case kCardsiftAttributeProtected:
                platform::base::CopyToBuffer(buffer, 32, file.IsProtected() ? u"true" : u"false");
                return 0;
            default:
                return -1;
            }
        });
}

CORVANA_EXPORT INT NCardsift_GetStat(NCARDSIFT_HANDLE handle, PluginFileStat* stat, INT)
{
    return WithFile("NCardsift_GetStat", handle,
                    [&](CFile& file)
                    {
                        // Filled in a zeroed local record first, so the caller's record stays
                        // untouched when the query fails.
                        PluginFileStat filled{};
                        if (stat == nullptr || !file.Stat(filled))
                        {
                            return -1;
                        }
                        *stat = filled;
                        return 0;
                    });
}

CORVANA_EXPORT INT NCardsift_Open(NCARDSIFT_HANDLE handle, INT access, INT)
{
    return WithFile("NCardsift_Open", handle,
                    [&](CFile& file)
                    { return file.Open(access != kCardsiftAccessRead, 0) ? 0 : -1; });
}

CORVANA_EXPORT INT NCardsift_OpenEx(NCARDSIFT_HANDLE handle, INT access, INT, INT mode)
{
    return WithFile("NCardsift_OpenEx", handle,
                    [&](CFile& file)
                    {
                        // This call only reads, and takes just the two named modes. A plain open
                        // goes through NCardsift_Open, which passes mode 0.
                        if (access != kCardsiftAccessRead ||
                            (mode != kCardsiftModePicture && mode != kCardsiftModeHead))
                        {
                            return -1;
                        }
                        return file.Open(false, mode) ? 0 : -1;
                    });
}

CORVANA_EXPORT INT NCardsift_GetSeekProperty(NCARDSIFT_HANDLE handle, BYTE* randomAccess,
                                             INT* window)
{
    return WithFile("NCardsift_GetSeekProperty", handle,
                    [&](CFile& file)
                    {
                        if (randomAccess == nullptr || window == nullptr)
                        {
                            return -1;
                        }
                        bool anywhere = true;
                        // The window is written even when any position may be read, so callers
                        // must test randomAccess first.
                        file.SeekProperty(anywhere, *window);
                        *randomAccess = anywhere ? 1 : 0;
                        return 0;
                    });
}

CORVANA_EXPORT INT NCardsift_GetReadSpeed(NCARDSIFT_HANDLE handle, INT* speed)
{
    return WithFile("NCardsift_GetReadSpeed", handle,
                    [&](CFile& file)
                    {
                        if (speed == nullptr)
                        {
                            return -1;
                        }
                        *speed = file.ReadSpeed();
                        // A speed of 0 means that reading is not limited; it is stored for the
                        // caller but still answered with -1.
                        return *speed > 0 ? 0 : -1;
                    });
}

CORVANA_EXPORT INT NCardsift_Read(NCARDSIFT_HANDLE handle, void* buffer, UINT count, UINT* read)
{
    // Cleared before the handle is looked up, so a refused handle or an exception also leaves a
    // count of 0.
    if (read != nullptr)
    {
        *read = 0;
    }
    return WithFile("NCardsift_Read", handle,
                    [&](CFile& file)
                    {
                        // The file classes write through this pointer without testing it, so a
                        // local stands in for the caller's optional one.
                        UINT done = 0;
                        if (buffer == nullptr || !file.Read(buffer, count, &done))
                        {
                            return -1;
                        }
                        if (read != nullptr)
                        {
                            *read = done;
                        }
                        return 0;
                    });
}

CORVANA_EXPORT INT NCardsift_Write(NCARDSIFT_HANDLE handle, const void* buffer, UINT count,
                                   UINT* written)
{
    if (written != nullptr)
    {
        *written = 0;
    }
    return WithFile("NCardsift_Write", handle,
                    [&](CFile& file)
                    {
                        UINT done = 0;
                        if (buffer == nullptr || !file.Write(buffer, count, &done))
                        {
                            return -1;
                        }
                        if (written != nullptr)
                        {
                            *written = done;
                        }
                        return 0;
                    });
}

CORVANA_EXPORT INT NCardsift_Seek(NCARDSIFT_HANDLE handle, INT64 offset, INT origin,
                                  UINT64* position)
{
    return WithFile("NCardsift_Seek", handle,
                    [&](CFile& file) { return file.Seek(offset, origin, position) ? 0 : -1; });
}

CORVANA_EXPORT INT NCardsift_SetSize(NCARDSIFT_HANDLE handle, UINT64 size)
{
    return WithFile("NCardsift_SetSize", handle,
                    [&](CFile& file) { return file.SetSize(size) ? 0 : -1; });
}

CORVANA_EXPORT INT NCardsift_Close(NCARDSIFT_HANDLE handle)
{
    return WithFile("NCardsift_Close", handle,
                    [](CFile& file)
                    {
                        file.Close();
                        return 0;
                    });
}

namespace Cardsift
{
std::u16string RequestPath(const PluginFileRequest& request)
{
    // The request's field is taken to hold MAX_PATH units, so the path comes back with at most
    // 259.
    return BoundedText(request.path, MAX_PATH);
}
std::u16string RequestText1(const PluginFileRequest& request)
{
    return BoundedText(request.text1, MAX_PATH);
}
} // namespace Cardsift
