/*
 * Provides two IStream objects, a read-only one over a file descriptor and a growable one over
 * bytes in memory, with a factory function for each. CStreamBase holds what they share: reference
 * counting, interface lookup and the answers to calls neither supports. A factory returns its
 * object with one reference, and the last Release deletes it. The file stream keeps its position
 * in the descriptor and the memory stream in m_nPosition. Only the reference count is atomic, so
 * callers must serialise calls that use the position or the data.
 */
#include "platform/com/stream_objects.h"

#include "platform/base/time.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::com
{
namespace
{
// What both streams share: the reference count and the interfaces.
template <class Derived>
class CStreamBase : public IStream
{
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
        {
            return E_POINTER;
        }
        // The three interfaces form one inheritance chain, so a single IStream pointer serves them
        // all.
        if (iid == IID_IUnknown || iid == ISequentialStream::iid || iid == IStream::iid)
        {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_nRefs; }
    ULONG Release() override
    {
        const ULONG left = --m_nRefs;
        if (left == 0)
        {
            // IStream's destructor is protected and not virtual, so the object has to be deleted
            // as its real type.
            delete static_cast<Derived*>(this);
        }
        return left;
    }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    // Nothing is held back for a commit: the file is read-only and memory writes take effect at
    // once.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

protected:
    static HRESULT CopyName(const std::u16string& name, STATSTG* stat, DWORD flags)
    {
        if ((flags & STATFLAG_NONAME) != 0)
        {
            return S_OK;
        }
        // Counts the terminating null: a.txt takes 6 units, 12 bytes.
        const std::size_t bytes = (name.size() + 1) * sizeof(WCHAR);
        stat->pwcsName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (stat->pwcsName == nullptr)
        {
            return E_OUTOFMEMORY;
        }
        std::memcpy(stat->pwcsName, name.c_str(), bytes);
        return S_OK;
    }

private:
    std::atomic<ULONG> m_nRefs{1};
};

class CFileStream final : public CStreamBase<CFileStream>
{
public:
    CFileStream(int fd, std::u16string name) : m_fd(fd), m_strName(std::move(name)) {}
    ~CFileStream() { ::close(m_fd); }

    HRESULT Read(void* buffer, ULONG count, ULONG* done) override
    {
        if (done != nullptr)
        {
            *done = 0;
        }
        if (buffer == nullptr)
        {
            return E_POINTER;
        }
        ULONG total = 0;
        // read may return less than asked, so the loop goes on until count bytes or the end of the
        // file. With 60 bytes left, a request for 100 succeeds and reports 60.
        while (total < count)
        {
            const ssize_t n = ::read(m_fd, static_cast<BYTE*>(buffer) + total, count - total);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n < 0)
            {
                return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
            }
            if (n == 0)
            {
                break;
            }
            total += static_cast<ULONG>(n);
        }
        if (done != nullptr)
        {
            *done = total;
        }
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_ACCESSDENIED; }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override
    {
        static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // This also keeps the index into kWhence in range; the table's order follows
        // STREAM_SEEK_SET, CUR and END as 0, 1 and 2.
        if (origin > STREAM_SEEK_END)
        {
            return E_INVALIDARG;
        }
        const off_t at = ::lseek(m_fd, static_cast<off_t>(move), kWhence[origin]);
        if (at < 0)
        {
            return E_INVALIDARG;
        }
        if (position != nullptr)
        {
            *position = static_cast<ULONGLONG>(at);
        }
        return S_OK;
    }
    HRESULT SetSize(ULONGLONG) override { return E_ACCESSDENIED; }
    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        struct stat info
        {
        };
        if (stat == nullptr)
        {
            return E_POINTER;
        }
        *stat = STATSTG{};
        if (::fstat(m_fd, &info) != 0)
        {
            return E_FAIL;
        }
        stat->type = STGTY_STREAM;
        stat->cbSize = static_cast<ULONGLONG>(info.st_size);
        stat->mtime = base::FileTimeFromTimespec(info.st_mtim);
        stat->ctime = base::FileTimeFromTimespec(info.st_ctim);
        stat->atime = base::FileTimeFromTimespec(info.st_atim);
        return CopyName(m_strName, stat, flags);
    }

private:
    int m_fd;
    std::u16string m_strName;
};

