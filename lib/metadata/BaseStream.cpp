/*
 * Serves a file as a COM stream on top of the functions exported by a plug-in module.
 * CreateBaseStream makes the object, and its Open loads or borrows the module, resolves the
 * functions and opens the file; a failure there destroys the object again. The stream keeps its
 * own position, and Seek mostly just changes that number. Read copies from a block that Fill loads
 * on demand, while Write drops the block and goes straight to the plug-in. Both move the plug-in's
 * file position to the stream's before they transfer, so the two may differ between calls.
 */
#include "lib/metadata/BaseStream.h"

#include "lib/metadata/PinnedLibrary.h"
#include "lib/metadata/PluginFile.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <span>

namespace
{
// Reads go through a buffer of 16 KiB, so the many small reads and seeks of
// a tag reader cost a system call only when they leave it.
class CBaseStream final : public IStream
{
public:
    // The order matters: the file is closed through its handle, then the wrapper that holds the
    // handle goes, and the module that both depend on is unloaded last. A file that never opened
    // skips the close but still drops the wrapper.
    ~CBaseStream()
    {
        if (m_bOpen)
        {
            m_pClose(m_file->Handle());
        }
        delete m_file;
        if (m_bOwnsPlugin)
        {
            platform::module::FreeLibrary(m_hPlugin);
        }
    }

