/*
 * Keeps COM objects alive under numeric cookies in one map shared by the whole process.
 * Registering queries the object for the requested interface and stores the result, a lookup
 * queries the stored pointer again for whatever interface its caller wants, and revoking removes
 * the entry and drops its reference. The mutex covers only the map, so QueryInterface and Release
 * run on the objects with it free.
 */
#include "platform/com/global_table.h"

#include <mutex>
#include <unordered_map>

namespace platform::com
{
namespace
{
struct GlobalTable
{
    std::mutex lock;
    std::unordered_map<DWORD, IUnknown*> entries;
    DWORD next = 0x100;
};

GlobalTable& TheGlobalTable()
{
    static GlobalTable table;
    return table;
}
} // namespace

HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie)
{
    if (object == nullptr || cookie == nullptr)
    {
        return E_INVALIDARG;
    }
    *cookie = 0;
    IUnknown* held = nullptr;
    const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&held));
    if (FAILED(hr))
    {
        return hr;
    }
    GlobalTable& table = TheGlobalTable();
    std::lock_guard guard(table.lock);
    *cookie = table.next++;
    table.entries.emplace(*cookie, held);
    return S_OK;
}

HRESULT RevokeInterfaceFromGlobal(DWORD cookie)
{
    IUnknown* held = nullptr;
    {
        GlobalTable& table = TheGlobalTable();
        std::lock_guard guard(table.lock);
        auto it = table.entries.find(cookie);
        if (it == table.entries.end())
        {
            return E_INVALIDARG;
        }
        held = it->second;
        table.entries.erase(it);
    }
    held->Release(); // outside the lock: the object may revoke others as it goes
    return S_OK;
}

HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** ppv)
{
    if (ppv == nullptr)
    {
        return E_POINTER;
    }
    *ppv = nullptr;
    IUnknown* held = nullptr;
    {
        GlobalTable& table = TheGlobalTable();
        std::lock_guard guard(table.lock);
        auto it = table.entries.find(cookie);
        if (it == table.entries.end())
        {
            return E_INVALIDARG;
        }
        held = it->second;
        // Taken while the lock is still held: a revoke on another thread could otherwise erase the
        // entry and release the last reference before the query below.
        held->AddRef();
    }
    const HRESULT hr = held->QueryInterface(iid, ppv);
    held->Release();
    return hr;
}
} // namespace platform::com
