#include "lib/metadata/BaseStream.h"

#include "lib/metadata/PluginFile.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
class CBaseStream final : public IStream
{
public:
    ~CBaseStream()
    {
        if (m_bOpen)
        {
            Bind<PFN_NCardsift_Close>("NCardsift_Close")(m_file->Handle());
        }
        delete m_file;
        platform::module::FreeLibrary(m_hPlugin);
    }

    HRESULT Open(const WCHAR* path, INT access, INT option)
    {
        m_strPath = path;
        m_hPlugin = platform::module::LoadLibrary(u"Cardsift_win.Dll");
        if (m_hPlugin == nullptr)
        {
            return E_FAIL;
        }
        m_file = new CPluginFile(m_hPlugin, nullptr, path);
        const auto open = Bind<PFN_NCardsift_Open>("NCardsift_Open");
        if (!m_file->IsOpen() || open == nullptr ||
            Bind<PFN_NCardsift_Read>("NCardsift_Read") == nullptr ||
            Bind<PFN_NCardsift_Close>("NCardsift_Close") == nullptr ||
            open(m_file->Handle(), access, option) != 0)
        {
            return E_FAIL;
        }
        m_bOpen = true;
        FILETIME ignored{};
        m_bKnowsSize = m_file->Stat(&m_nSize, &ignored);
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
        if (!m_bOpen || buffer == nullptr || (m_bKnowsSize && m_nPosition >= m_nSize && count > 0))
        {
            return E_FAIL;
        }
        UINT read = 0;
        if (Bind<PFN_NCardsift_Read>("NCardsift_Read")(m_file->Handle(), buffer, count, &read) != 0)
        {
            return E_FAIL;
        }
        m_nPosition += read;
        if (done != nullptr)
        {
            *done = read;
        }
        return S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* done) override
    {
        const auto write = Bind<PFN_NCardsift_Write>("NCardsift_Write");
        UINT written = 0;
        if (!m_bOpen || write == nullptr || write(m_file->Handle(), buffer, count, &written) != 0)
        {
            return E_FAIL;
        }
        m_nPosition += written;
        if (done != nullptr)
        {
            *done = written;
        }
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override
    {
        const auto seek = Bind<PFN_NCardsift_Seek>("NCardsift_Seek");
        UINT64 at = 0;
        if (!m_bOpen || seek == nullptr || origin > STREAM_SEEK_END ||
            seek(m_file->Handle(), move, static_cast<INT>(origin), &at) != 0)
        {
            return E_FAIL;
        }
        m_nPosition = at;
        if (newPosition != nullptr)
        {
            *newPosition = at;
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
    template <typename Function>
    Function Bind(const char* name) const
    {
        return platform::module::GetProc<Function>(m_hPlugin, name);
    }

    std::atomic<LONG> m_nRefs{1};
    HMODULE m_hPlugin = nullptr;
    CPluginFile* m_file = nullptr;
    bool m_bOpen = false;
    bool m_bKnowsSize = false;
    UINT64 m_nSize = 0;
    UINT64 m_nPosition = 0;
    std::u16string m_strPath;
};
} // namespace

HRESULT CreateBaseStream(const WCHAR* path, IStream** stream, INT access, INT option)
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
    if (FAILED(created->Open(path, access, option)))
    {
        created->Release();
        return E_FAIL;
    }
    *stream = created;
    return S_OK;
}