class CMemoryStream final : public CStreamBase<CMemoryStream>
{
public:
    explicit CMemoryStream(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}

    HRESULT Read(void* buffer, ULONG count, ULONG* done) override
    {
        if (done != nullptr)
        {
            *done = 0;
        }
        if (buffer == nullptr)
        {
            return E_POINTER;
        }
        // The position may lie past the end after a Seek or SetSize; without the comparison the
        // unsigned subtraction would wrap to a huge length. With 10 bytes stored, position 8 and
        // count 5 give 2 bytes, and position 12 gives none.
        const std::size_t n = m_nPosition < m_bytes.size()
                                  ? std::min<std::size_t>(count, m_bytes.size() - m_nPosition)
                                  : 0;
        if (n > 0)
        {
            std::memcpy(buffer, m_bytes.data() + m_nPosition, n);
        }
        m_nPosition += n;
        if (done != nullptr)
        {
            *done = static_cast<ULONG>(n);
        }
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override
    {
        if (done != nullptr)
        {
            *done = 0;
        }
        if (buffer == nullptr)
        {
            return E_POINTER;
        }
        try
        {
            // Grown before copying, so a failed allocation changes nothing. Writing past the end
            // fills the gap with zeros: 4 bytes, position 6 and count 2 resize to 8, with bytes 4
            // and 5 zero.
            if (m_nPosition + count > m_bytes.size())
            {
                m_bytes.resize(m_nPosition + count);
            }
        }
        catch (const std::bad_alloc&)
        {
            return E_OUTOFMEMORY;
        }
        std::memcpy(m_bytes.data() + m_nPosition, buffer, count);
        m_nPosition += count;
        if (done != nullptr)
        {
            *done = count;
        }
        return S_OK;
    }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override
    {
        if (origin > STREAM_SEEK_END)
        {
            return E_INVALIDARG;
        }
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_nPosition)
                                                          : static_cast<LONGLONG>(m_bytes.size());
        // Refuses a target before the start without computing it: from position 3 a move of -5 is
        // less than -3. Moving past the end is allowed.
        if (move < -base)
        {
            return E_INVALIDARG;
        }
        m_nPosition = static_cast<std::size_t>(base + move);
        if (position != nullptr)
        {
            *position = m_nPosition;
        }
        return S_OK;
    }
    HRESULT SetSize(ULONGLONG size) override
    {
        try
        {
            // Added bytes are zero. The position stays where it is, even past a shortened end,
            // where Read then returns nothing.
            m_bytes.resize(static_cast<std::size_t>(size));
        }
        catch (const std::exception&)
        {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    // The flags do not matter, as there is no name to give; pwcsName and the times stay zero.
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (stat == nullptr)
        {
            return E_POINTER;
        }
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = m_bytes.size();
        return S_OK;
    }

private:
    std::vector<BYTE> m_bytes;
    std::size_t m_nPosition = 0;
};
} // namespace

HRESULT CreateStreamOnFile(const WCHAR* path, IStream** stream)
{
    if (path == nullptr || stream == nullptr)
    {
        return E_POINTER;
    }
    *stream = nullptr;
    const std::filesystem::path file = fs::PathFromWide(path);
    int fd;
    do
    {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        // errno is read before any other call can change it. A missing file or path component is
        // told apart; every other reason counts as access denied.
        return HRESULT_FROM_WIN32(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                                      : ERROR_ACCESS_DENIED);
    }
    struct stat info
    {
    };
    // Opening with O_RDONLY also succeeds on a directory, so the type has to be checked on the
    // descriptor.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    auto* made = new (std::nothrow) CFileStream(fd, path);
    // The descriptor passes to the stream only once that exists, so on this path it is closed
    // here.
    if (made == nullptr)
    {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *stream = made;
    return S_OK;
}

// Copies the bytes, so the caller's buffer may go afterwards. Null bytes give an empty stream
// whatever count says, and running out of memory gives null.
IStream* CreateMemoryStream(const void* bytes, std::size_t count)
{
    try
    {
        const auto* begin = static_cast<const BYTE*>(bytes);
        return new CMemoryStream(std::vector<BYTE>(begin, begin + (bytes != nullptr ? count : 0)));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace platform::com
