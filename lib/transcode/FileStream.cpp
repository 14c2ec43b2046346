/*
 * Serves files through IStream from a byte string held in memory. Both factories end in NewStream,
 * which creates the COM object and then fills in the path, the bytes and whether writing is
 * allowed. Reads, writes and seeks share one position and touch only the memory. In a writable
 * stream Commit alone carries the bytes to the file, so releasing the stream without it leaves the
 * file as it was.
 */
#include "lib/transcode/FileStream.h"

#include "platform/com/object.h"
#include "platform/fs/atomic_file.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mixqueue
{
namespace
{
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;
using platform::com::Via;

class CFileStream : public ObjectRoot, public IStream
{
public:
    using ComInterfaces = InterfaceMap<IStream, Via<ISequentialStream, IStream>>;

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pv == nullptr && cb != 0)
        {
            return E_POINTER;
        }
        // A seek may leave the position past the end, so the subtraction is guarded: with 10 bytes
        // and position 12, left is 0 and not a huge unsigned number.
        const std::size_t left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const ULONG count = static_cast<ULONG>(std::min<std::size_t>(cb, left));
        if (count != 0)
        {
            std::memcpy(pv, m_bytes.data() + m_position, count);
        }
        m_position += count;
        if (pcbRead != nullptr)
        {
            *pcbRead = count;
        }
        // A short read still passes SUCCEEDED: asking for 8 bytes with 3 left copies 3 and returns
        // S_FALSE.
        return count == cb ? S_OK : S_FALSE;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (!m_writable)
        {
            return E_ACCESSDENIED;
        }
        if (pv == nullptr && cb != 0)
        {
            return E_POINTER;
        }
        // Writing 4 bytes at position 8 of a 10-byte stream makes it 12 bytes long and overwrites
        // the last two. A gap left by an earlier seek past the end is filled with zero bytes by
        // resize.
        if (m_bytes.size() < m_position + cb)
        {
            m_bytes.resize(m_position + cb);
        }
        if (cb != 0)
        {
            std::memcpy(m_bytes.data() + m_position, pv, cb);
        }
        m_position += cb;
        if (pcbWritten != nullptr)
        {
            *pcbWritten = cb;
        }
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override
    {
        // An unknown origin becomes -1, which the check below rejects along with a target before
        // the start; the position then stays unchanged.
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_position)
                              : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(m_bytes.size())
                                                          : -1;
        if (base < 0 || base + move < 0)
        {
            return E_INVALIDARG;
        }
        m_position = static_cast<std::size_t>(base + move);
        if (newPosition != nullptr)
        {
            *newPosition = m_position;
        }
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG newSize) override
    {
        if (!m_writable)
        {
            return E_ACCESSDENIED;
        }
        // The position is not moved, even when the stream shrinks below it. Read then finds
        // nothing left, and Write fills the gap again.
        m_bytes.resize(static_cast<std::size_t>(newSize));
        return S_OK;
    }

    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }

    HRESULT Commit(DWORD) override
    {
        // A read stream has nothing to put in place, so committing it succeeds without touching
        // the file.
        if (!m_writable)
        {
            return S_OK;
        }
        return platform::fs::WriteFileAtomically(m_file, m_bytes) ? S_OK : E_FAIL;
    }

    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }

    HRESULT Stat(STATSTG* statstg, DWORD) override
    {
        if (statstg == nullptr)
        {
            return E_POINTER;
        }
        *statstg = STATSTG{};
        statstg->type = STGTY_STREAM;
        // Only the type and the size are filled in. The name stays null whatever flag the caller
        // passes, so there is no string to free.
        statstg->cbSize = m_bytes.size();
        return S_OK;
    }

    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    std::filesystem::path m_file;
    std::string m_bytes;
    std::size_t m_position = 0;
    bool m_writable = false;
};

HRESULT NewStream(const std::filesystem::path& file, std::string bytes, bool writable,
                  IStream** stream)
{
    if (stream == nullptr)
    {
        return E_POINTER;
    }
    *stream = nullptr;
    platform::com::ComObject<CFileStream>* object = nullptr;
    const HRESULT hr = platform::com::CreateObject<CFileStream>(&object);
    if (FAILED(hr))
    {
        return hr;
    }
    object->m_file = file;
    object->m_bytes = std::move(bytes);
    object->m_writable = writable;
    *stream = static_cast<IStream*>(object);
    return S_OK;
}
} // namespace

HRESULT OpenReadStream(const std::filesystem::path& file, IStream** stream)
{
    // With an error_code, a file system error comes back as false instead of an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
    {
        return E_FAIL;
    }
    std::optional<std::string> bytes = platform::fs::ReadFileContent(file);
    if (!bytes)
    {
        return E_FAIL;
    }
    return NewStream(file, std::move(*bytes), false, stream);
}

HRESULT CreateWriteStream(const std::filesystem::path& file, IStream** stream)
{
    // The path is only remembered here, so one that cannot be written shows up at Commit.
    return NewStream(file, {}, true, stream);
}
} // namespace mixqueue
