#pragma once

// One adapter library as the thread manager drives it: loaded from an
// absolute path, its four thread-adapter exports bound by name, freed when
// the object goes (after its last session has ended). The library stays
// for the process (see platform/module/pinned_library.h): the adapters
// bring the transcoder and device libraries, whose threads and exit
// handlers outlive a session.
//
// The adapters' callback takes the session's 32-bit user data, a code, a
// 64-bit value (the adapter's two 32-bit values, the first in the low word)
// and the address of the adapter's report; the answer goes back to the
// adapter. Adapters declare the user data as a 32-bit or a pointer-sized
// value, so only its low 32 bits are read.

#include "platform/base/wintypes.h"
#include "platform/module/library.h"

#include <cstdint>
#include <memory>
#include <string>

namespace loomwork
{
using AdapterCallback = std::int64_t (*)(std::uintptr_t userData, std::int32_t code,
                                         std::int64_t value, std::int64_t record);

class CAdapterLibrary
{
public:
    // Null when the path is not absolute, the library does not load or one
    // of the four exports is missing.
    static std::unique_ptr<CAdapterLibrary> Load(const std::u16string& path);
    ~CAdapterLibrary();
    CAdapterLibrary(const CAdapterLibrary&) = delete;
    CAdapterLibrary& operator=(const CAdapterLibrary&) = delete;

    void* CreateSession(const void* parameter, AdapterCallback callback,
                        std::uintptr_t userData) const;
    void RunThread(void* session, const void* record) const;
    void CancelSession(void* session) const;
    void DestroySession(void* session) const;

private:
    using PFN_CreateSession = void* (*)(const void*, AdapterCallback, std::uintptr_t);
    // Results are 32-bit, of which only the low byte is meant.
    using PFN_RunThread = std::int32_t (*)(void*, const void*);
    using PFN_CancelSession = std::int32_t (*)(void*);
    using PFN_DestroySession = void (*)(void*);

    CAdapterLibrary() = default;

    HMODULE m_hModule = nullptr;
    PFN_CreateSession m_pfnCreateSession = nullptr;
    PFN_RunThread m_pfnRunThread = nullptr;
    PFN_CancelSession m_pfnCancelSession = nullptr;
    PFN_DestroySession m_pfnDestroySession = nullptr;
};
} // namespace loomwork
