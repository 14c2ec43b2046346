#pragma once

// The process's table of interface pointers by cookie, as COM's global
// interface table keeps them: one component puts an object in and hands the
// cookie to another (in a URI, a message), which takes the object out by it.
// Guarantees: a cookie is never given out twice while the process runs, so
// a revoked cookie finds nothing rather than a later object; every entry
// holds one reference until it is revoked. Lookups and changes are locked
// and may come from any thread. Costs one map lookup per call.

#include "platform/base/export.h"
#include "platform/com/unknown.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::com
{
// E_INVALIDARG for a null object or cookie pointer.
HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie);
// E_INVALIDARG for a cookie the table does not hold.
HRESULT RevokeInterfaceFromGlobal(DWORD cookie);
// The entry's object asked for `iid` (one reference for the caller);
// E_INVALIDARG for an unknown cookie, E_POINTER for a null out.
HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** ppv);
} // namespace platform::com
CORVANA_PLATFORM_API_END
