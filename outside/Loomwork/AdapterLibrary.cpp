/*
 * Turns an adapter's path into an object whose calls go straight to functions inside that library.
 * Load either binds all four exports or gives null, which is why the forwarding methods call their
 * pointers without testing them. The methods add no locking and keep no session state, so the
 * order of calls on a session is up to the caller.
 */
#include "outside/Loomwork/AdapterLibrary.h"

#include "platform/fs/paths.h"
#include "platform/module/pinned_library.h"

namespace loomwork
{
std::unique_ptr<CAdapterLibrary> CAdapterLibrary::Load(const std::u16string& path)
{
    // Relative names would be looked up in the program folder; the thread
    // manager runs exactly the file its client names.
    if (path.empty() || !platform::fs::PathFromWide(path).is_absolute())
    {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<CAdapterLibrary> library(new CAdapterLibrary());
    library->m_hModule = platform::module::LoadPinnedLibrary(std::u16string_view(path));
    if (library->m_hModule == nullptr)
    {
        return nullptr;
    }
    using platform::module::GetProc;
    library->m_pfnCreateSession = GetProc<PFN_CreateSession>(library->m_hModule, "CreateSession");
    library->m_pfnRunThread = GetProc<PFN_RunThread>(library->m_hModule, "RunThread");
    library->m_pfnCancelSession = GetProc<PFN_CancelSession>(library->m_hModule, "CancelSession");
    library->m_pfnDestroySession =
        GetProc<PFN_DestroySession>(library->m_hModule, "DestroySession");
    // A partly bound library is given up here: if RunThread alone is missing, the object is
    // dropped and its destructor releases the module handle.
    if (library->m_pfnCreateSession == nullptr || library->m_pfnRunThread == nullptr ||
        library->m_pfnCancelSession == nullptr || library->m_pfnDestroySession == nullptr)
    {
        return nullptr;
    }
    return library;
}

CAdapterLibrary::~CAdapterLibrary()
{
    // Null when the load itself failed and Load drops the half-made object.
    if (m_hModule != nullptr)
    {
        platform::module::FreeLibrary(m_hModule);
    }
}

void* CAdapterLibrary::CreateSession(const void* parameter, AdapterCallback callback,
                                     std::uintptr_t userData) const
{
    return m_pfnCreateSession(parameter, callback, userData);
}

void CAdapterLibrary::RunThread(void* session, const void* record) const
{
    m_pfnRunThread(session, record);
}

void CAdapterLibrary::CancelSession(void* session) const
{
    m_pfnCancelSession(session);
}

void CAdapterLibrary::DestroySession(void* session) const
{
    m_pfnDestroySession(session);
}
} // namespace loomwork
