#pragma once

// The device facade as the category library reaches it: its functions are
// looked up by name in the module that the session's source description
// names, at each use, and called with the description's device handle.
// A source without a module (the PC) finds no function at all.

#include "lib/categories/model/ShelverTypes.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/module/library.h"

#include <cstdint>

template <typename Function>
Function FacadeFunction(const SourceInfo& source, const char* name)
{
    if (source.ullDeviceModule == 0)
    {
        return nullptr;
    }
    return platform::module::GetProc<Function>(
        reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(source.ullDeviceModule)), name);
}

inline DeviceSession FacadeDevice(const SourceInfo& source)
{
    return reinterpret_cast<DeviceSession>(static_cast<std::uintptr_t>(source.ullDevice));
}

#define FACADE_FUNCTION(source, name) FacadeFunction<decltype(&::name)>(source, #name)
