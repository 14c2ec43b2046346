// Device playlists exist on portable devices only: each call goes with its
// arguments to the portable-device library, the content handle in place
// of the session.

#include "lib/device/facade/Session.h"
#include "lib/device/portable/Portawrap.h"

#include <utility>

using namespace Portprobe;

namespace
{
template <typename... Parameters, typename... Arguments>
DeviceResult ToPortable(DeviceSession handle, DeviceResult (*call)(WpdHandle, Parameters...),
                        Arguments&&... arguments)
{
    CDeviceSession* session = SessionOf(handle);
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
    return ToPortable(session, &NWPD_PLACreate, name, type, puid);
}

DeviceResult NDevice_PLADelete(DeviceSession session, const WCHAR* puid)
{
    return ToPortable(session, &NWPD_PLADelete, puid);
}

DeviceResult NDevice_PLARename(DeviceSession session, const WCHAR* puid, const WCHAR* name)
{
    return ToPortable(session, &NWPD_PLARename, puid, name);
}

DeviceResult NDevice_PLAGetName(DeviceSession session, const WCHAR* puid, WCHAR* name)
{
    return ToPortable(session, &NWPD_PLAGetName, puid, name);
}

DeviceResult NDevice_PLAEnumBegin(DeviceSession session, std::int32_t mask, void** enumeration)
{
    return ToPortable(session, &NWPD_PLAEnumBegin, mask, enumeration);
}

DeviceResult NDevice_PLAEnumNext(DeviceSession session, void* enumeration, WCHAR* puid, WCHAR* name,
                                 std::int32_t* type)
{
    return ToPortable(session, &NWPD_PLAEnumNext, enumeration, puid, name, type);
}

DeviceResult NDevice_PLAEnumEnd(DeviceSession session, void* enumeration)
{
    return ToPortable(session, &NWPD_PLAEnumEnd, enumeration);
}

DeviceResult NDevice_PLAGetItemCount(DeviceSession session, const WCHAR* puid, std::int32_t* count)
{
    return ToPortable(session, &NWPD_PLAGetItemCount, puid, count);
}

DeviceResult NDevice_PLAGetItemAt(DeviceSession session, const WCHAR* puid, std::int32_t index,
                                  WCHAR* item)
{
    return ToPortable(session, &NWPD_PLAGetItemAt, puid, index, item);
}

DeviceResult NDevice_PLAReplaceItems(DeviceSession session, const WCHAR* puid,
                                     const WCHAR* const* items, std::int32_t count)
{
    return ToPortable(session, &NWPD_PLAReplaceItems, puid, items, count);
}

DeviceResult NDevice_PLASetPlugin(DeviceSession session, const WCHAR* plugin, std::int32_t ignored)
{
    return ToPortable(session, &NWPD_PLASetPlugin, plugin, ignored);
}

DeviceResult NDevice_PLAGetAttribute(DeviceSession session, const WCHAR* puid,
                                     std::int32_t attribute, std::int32_t* value)
{
    return ToPortable(session, &NWPD_PLAGetAttribute, puid, attribute, value);
}
