#pragma once

// One routed export of the facade, described once: the export guard, the
// session lookup and the check of the arguments that must be given, then
// the call by the session's DeviceKind: Bulkvault's file-system object for
// mass storage, Portawrap's content handle for portable devices. Modems can
// do none of these calls (0x700C) and an unknown kind is refused (0x7007).

#include "lib/device/facade/Session.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <initializer_list>

namespace Portprobe
{
template <typename Mass, typename Wpd>
[[nodiscard]] DeviceResult ByKind(CDeviceSession& session, Mass mass, Wpd wpd)
{
    switch (session.m_lKind)
    {
    case DA_KIND_MASS_STORAGE:
        return mass(session.m_pMassFs);
    case DA_KIND_PORTABLE:
        return wpd(session.m_hWpdContent);
    case DA_KIND_MODEM:
        return DA_E_UNSUPPORTED;
    default:
        return DA_E_INVALIDARG;
    }
}

// Portable-device operations that Bulkvault does not offer.
[[nodiscard]] inline DeviceResult NotOnMassStorage(void*)
{
    return DA_E_UNSUPPORTED;
}

// `missing` is what a stale session or a missing required argument answers.
template <typename Mass, typename Wpd>
[[nodiscard]] DeviceResult Route(const char* exportName, DeviceSession handle,
                                 std::initializer_list<const void*> required, DeviceResult missing,
                                 Mass mass, Wpd wpd)
{
    return platform::logging::GuardExport(
        exportName, DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            if (!session || std::any_of(required.begin(), required.end(),
                                        [](const void* argument) { return !argument; }))
            {
                return missing;
            }
            return ByKind(*session, mass, wpd);
        });
}
} // namespace Portprobe
