#pragma once

// The library's handles: instances, file-system objects, thread-adapter
// sessions, scans and streams, each kind in a table of its own
// (lib/device/DeviceHandles.h). A handle is never handed out twice; a
// destroyed or foreign one finds nothing. An object found through its
// handle lives on while the caller holds it, so a Destroy on another
// thread never frees it under a running call.

#include "lib/device/DeviceHandles.h"

namespace Bulkvault
{
class CMassDevice;
class CFileSys;
struct CScan;
struct TransferSession;

// An open stream: its file descriptor, closed when the stream goes.
struct CStream
{
    explicit CStream(int descriptor) : fd(descriptor) {}
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    int fd;
};

template <class Object, unsigned Kind>
DeviceHandles::Table<Object>& Handles()
{
    return DeviceHandles::Handles<Object, DeviceHandles::Library::Bulkvault, Kind>();
}

inline DeviceHandles::Table<CMassDevice>& MassDevices()
{
    return Handles<CMassDevice, 1>();
}
inline DeviceHandles::Table<CFileSys>& FileSystems()
{
    return Handles<CFileSys, 2>();
}
inline DeviceHandles::Table<TransferSession>& TransferSessions()
{
    return Handles<TransferSession, 3>();
}
inline DeviceHandles::Table<CScan>& Scans()
{
    return Handles<CScan, 4>();
}
inline DeviceHandles::Table<CStream>& Streams()
{
    return Handles<CStream, 5>();
}
} // namespace Bulkvault
