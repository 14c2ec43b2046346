#pragma once

// The PC folder-monitor library's exports. The main program loads the
// library by name and binds them (the PFN_ types); the device facade links
// them. A handle is a monitor made by NDeskward_Create.

#include "lib/foldermonitor/DeskwardTypes.h"
#include "platform/base/export.h"

// A running monitor, or null when it could not be made.
CORVANA_EXPORT [[nodiscard]] void*
NDeskward_Create(std::int32_t reserved, DirectoryChangeCallback callback, void* context);
// Null is allowed. Waits for the monitor's thread; from its callback it is
// refused (logged) and the monitor lives on.
CORVANA_EXPORT void NDeskward_Destroy(void* handle);
// S_OK; E_FAIL for a null record, an empty path or one that does not fit;
// E_POINTER for a null handle. A root that does not exist yet is accepted.
CORVANA_EXPORT [[nodiscard]] HRESULT NDeskward_AddMonitorInfo(void* handle,
                                                              const MonitorInfo* info);
// A null record removes every root, one with an empty path every entry of
// its type, one with a path that root's entry. S_OK also when nothing
// matched; E_POINTER for a null handle.
CORVANA_EXPORT [[nodiscard]] HRESULT NDeskward_RemoveMonitorInfo(void* handle,
                                                                 const MonitorInfo* info);
// Stop suspends reporting (changes meanwhile are lost); Start resumes it at
// once. S_OK; E_POINTER for a null handle.
CORVANA_EXPORT [[nodiscard]] HRESULT NDeskward_Start(void* handle);
CORVANA_EXPORT [[nodiscard]] HRESULT NDeskward_Stop(void* handle);
// S_OK; E_INVALIDARG for a null record or an empty path; E_FAIL when the
// path does not fit; E_POINTER for a null handle.
CORVANA_EXPORT [[nodiscard]] HRESULT NDeskward_AddExcludePath(void* handle,
                                                              const ExcludePathInfo* info);

using PFN_NDeskward_Create = void* (*)(std::int32_t, DirectoryChangeCallback, void*);
using PFN_NDeskward_Destroy = void (*)(void*);
using PFN_NDeskward_AddMonitorInfo = HRESULT (*)(void*, const MonitorInfo*);
using PFN_NDeskward_RemoveMonitorInfo = HRESULT (*)(void*, const MonitorInfo*);
using PFN_NDeskward_Start = HRESULT (*)(void*);
using PFN_NDeskward_Stop = HRESULT (*)(void*);
using PFN_NDeskward_AddExcludePath = HRESULT (*)(void*, const ExcludePathInfo*);
