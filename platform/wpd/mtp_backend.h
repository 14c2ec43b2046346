#pragma once

// Portable devices over libmtp, the backend of a real machine.
//
// Every request to a device takes that device's lock, since MTP runs one
// transaction at a time. Devices are opened uncached, so opening one never
// lists its storages; a folder is listed on its own when asked
// (LIBMTP_Get_Files_And_Folders), and that listing brings every child's
// properties along in one request where the device has GetObjectPropList
// (libmtp decides). Object data is read through a temporary file filled by
// one GetObject, and written from one that is sent on Commit.
//
// Persistent unique ids are the phone's own 128-bit persistent identifiers,
// which libmtp cannot read (it reads no property wider than 64 bits): they
// are read with transactions of our own on the phone's MTP interface
// (mtp_persistent_ids.h), so an object keeps its id when it is renamed or
// moved. A phone that refuses them has ids derived from storage and path
// (object_ids.h), which is logged; ids of that form are still resolved.
//
// Device ids are the portable-device interface paths that the device tree
// gives the phone's MTP interface (platform/device), matched by vendor,
// product and bus; a phone the tree does not show gets one built from those
// numbers and its device number.
//
// Events come from libmtp's asynchronous event reads on a thread per open
// device: added and removed objects, with what the backend knows of them.

#include "platform/wpd/device.h"

#include <memory>

namespace platform::wpd
{
std::shared_ptr<IBackend> MakeMtpBackend();
} // namespace platform::wpd
