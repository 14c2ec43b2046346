#pragma once

// The thread manager's functions as a client binds them by name from the
// module it was given (GetProcAddress), and nothing else: a missing export
// leaves its pointer null, and the client decides what that means.

#include "outside/Loomwork/NLoomwork.h"
#include "platform/module/library.h"

struct LoomworkApi
{
    using PFN_Create = decltype(&NLoomwork_Create);
    using PFN_Destroy = decltype(&NLoomwork_Destroy);
    using PFN_CreateSession = decltype(&NLoomwork_CreateSession);
    using PFN_AddItem = decltype(&NLoomwork_AddItem);
    using PFN_RemoveItem = decltype(&NLoomwork_RemoveItem);
    using PFN_CancelSession = decltype(&NLoomwork_CancelSession);
    using PFN_DestroySession = decltype(&NLoomwork_DestroySession);

    PFN_Create pfnCreate = nullptr;
    PFN_Destroy pfnDestroy = nullptr;
    PFN_CreateSession pfnCreateSession = nullptr;
    PFN_AddItem pfnAddItem = nullptr;
    PFN_RemoveItem pfnRemoveItem = nullptr;
    PFN_CancelSession pfnCancelSession = nullptr;
    PFN_DestroySession pfnDestroySession = nullptr;

    static LoomworkApi Bind(HMODULE module)
    {
        LoomworkApi api;
        if (module == nullptr)
        {
            return api;
        }
        using platform::module::GetProc;
        api.pfnCreate = GetProc<PFN_Create>(module, "NLoomwork_Create");
        api.pfnDestroy = GetProc<PFN_Destroy>(module, "NLoomwork_Destroy");
        api.pfnCreateSession = GetProc<PFN_CreateSession>(module, "NLoomwork_CreateSession");
        api.pfnAddItem = GetProc<PFN_AddItem>(module, "NLoomwork_AddItem");
        api.pfnRemoveItem = GetProc<PFN_RemoveItem>(module, "NLoomwork_RemoveItem");
        api.pfnCancelSession = GetProc<PFN_CancelSession>(module, "NLoomwork_CancelSession");
        api.pfnDestroySession = GetProc<PFN_DestroySession>(module, "NLoomwork_DestroySession");
        return api;
    }
};
