// Device playlists exist on portable devices only: each call goes with its
// arguments to the portable-device library, the content handle in place
// of the session.

#include "lib/device/facade/Session.h"
#include "lib/device/portable/Portawrap.h"
#include "platform/logging/export_guard.h"

#include <utility>

using namespace Portprobe;

namespace
{
// Resolves the handle to its session, checks that it can serve playlists, then makes the library
// call and returns its result unchanged. Parameters come from the function pointer and Arguments
// from the caller, deduced separately so that the two may differ in constness or reference and
// convert at the call.
template <typename... Parameters, typename... Arguments>
[[nodiscard]] DeviceResult ToPortable(DeviceSession handle,
                                      DeviceResult (*call)(WpdHandle, Parameters...),
                                      Arguments&&... arguments)
{
    // Holding the shared pointer keeps the session object alive until the library call returns.
    const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
    // The null test must come first, since the other two read the session. A mass-storage session
    // (kind 1) stops at the second test, a portable one without a content handle at the third;
    // neither reaches the library.
    if (!session || session->m_lKind != DA_KIND_PORTABLE || !session->m_hWpdContent)
    {
        return DA_E_INVALIDARG;
    }
    return call(session->m_hWpdContent, std::forward<Arguments>(arguments)...);
}
} // namespace

DeviceResult NDevice_PLACreate(DeviceSession session, const WCHAR* name, std::int32_t type,
                               WCHAR* puid)
{
    // The lambda captures the parameters by reference, so it must not outlive this call.
    // DA_E_FAILED is the guard's own result, distinct from the DA_E_INVALIDARG that ToPortable
    // gives for an unsuitable session.
    return platform::logging::GuardExport(
        "NDevice_PLACreate", DA_E_FAILED,
        [&]() -> DeviceResult { return ToPortable(session, &NWPD_PLACreate, name, type, puid); });
}

DeviceResult NDevice_PLADelete(DeviceSession session, const WCHAR* puid)
{
    return platform::logging::GuardExport("NDevice_PLADelete", DA_E_FAILED,
                                          [&]() -> DeviceResult
                                          { return ToPortable(session, &NWPD_PLADelete, puid); });
}

// Both strings have the same type, so the compiler would not notice if puid and name were swapped.
DeviceResult NDevice_PLARename(DeviceSession session, const WCHAR* puid, const WCHAR* name)
{
    return platform::logging::GuardExport(
        "NDevice_PLARename", DA_E_FAILED,
        [&]() -> DeviceResult { return ToPortable(session, &NWPD_PLARename, puid, name); });
}

DeviceResult NDevice_PLAGetName(DeviceSession session, const WCHAR* puid, WCHAR* name)
{
    return platform::logging::GuardExport(
        "NDevice_PLAGetName", DA_E_FAILED,
        [&]() -> DeviceResult { return ToPortable(session, &NWPD_PLAGetName, puid, name); });
}

// The facade keeps no record of the enumeration: the caller holds the pointer and passes it back
// to the Next and End calls.
DeviceResult NDevice_PLAEnumBegin(DeviceSession session, std::int32_t mask, void** enumeration)
{
    return platform::logging::GuardExport(
        "NDevice_PLAEnumBegin", DA_E_FAILED,
        [&]() -> DeviceResult
        { return ToPortable(session, &NWPD_PLAEnumBegin, mask, enumeration); });
}

// The session is looked up and checked again on every step, so an enumeration under way gets
// DA_E_INVALIDARG once the session no longer passes.
DeviceResult NDevice_PLAEnumNext(DeviceSession session, void* enumeration, WCHAR* puid, WCHAR* name,
                                 std::int32_t* type)
{
    return platform::logging::GuardExport(
        "NDevice_PLAEnumNext", DA_E_FAILED,
        [&]() -> DeviceResult
        { return ToPortable(session, &NWPD_PLAEnumNext, enumeration, puid, name, type); });
}

// Ending goes through the same check, so do it while the session still has its content handle;
// otherwise the library is never told.
DeviceResult NDevice_PLAEnumEnd(DeviceSession session, void* enumeration)
{
    return platform::logging::GuardExport(
        "NDevice_PLAEnumEnd", DA_E_FAILED,
        [&]() -> DeviceResult { return ToPortable(session, &NWPD_PLAEnumEnd, enumeration); });
}

DeviceResult NDevice_PLAGetItemCount(DeviceSession session, const WCHAR* puid, std::int32_t* count)
{
    return platform::logging::GuardExport(
        "NDevice_PLAGetItemCount", DA_E_FAILED,
        [&]() -> DeviceResult { return ToPortable(session, &NWPD_PLAGetItemCount, puid, count); });
}

// The index is not checked against the item count here; the library's answer comes back as it is.
DeviceResult NDevice_PLAGetItemAt(DeviceSession session, const WCHAR* puid, std::int32_t index,
                                  WCHAR* item)
{
    return platform::logging::GuardExport(
        "NDevice_PLAGetItemAt", DA_E_FAILED,
        [&]() -> DeviceResult
        { return ToPortable(session, &NWPD_PLAGetItemAt, puid, index, item); });
}

// The array is neither copied nor measured here, so count has to match the pointers that items
// really holds.
DeviceResult NDevice_PLAReplaceItems(DeviceSession session, const WCHAR* puid,
                                     const WCHAR* const* items, std::int32_t count)
{
    return platform::logging::GuardExport(
        "NDevice_PLAReplaceItems", DA_E_FAILED,
        [&]() -> DeviceResult
        { return ToPortable(session, &NWPD_PLAReplaceItems, puid, items, count); });
}

// The last argument is still forwarded, as the library function takes it too.
DeviceResult NDevice_PLASetPlugin(DeviceSession session, const WCHAR* plugin, std::int32_t ignored)
{
    return platform::logging::GuardExport(
        "NDevice_PLASetPlugin", DA_E_FAILED,
        [&]() -> DeviceResult { return ToPortable(session, &NWPD_PLASetPlugin, plugin, ignored); });
}

DeviceResult NDevice_PLAGetAttribute(DeviceSession session, const WCHAR* puid,
                                     std::int32_t attribute, std::int32_t* value)
{
    return platform::logging::GuardExport(
        "NDevice_PLAGetAttribute", DA_E_FAILED,
        [&]() -> DeviceResult
        { return ToPortable(session, &NWPD_PLAGetAttribute, puid, attribute, value); });
}
