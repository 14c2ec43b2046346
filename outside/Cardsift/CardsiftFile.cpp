#include "outside/Cardsift/CardsiftFile.h"

#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace Cardsift
{
CFile::~CFile()
{
    Close();
}

bool CFile::Open(bool forWriting)
{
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
    if (forWriting && ::stat(m_location.c_str(), &info) == 0 &&
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    {
        return false;
    }
    const int flags = forWriting ? O_RDWR | O_CREAT | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
    do
    {
        m_fd = ::open(m_location.c_str(), flags, 0666);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

void CFile::Close()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
}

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
        head.append(block.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    const auto readMore = [&read] { read(256 * 1024); };
    read(16);
    struct CloseAtEnd
    {
        int fd;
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
    if (head.size() >= 8 && head.compare(4, 4, "ftyp") == 0)
    {
        readMore();
        return holds("sinf") || holds("drms");
    }
    return false;
}
} // namespace Cardsift

using Cardsift::CFile;

namespace
{
CFile* FileOf(NCARDSIFT_HANDLE handle)
{
    return static_cast<CFile*>(handle);
}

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

CORVANA_EXPORT NCARDSIFT_HANDLE NCardsift_Create(const PluginFileRequest* request)
{
    if (request == nullptr || request->size != sizeof(PluginFileRequest))
    {
        return nullptr;
    }
    try
    {
        std::filesystem::path location = Cardsift::LocationOf(*request);
        return location.empty() ? nullptr : new CFile(std::move(location));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

CORVANA_EXPORT void NCardsift_Destroy(NCARDSIFT_HANDLE handle)
{
    delete FileOf(handle);
}

CORVANA_EXPORT INT NCardsift_GetFileAttribution(NCARDSIFT_HANDLE handle, const WCHAR*,
                                                INT attribute, WCHAR* buffer)
{
    if (handle == nullptr || buffer == nullptr)
    {
        return -1;
    }
    switch (attribute)
    {
    case kCardsiftAttributeResolvedPath:
        return platform::base::CopyToBuffer(
                   buffer, MAX_PATH, platform::fs::WideFromPath(FileOf(handle)->Location())) > 0
                   ? 0
                   : -1;
    case kCardsiftAttributeProtected:
        platform::base::CopyToBuffer(
            buffer, 32, Cardsift::IsProtected(FileOf(handle)->Location()) ? u"true" : u"false");
        return 0;
    default:
        return -1;
    }
}

CORVANA_EXPORT INT NCardsift_GetStat(NCARDSIFT_HANDLE handle, PluginFileStat* stat, INT)
{
    struct stat info
    {
    };
    if (handle == nullptr || stat == nullptr ||
        ::stat(FileOf(handle)->Location().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return -1;
    }
    stat->size = static_cast<UINT64>(info.st_size);
    stat->lastWriteTime =
        platform::base::FileTimeToUInt64(platform::base::FileTimeFromTimespec(info.st_mtim));
    return 0;
}

CORVANA_EXPORT INT NCardsift_Open(NCARDSIFT_HANDLE handle, INT access, INT)
{
    return handle != nullptr && FileOf(handle)->Open(access != kCardsiftAccessRead) ? 0 : -1;
}

CORVANA_EXPORT INT NCardsift_Read(NCARDSIFT_HANDLE handle, void* buffer, UINT count, UINT* read)
{
    if (read != nullptr)
    {
        *read = 0;
    }
    if (handle == nullptr || buffer == nullptr || FileOf(handle)->Descriptor() < 0)
    {
        return -1;
    }
    ssize_t n;
    do
    {
        n = ::read(FileOf(handle)->Descriptor(), buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return -1;
    }
    if (read != nullptr)
    {
        *read = static_cast<UINT>(n);
    }
    return 0;
}

CORVANA_EXPORT INT NCardsift_Write(NCARDSIFT_HANDLE handle, const void* buffer, UINT count,
                                   UINT* written)
{
    if (written != nullptr)
    {
        *written = 0;
    }
    if (handle == nullptr || buffer == nullptr || FileOf(handle)->Descriptor() < 0)
    {
        return -1;
    }
    UINT done = 0;
    while (done < count)
    {
        const ssize_t n = ::write(FileOf(handle)->Descriptor(),
                                  static_cast<const BYTE*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return -1;
        }
        done += static_cast<UINT>(n);
    }
    if (written != nullptr)
    {
        *written = done;
    }
    return 0;
}

CORVANA_EXPORT INT NCardsift_Seek(NCARDSIFT_HANDLE handle, INT64 offset, INT origin,
                                  UINT64* position)
{
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (handle == nullptr || origin < 0 || origin > 2 || FileOf(handle)->Descriptor() < 0)
    {
        return -1;
    }
    const off_t at = ::lseek(FileOf(handle)->Descriptor(), offset, kWhence[origin]);
    if (at < 0)
    {
        return -1;
    }
    if (position != nullptr)
    {
        *position = static_cast<UINT64>(at);
    }
    return 0;
}

CORVANA_EXPORT INT NCardsift_Close(NCARDSIFT_HANDLE handle)
{
    if (handle == nullptr)
    {
        return -1;
    }
    FileOf(handle)->Close();
    return 0;
}

namespace Cardsift
{
std::u16string RequestPath(const PluginFileRequest& request)
{
    return BoundedText(request.path, MAX_PATH);
}
std::u16string RequestText1(const PluginFileRequest& request)
{
    return BoundedText(request.text1, MAX_PATH);
}
} // namespace Cardsift
