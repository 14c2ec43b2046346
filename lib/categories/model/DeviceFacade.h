#pragma once

// The device facade as the category library reaches it: its functions live
// in the module that the session's source description names and are called
// with the description's device handle. A source without a module (the PC)
// finds no function at all.
//
// CFacadeFunctions keeps what one view found: each function is looked up by
// name once per module and kept while the description names that module
// (a description naming another module starts afresh), so a call costs a
// hash of its name, not a search of the module's symbol table. It is
// locked, as a view is reached from the session's and the copy's threads.

#include "lib/categories/model/ShelverTypes.h"
#include "lib/device/facade/Portprobe.h"
#include "platform/module/library.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

class CFacadeFunctions
{
public:
    CFacadeFunctions() = default;
    // A copy finds its functions again.
    CFacadeFunctions(const CFacadeFunctions&) {}
    CFacadeFunctions& operator=(const CFacadeFunctions&) { return *this; }

    template <typename Function>
    Function Get(const SourceInfo& source, const char* name)
    {
        return reinterpret_cast<Function>(Find(source, name));
    }

private:
    FARPROC Find(const SourceInfo& source, const char* name);

    std::mutex m_lock;
    std::uint64_t m_ullModule = 0;
    std::unordered_map<std::string_view, FARPROC> m_found; // names are literals
};

inline DeviceSession FacadeDevice(const SourceInfo& source)
{
    return reinterpret_cast<DeviceSession>(static_cast<std::uintptr_t>(source.ullDevice));
}

#define FACADE_FUNCTION(functions, source, name) (functions).Get<decltype(&::name)>(source, #name)
