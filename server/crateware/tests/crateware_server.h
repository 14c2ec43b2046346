#pragma once

// The album database server as the tests register and create it.

#include "platform/com/creation.h"
#include "platform/module/library.h"

namespace crateware_tests
{
// In-process and local servers, as the album sync engine asks for them.
constexpr DWORD kClassContext = 0x17;

// Registers the server library the way an installation does.
inline HRESULT RegisterServer(const char16_t* library)
{
    using PFN_Export = HRESULT (*)();
    auto registerServer = platform::module::GetProc<PFN_Export>(
        platform::module::LoadLibrary(library), "DllRegisterServer");
    return registerServer ? registerServer() : E_FAIL;
}
} // namespace crateware_tests
