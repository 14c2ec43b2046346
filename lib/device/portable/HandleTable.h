#pragma once

// The library's handles: the instance (which is also its content and
// current-device handle), its two playlist managers, scans, streams,
// playlist enumerations and thread-adapter sessions, each kind in a table
// of its own (lib/device/DeviceHandles.h). A handle is never handed out
// twice; a destroyed or foreign one finds nothing. An object found through
// its handle lives on while the caller holds it, so a Destroy on another
// thread never frees it under a running call.

#include "lib/device/DeviceHandles.h"

namespace Portawrap
{
class CWPDManager;
struct NameManagerHolder;
class AttributeManagerHolder;
struct WpdScan;
struct WpdStream;
struct PlaylistEnumeration;
struct WpdSession;

template <class Object, unsigned Kind>
DeviceHandles::Table<Object>& Handles()
{
    return DeviceHandles::Handles<Object, DeviceHandles::Library::Portawrap, Kind>();
}

inline DeviceHandles::Table<CWPDManager>& Instances()
{
    return Handles<CWPDManager, 1>();
}
inline DeviceHandles::Table<NameManagerHolder>& NameManagers()
{
    return Handles<NameManagerHolder, 2>();
}
inline DeviceHandles::Table<AttributeManagerHolder>& AttributeManagers()
{
    return Handles<AttributeManagerHolder, 3>();
}
inline DeviceHandles::Table<WpdScan>& Scans()
{
    return Handles<WpdScan, 4>();
}
inline DeviceHandles::Table<WpdStream>& Streams()
{
    return Handles<WpdStream, 5>();
}
inline DeviceHandles::Table<PlaylistEnumeration>& PlaylistEnumerations()
{
    return Handles<PlaylistEnumeration, 6>();
}
inline DeviceHandles::Table<WpdSession>& Sessions()
{
    return Handles<WpdSession, 7>();
}
} // namespace Portawrap
