#pragma once

// The three entry points a service module exports for the host, bound by
// name. The handle is the module's own 64-bit value; 0 from Load means the
// module could not start (the host frees it and tries again next cycle).
// The host calls them on one thread of the module's own, never two at once.

#include "platform/base/wintypes.h"

#include <cstdint>

using ServiceModuleHandle = std::uint64_t;

using PFN_KeeprunModule_Load = ServiceModuleHandle (*)(const WCHAR* modulePath,
                                                       const WCHAR* iniPath);
using PFN_KeeprunModule_Run = std::int32_t (*)(ServiceModuleHandle handle);
using PFN_KeeprunModule_Unload = std::int32_t (*)(ServiceModuleHandle handle);
