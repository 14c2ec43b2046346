#pragma once

// Creating objects by CLSID or ProgID through the registry store, as
// CoCreateInstance does for in-process servers: the class's
// InprocServer32 names the server's file, which is loaded through the
// platform's module loading (once, and kept for the life of the process)
// and asked for its class object by DllGetClassObject.
//
// There are no apartments: CoInitialize(Ex) only counts per thread, every
// object is called directly on the caller's thread whatever its registered
// threading model, and nothing is marshalled. Only in-process servers are
// created; a class context without CLSCTX_INPROC_SERVER finds none.

#include "platform/base/export.h"
#include "platform/com/unknown.h"

#include <cstddef>

CORVANA_PLATFORM_API_BEGIN

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

namespace platform::com
{
// S_OK for a thread's first call, S_FALSE for the ones after it.
HRESULT CoInitializeEx(void* reserved, DWORD flags);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// REGDB_E_CLASSNOTREG for a class without an in-process server in the
// store, CO_E_DLLNOTFOUND when its file cannot be loaded, CO_E_ERRORINDLL
// when the file has no DllGetClassObject; else the server's own answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv);

// CO_E_CLASSSTRING for a ProgID that is not registered.
HRESULT CLSIDFromProgID(const char16_t* progId, CLSID* clsid);
// The class's versioned ProgID, in memory from CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(REFCLSID clsid, char16_t** progId);

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);
} // namespace platform::com
CORVANA_PLATFORM_API_END