    HRESULT Open(const WCHAR* path, INT access, INT option, HMODULE plugin)
    {
        using platform::module::GetProc;
        m_strPath = path;
        m_bOwnsPlugin = plugin == nullptr;
        m_hPlugin = plugin != nullptr ? plugin : LoadPinnedLibrary(u"Cardsift_win.Dll");
        if (m_hPlugin == nullptr)
        {
            return E_FAIL;
        }
        m_file = new CPluginFile(m_hPlugin, nullptr, path);
        const auto open = GetProc<PFN_NCardsift_Open>(m_hPlugin, "NCardsift_Open");
        m_pRead = GetProc<PFN_NCardsift_Read>(m_hPlugin, "NCardsift_Read");
        // This pointer is left out of the test below, so a module without it can still serve
        // reads; Write checks it for itself.
        m_pWrite = GetProc<PFN_NCardsift_Write>(m_hPlugin, "NCardsift_Write");
        m_pSeek = GetProc<PFN_NCardsift_Seek>(m_hPlugin, "NCardsift_Seek");
        m_pClose = GetProc<PFN_NCardsift_Close>(m_hPlugin, "NCardsift_Close");
        if (!m_file->IsOpen() || open == nullptr || m_pRead == nullptr || m_pSeek == nullptr ||
            m_pClose == nullptr || open(m_file->Handle(), access, option) != 0)
        {
            return E_FAIL;
        }
        m_bOpen = true;
        // The size of the file just opened, from its end: the path is not
        // looked up again.
        m_bKnowsSize = m_pSeek(m_file->Handle(), 0, 2, &m_nSize) == 0;
        return S_OK;
    }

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
    ULONG AddRef() override { return static_cast<ULONG>(++m_nRefs); }
    ULONG Release() override
    {
        const LONG left = --m_nRefs;
        if (left == 0)
        {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* done) override
    {
        if (done != nullptr)
        {
            *done = 0;
        }
        // At a known end a read of one byte or more fails, but a read of 0 bytes succeeds. A read
        // that begins before the end and crosses it succeeds with the shorter count.
        if (!m_bOpen || buffer == nullptr || (m_bKnowsSize && m_nPosition >= m_nSize && count > 0))
        {
            return E_FAIL;
        }
        auto* out = static_cast<BYTE*>(buffer);
        ULONG copied = 0;
        while (copied < count)
        {
            // An empty block meets this test at every position and so forces a fill. With 16384
            // bytes loaded from 16384, position 20000 is inside, at offset 3616.
            if (m_nPosition < m_nBufferStart || m_nPosition >= m_nBufferStart + m_buffer.size())
            {
                if (!Fill())
                {
                    // Bytes already copied are reported as a success; a lasting fault shows at the
                    // next read that has to fill.
                    return copied > 0 ? Done(copied, done) : E_FAIL;
                }
                if (m_buffer.empty())
                {
                    break; // the end of the file
                }
            }
            const std::size_t at = static_cast<std::size_t>(m_nPosition - m_nBufferStart);
            const std::size_t n = std::min<std::size_t>(count - copied, m_buffer.size() - at);
            std::memcpy(out + copied, m_buffer.data() + at, n);
            copied += static_cast<ULONG>(n);
            m_nPosition += n;
        }
        return Done(copied, done);
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override
    {
        UINT written = 0;
        // The block may hold bytes that this write replaces, so it is dropped first and later
        // reads load it again.
        m_buffer = {};
        if (!m_bOpen || m_pWrite == nullptr ||
            m_pSeek(m_file->Handle(), static_cast<INT64>(m_nPosition), 0, nullptr) != 0 ||
            m_pWrite(m_file->Handle(), buffer, count, &written) != 0)
        {
            return E_FAIL;
        }
        m_nPosition += written;
        m_nSize = std::max(m_nSize, m_nPosition);
        if (done != nullptr)
        {
            *done = written;
        }
        return S_OK;
    }

    // Positions past the end are accepted, and a target below 0 fails with the position unchanged.
    // The block stays loaded, so a move within it costs no plug-in call. With a size of 1000, a
    // move of -128 from the end gives 872.
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override
    {
        if (!m_bOpen || origin > STREAM_SEEK_END)
        {
            return E_FAIL;
        }
        LONGLONG base = static_cast<LONGLONG>(m_nPosition);
        if (origin == STREAM_SEEK_SET)
        {
            base = 0;
        }
        else if (origin == STREAM_SEEK_END)
        {
            UINT64 end = m_nSize;
            if (!m_bKnowsSize && m_pSeek(m_file->Handle(), 0, 2, &end) != 0)
            {
                return E_FAIL;
            }
            base = static_cast<LONGLONG>(end);
        }
        if (base + move < 0)
        {
            return E_FAIL;
        }
        m_nPosition = static_cast<UINT64>(base + move);
        if (newPosition != nullptr)
        {
            *newPosition = m_nPosition;
        }
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        if (stat == nullptr)
        {
            return E_POINTER;
        }
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize = m_nSize;
        if ((flags & STATFLAG_NONAME) == 0)
        {
            // Counts the terminating zero too: a path of 9 units takes 20 bytes. The caller frees
            // the name with CoTaskMemFree.
            const std::size_t bytes = (m_strPath.size() + 1) * sizeof(WCHAR);
            stat->pwcsName = static_cast<WCHAR*>(platform::com::CoTaskMemAlloc(bytes));
            if (stat->pwcsName == nullptr)
            {
                return E_OUTOFMEMORY;
            }
            std::memcpy(stat->pwcsName, m_strPath.c_str(), bytes);
        }
        return S_OK;
    }

private:
    static constexpr std::size_t kBufferBytes = 16384;

    static HRESULT Done(ULONG copied, ULONG* done)
    {
        if (done != nullptr)
        {
            *done = copied;
        }
        return S_OK;
    }

    // Reads the block at the position into the buffer (empty at the end).
    bool Fill()
    {
        if (m_block == nullptr)
        {
            m_block.reset(new BYTE[kBufferBytes]); // not zeroed: only read bytes are used
        }
        // Emptied before the read overwrites the block, so a failure leaves no span over bytes
        // that no longer match m_nBufferStart.
        m_buffer = {};
        UINT read = 0;
        if (m_pSeek(m_file->Handle(), static_cast<INT64>(m_nPosition), 0, nullptr) != 0 ||
            m_pRead(m_file->Handle(), m_block.get(), static_cast<UINT>(kBufferBytes), &read) != 0)
        {
            return false;
        }
        m_buffer = std::span<const BYTE>(m_block.get(), read);
        m_nBufferStart = m_nPosition;
        return true;
    }

    // Starts at 1 for the creator. Only this count is atomic: the position and the block have no
    // lock, so calls that use them must not overlap.
    std::atomic<LONG> m_nRefs{1};
    HMODULE m_hPlugin = nullptr;
    bool m_bOwnsPlugin = true;
    CPluginFile* m_file = nullptr;
    PFN_NCardsift_Read m_pRead = nullptr;
    PFN_NCardsift_Write m_pWrite = nullptr;
    PFN_NCardsift_Seek m_pSeek = nullptr;
    PFN_NCardsift_Close m_pClose = nullptr;
    bool m_bOpen = false;
    // False when the plug-in could not tell the end at opening; Seek then asks again for each move
    // from the end, and Read finds the end by an empty block.
    bool m_bKnowsSize = false;
    UINT64 m_nSize = 0;
    UINT64 m_nPosition = 0;
    std::unique_ptr<BYTE[]> m_block;
    std::span<const BYTE> m_buffer; // the bytes of the block that were read
    UINT64 m_nBufferStart = 0;
    std::u16string m_strPath;
};
} // namespace

HRESULT CreateBaseStream(const WCHAR* path, IStream** stream, INT access, INT option,
                         HMODULE plugin)
{
    if (path == nullptr || stream == nullptr)
    {
        return E_POINTER;
    }
    *stream = nullptr;
    auto* created = new (std::nothrow) CBaseStream();
    if (created == nullptr)
    {
        return E_FAIL;
    }
    if (FAILED(created->Open(path, access, option, plugin)))
    {
        // Drops the only reference, so the destructor undoes as much as Open had done.
        created->Release();
        return E_FAIL;
    }
    *stream = created;
    return S_OK;
}
