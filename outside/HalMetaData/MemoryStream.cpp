/*
 * Serves bytes held in memory as a reference-counted stream that can be read and repositioned but
 * not changed. The factory at the end moves the bytes into a new object, and the caller ends its
 * life with Release. Read and Seek share one position, which stays between 0 and the size; Read's
 * arithmetic depends on that.
 */
#include "outside/HalMetaData/MemoryStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace HalMetaData
{
namespace
{
class CMemoryStream final : public IStream
{
public:
    explicit CMemoryStream(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
        {
            return E_POINTER;
        }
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
        // The new count is kept in a local because the member no longer exists once the object has
        // deleted itself.
        const ULONG left = --m_nRefs;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }
    HRESULT Read(void* buffer, ULONG count, ULONG* done) override
    {
        // The subtraction cannot wrap, as the position never passes the size. With 10 bytes and
        // the position at 8, a request for 5 gives 2 and the next gives 0.
        const std::size_t n = std::min<std::size_t>(count, m_bytes.size() - m_nPosition);
        if (n > 0)
        {
            std::memcpy(buffer, m_bytes.data() + m_nPosition, n);
        }
        m_nPosition += n;
        if (done != nullptr)
        {
            *done = static_cast<ULONG>(n);
        }
        // A short read and the end of the bytes also return S_OK, so a caller must go by the count
        // in done.
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override
    {
        const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                              : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_nPosition)
                                                          : static_cast<LONGLONG>(m_bytes.size());
        const LONGLONG target = base + move;
        // This check comes before the position is touched, so a refused seek leaves it where it
        // was.
        if (origin > STREAM_SEEK_END || target < 0)
        {
            return E_INVALIDARG;
        }
        // A target beyond the end stops at the end: with 10 bytes, a seek to 25 lands on and
        // reports 10.
        m_nPosition = std::min<std::size_t>(static_cast<std::size_t>(target), m_bytes.size());
        if (position != nullptr)
        {
            *position = m_nPosition;
        }
        return S_OK;
    }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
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
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    // Starting at one makes the creator the first owner without an AddRef.
    std::atomic<ULONG> m_nRefs{1};
    std::vector<unsigned char> m_bytes;
    std::size_t m_nPosition = 0;
};
} // namespace

IStream* NewMemoryStream(std::vector<unsigned char> bytes)
{
    return new (std::nothrow) CMemoryStream(std::move(bytes));
}
} // namespace HalMetaData
