/*
 * Turns flat NMass_ calls on opaque handles into calls on CMassDevice and CFileSys objects. A
 * typical call passes through GuardExport, which supplies a fixed fallback result if an exception
 * is thrown, then through OnDevice or OnFileSys, which resolve the handle, and last through a
 * lambda that checks arguments and calls the object. Devices, file systems, streams and scans sit
 * in four separate handle tables, which are the state these functions share. Stream and scan calls
 * need a live file-system handle as well as their own, so the file-system handle is created first
 * and destroyed last.
 */
#include "lib/device/massstorage/Bulkvault.h"

#include "lib/device/massstorage/FileSys.h"
#include "lib/device/massstorage/Handles.h"
#include "lib/device/massstorage/MassDevice.h"
#include "lib/device/massstorage/TransferSpeed.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <unistd.h>

using namespace Bulkvault;
using platform::logging::GuardExport;

namespace Bulkvault
{
// Closes the descriptor when the last shared_ptr to the stream goes. Normally that follows
// NMass_StreamDestory taking the stream out of its table, so no export calls close itself.
CStream::~CStream()
{
    // Zero is a valid descriptor, so only negative values count as "nothing open".
    // NMass_StreamCreate uses the same test.
    if (fd >= 0)
    {
        close(fd);
    }
}
} // namespace Bulkvault

namespace
{
// The failure of an export that stopped on an exception.
constexpr DeviceResult kFailed = DA_E_FAILED;

// Runs `act(device)` on the instance behind the handle; `missing` for a
// stale or foreign handle.
template <class Act>
[[nodiscard]] DeviceResult OnDevice(void* instance, DeviceResult missing, Act&& act)
{
    // The local shared_ptr holds a reference for the whole of act. If another thread destroys the
    // handle meanwhile, the device still lives until this call returns.
    const std::shared_ptr<CMassDevice> device = MassDevices().Find(instance);
    return device ? act(*device) : missing;
}

// The same for a file-system object; 0x7007 for a stale or foreign one.
template <class Act>
[[nodiscard]] DeviceResult OnFileSys(void* fs, Act&& act)
{
    // As with devices, the reference is held while act runs. Only the file-system handle is
    // checked here; stream and scan handles have tables of their own, and the lambdas look them
    // up.
    const std::shared_ptr<CFileSys> fileSys = FileSystems().Find(fs);
    return fileSys ? act(*fileSys) : DA_E_INVALIDARG;
}

// The open stream behind the handle, or -1.
int DescriptorOf(HANDLE stream)
{
    // An unknown stream is not refused here. The -1 travels on into CFileSys::Read, Write or Seek,
    // so the code the caller gets for a bad stream handle is decided there.
    const std::shared_ptr<CStream> open = Streams().Find(stream);
    return open ? open->fd : -1;
}
} // namespace

// Creates a device object and returns the table's handle for it, not something to cast to
// CMassDevice. The handle stays usable until it is passed to NMass_Destroy.
void* NMass_Create()
{
    // Construction and table insertion both run inside the guard, so an exception from either
    // becomes a null handle. The cast makes the fallback a void*; a bare nullptr would have the
    // type std::nullptr_t.
    return GuardExport("NMass_Create", static_cast<void*>(nullptr),
                       [] { return MassDevices().Add(std::make_shared<CMassDevice>()); });
}

// Takes the device out of the table, which makes later lookups of the handle fail. The object
// itself goes when its last reference does, possibly at the end of a call still running on another
// thread.
void NMass_Destroy(void* instance)
{
    GuardExport("NMass_Destroy", [&] { MassDevices().Take(instance); });
}

// Passes the callback and its userData on to the device as a pair; userData is not inspected and
// may be null as far as this function is concerned.
DeviceResult NMass_SetCallback(void* instance, DeviceCallback callback, void* userData)
{
    return GuardExport("NMass_SetCallback", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_INVALIDARG,
                                           [&](CMassDevice& device) {
                                               // A null callback is an error, not a way to
                                               // unregister the current one.
                                               return callback
                                                          ? device.SetCallback(callback, userData)
                                                          : DA_E_INVALIDARG;
                                           });
                       });
}

// The result code and the count travel separately: the count goes through the pointer, and DA_S_OK
// says only that it was written. The unnamed second argument has no effect.
DeviceResult NMass_GetNum(void* instance, std::int32_t, std::int32_t* count)
{
    return GuardExport("NMass_GetNum", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_INVALIDARG,
                                           [&](CMassDevice& device)
                                           {
                                               // This runs after the handle lookup, but both
                                               // failures give DA_E_INVALIDARG, so the caller
                                               // cannot tell a stale handle from a null count.
                                               if (!count)
                                               {
                                                   return DA_E_INVALIDARG;
                                               }
                                               *count = device.GetNum();
                                               return DA_S_OK;
                                           });
                       });
}

// Only out is checked here. The index goes on as given, negative values included, and the range
// check belongs to CMassDevice::GetDeviceByIndex, whose result is returned unchanged.
DeviceResult NMass_GetDeviceByIndex(void* instance, std::int32_t index, DeviceInfo* out)
{
    return GuardExport("NMass_GetDeviceByIndex", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_INVALIDARG,
                                           [&](CMassDevice& device) {
                                               return out ? device.GetDeviceByIndex(index, out)
                                                          : DA_E_INVALIDARG;
                                           });
                       });
}

// Selects nothing: the device id and flags are unnamed, and the lambda leaves the device alone.
// The result therefore tells only whether the handle is live, and later calls do not depend on
// this one.
DeviceResult NMass_SetCurrent(void* instance, const WCHAR*, std::int32_t)
{
    return GuardExport(
        "NMass_SetCurrent", kFailed,
        [&] { return OnDevice(instance, DA_E_INVALIDARG, [](CMassDevice&) { return DA_S_OK; }); });
}

// Follows the pattern of NMass_GetNum, with the drive root passed to the device unchecked. Only a
// null count is refused here, and *count is left unwritten in that case.
DeviceResult NMass_GetNumOfDrive(void* instance, const WCHAR* root, std::int32_t* count)
{
    return GuardExport("NMass_GetNumOfDrive", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_INVALIDARG,
                                           [&](CMassDevice& device)
                                           {
                                               if (!count)
                                               {
                                                   return DA_E_INVALIDARG;
                                               }
                                               *count = device.GetNumOfDrive(root);
                                               return DA_S_OK;
                                           });
                       });
}

// The root alone picks the drive. The index and flags are unnamed, so calls that differ only in
// those arguments ask the device the same question.
DeviceResult NMass_GetDriveByIndex(void* instance, const WCHAR* root, std::int32_t, DriveInfo* out,
                                   std::int32_t)
{
    return GuardExport("NMass_GetDriveByIndex", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_INVALIDARG,
                                           [&](CMassDevice& device) {
                                               return out ? device.GetDriveByIndex(root, out)
                                                          : DA_E_INVALIDARG;
                                           });
                       });
}

// Reports a bad handle and a null root alike as DA_E_HANDLE, where the query functions above use
// DA_E_INVALIDARG. Keep that difference, since callers may compare codes. The device id is not
// used, and the two byte counters are passed on without a check here.
DeviceResult NMass_GetDriveFreeSpace(void* instance, const WCHAR*, const WCHAR* root,
                                     std::int64_t* freeBytes, std::int64_t* totalBytes)
{
    return GuardExport("NMass_GetDriveFreeSpace", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_HANDLE,
                                           [&](CMassDevice& device) {
                                               return root ? device.GetDriveFreeSpace(
                                                                 root, freeBytes, totalBytes)
                                                           : DA_E_HANDLE;
                                           });
                       });
}

// The result is a yes/no number, not a status: 1 for ready, 0 for not ready, and DA_E_HANDLE for a
// stale handle.
DeviceResult NMass_IsReady(void* instance, const WCHAR* root)
{
    // The fallback is 0 rather than kFailed, so an exception during the check reads as "not
    // ready".
    return GuardExport("NMass_IsReady", DeviceResult{0},
                       [&]
                       {
                           return OnDevice(instance, DA_E_HANDLE,
                                           [&](CMassDevice& device)
                                           { return device.IsReady(root) ? 1 : 0; });
                       });
}

// Finds the drive by its root only; the device id and flags are ignored. A null root is answered
// with DA_E_HANDLE before the device is asked, and otherwise the device's own result is returned.
DeviceResult NMass_EjectDrive(void* instance, const WCHAR*, const WCHAR* root, std::int32_t)
{
    return GuardExport("NMass_EjectDrive", kFailed,
                       [&]
                       {
                           return OnDevice(instance, DA_E_HANDLE,
                                           [&](CMassDevice& device) {
                                               return root ? device.EjectDrive(root) : DA_E_HANDLE;
                                           });
                       });
}

// The file-system counterpart of NMass_Create, with its own table. A handle from here is looked up
// only by functions that take fs, and it needs no device instance.
void* NMass_CreateFileSysHandle()
{
    return GuardExport("NMass_CreateFileSysHandle", static_cast<void*>(nullptr),
                       [] { return FileSystems().Add(std::make_shared<CFileSys>()); });
}

// Removes only the file-system object; streams and scans stay in their tables. NMass_StreamDestory
// and NMass_EndScan refuse to work without a live fs handle, so end streams and scans before
// destroying the last one.
void NMass_DestroyFileSysHandle(void* fs)
{
    GuardExport("NMass_DestroyFileSysHandle", [&] { FileSystems().Take(fs); });
}

// Checks the two pointers only. An empty parent or name is not null, so it reaches
// CFileSys::CreateFolder, which decides the outcome.
DeviceResult NMass_CreateFolder(void* fs, const WCHAR* parent, const WCHAR* name)
{
    return GuardExport("NMass_CreateFolder", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys) {
                                                return parent && name
                                                           ? fileSys.CreateFolder(parent, name)
                                                           : DA_E_INVALIDARG;
                                            });
                       });
}

// Null arguments are stopped here, before CFileSys sees them; whether the path exists or the new
// name is acceptable is left to RenameFolder and comes back as its result.
DeviceResult NMass_RenameFolder(void* fs, const WCHAR* path, const WCHAR* newName)
{
    return GuardExport("NMass_RenameFolder", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys) {
                                                return path && newName
                                                           ? fileSys.RenameFolder(path, newName)
                                                           : DA_E_INVALIDARG;
                                            });
                       });
}

// Whether a folder with contents can be deleted is not decided here; the result of
// CFileSys::DeleteFolder is passed through.
DeviceResult NMass_DeleteFolder(void* fs, const WCHAR* path)
{
    return GuardExport("NMass_DeleteFolder", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs, [&](CFileSys& fileSys)
                               { return path ? fileSys.DeleteFolder(path) : DA_E_INVALIDARG; });
                       });
}

// Returns a status and no handle. To write to the file, the caller opens it separately with
// NMass_StreamCreate.
DeviceResult NMass_CreateFile(void* fs, const WCHAR* parent, const WCHAR* name)
{
    return GuardExport("NMass_CreateFile", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys) {
                                                return parent && name
                                                           ? fileSys.CreateFile(parent, name)
                                                           : DA_E_INVALIDARG;
                                            });
                       });
}

DeviceResult NMass_RenameFile(void* fs, const WCHAR* path, const WCHAR* newName)
{
    return GuardExport("NMass_RenameFile", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys) {
                                                return path && newName
                                                           ? fileSys.RenameFile(path, newName)
                                                           : DA_E_INVALIDARG;
                                            });
                       });
}

// Unlike the other file operations here, this one logs its outcome, for success and failure alike.
DeviceResult NMass_DeleteFile(void* fs, const WCHAR* path)
{
    return GuardExport("NMass_DeleteFile", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs,
                               [&](CFileSys& fileSys)
                               {
                                   if (!path)
                                   {
                                       return DA_E_INVALIDARG;
                                   }
                                   // The result is kept in a local so that the logged value and
                                   // the returned one are the same. Calls refused for a null path
                                   // or a bad handle return earlier and leave no log line.
                                   const DeviceResult result = fileSys.DeleteFile(path);
                                   DA_WriteLog(0, u"NMass_DeleteFile: lRes = %d", result);
                                   return result;
                               });
                       });
}

// Nothing but the fs handle is tested here. Both paths and the direction go to CFileSys::CopyFile
// as given, and its result comes back unchanged.
DeviceResult NMass_CopyFile(void* fs, const WCHAR* source, const WCHAR* target,
                            std::int32_t direction)
{
    return GuardExport("NMass_CopyFile", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs, [&](CFileSys& fileSys)
                               { return fileSys.CopyFile(source, target, direction, nullptr); });
                       });
}

// Opens the path and wraps the descriptor in a CStream that owns it, then hands out a table
// handle. Callers never see the descriptor itself; NMass_Read, NMass_Write and NMass_Seek get it
// back through DescriptorOf.
DeviceResult NMass_StreamCreate(void* fs, const WCHAR* path, std::int32_t access,
                                std::int32_t creation, HANDLE* stream)
{
    return GuardExport("NMass_StreamCreate", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs,
                               [&](CFileSys& fileSys)
                               {
                                   // Must come before the open: stream is dereferenced below on
                                   // success and failure alike. On this return *stream is not
                                   // written.
                                   if (!path || !stream)
                                   {
                                       return DA_E_INVALIDARG;
                                   }
                                   // A descriptor of 7, for example, becomes a CStream in the
                                   // table and *stream gets its handle. A result of -1 creates no
                                   // CStream, and *stream is null for a moment.
                                   const int fd = fileSys.OpenStream(path, access, creation);
                                   *stream = fd < 0 ? nullptr
                                                    : Streams().Add(std::make_shared<CStream>(fd));
                                   // One test covers both a failed open and a null handle from the
                                   // table. Null is then replaced, so callers that compare with
                                   // INVALID_HANDLE_VALUE see the failure too.
                                   if (!*stream)
                                   {
                                       *stream = INVALID_HANDLE_VALUE;
                                       return DA_E_HANDLE;
                                   }
                                   return DA_S_OK;
                               });
                       });
}

// Taking the stream from the table drops the table's reference, and ~CStream closes the descriptor
// once no other is left. DA_E_INVALIDARG means that the fs handle or the stream was not found. The
// fs handle is not matched against the one that opened the stream.
DeviceResult NMass_StreamDestory(void* fs, HANDLE stream)
{
    return GuardExport("NMass_StreamDestory", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs, [&](CFileSys&)
                               { return Streams().Take(stream) ? DA_S_OK : DA_E_INVALIDARG; });
                       });
}

// The stream handle is turned into a descriptor on each call, so no descriptor is cached between
// reads. The buffer, size and count are passed on unchecked, and CFileSys::Read sets the result.
DeviceResult NMass_Read(void* fs, HANDLE stream, void* buffer, std::int32_t size,
                        std::int32_t* count)
{
    return GuardExport("NMass_Read", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs, [&](CFileSys& fileSys)
                               { return fileSys.Read(DescriptorOf(stream), buffer, size, count); });
                       });
}

// Mirrors NMass_Read: same lookup, same -1 for an unknown stream, with the data flowing the other
// way.
DeviceResult NMass_Write(void* fs, HANDLE stream, const void* buffer, std::int32_t size,
                         std::int32_t* count)
{
    return GuardExport(
        "NMass_Write", kFailed,
        [&]
        {
            return OnFileSys(fs, [&](CFileSys& fileSys)
                             { return fileSys.Write(DescriptorOf(stream), buffer, size, count); });
        });
}

// The two offset parts are handed over separately and are not joined here, so any rule about
// combining them or about their signs belongs in CFileSys::Seek.
DeviceResult NMass_Seek(void* fs, HANDLE stream, LONG low, LONG high, std::int32_t origin,
                        std::int64_t* position)
{
    return GuardExport("NMass_Seek", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys) {
                                                return fileSys.Seek(DescriptorOf(stream), low, high,
                                                                    origin, position);
                                            });
                       });
}

// Begins a listing that the caller continues with NMass_ScanNext and must finish with
// NMass_EndScan, which takes the scan out of its table.
DeviceResult NMass_StartScan(void* fs, const WCHAR* folder, std::int32_t option,
                             std::int32_t scanType, void** scan)
{
    return GuardExport("NMass_StartScan", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys)
                                            {
                                                if (!folder || !scan)
                                                {
                                                    return DA_E_INVALIDARG;
                                                }
                                                // The scan is held locally until the table has it. A
                                                // null result means that the folder could not be
                                                // scanned, and then nothing is added.
                                                std::shared_ptr<CScan> made =
                                                    fileSys.StartScan(folder, option, scanType);
                                                *scan =
                                                    made ? Scans().Add(std::move(made)) : nullptr;
                                                // Here *scan has been written either way: a handle
                                                // with DA_S_OK, or null with DA_E_HANDLE. Note that
                                                // failure is null, not INVALID_HANDLE_VALUE as for
                                                // streams.
                                                return *scan ? DA_S_OK : DA_E_HANDLE;
                                            });
                       });
}

// The shared_ptr returned by Find is a temporary that lasts until the full expression ends, so the
// raw pointer from get() stays valid throughout ScanNext. Splitting the expression would need a
// named shared_ptr. An unknown scan handle arrives as a null pointer.
DeviceResult NMass_ScanNext(void* fs, void* scan, DeviceFileInfo* out)
{
    return GuardExport("NMass_ScanNext", kFailed,
                       [&]
                       {
                           return OnFileSys(
                               fs, [&](CFileSys& fileSys)
                               { return fileSys.ScanNext(Scans().Find(scan).get(), out); });
                       });
}

// Take removes the scan first, so a later lookup fails even if EndScan reports an error. The
// temporary keeps the object alive until EndScan has returned.
DeviceResult NMass_EndScan(void* fs, void* scan)
{
    return GuardExport("NMass_EndScan", kFailed,
                       [&]
                       {
                           return OnFileSys(fs, [&](CFileSys& fileSys)
                                            { return fileSys.EndScan(Scans().Take(scan).get()); });
                       });
}

// A single lookup that needs no scan. The id is passed as the first argument of
// CFileSys::GetFileInfo, and both pointers are checked beforehand.
DeviceResult NMass_GetFileById(void* fs, const WCHAR* id, DeviceFileInfo* out)
{
    return GuardExport("NMass_GetFileById", kFailed,
                       [&]
                       {
                           return OnFileSys(fs,
                                            [&](CFileSys& fileSys) {
                                                return id && out
                                                           ? fileSys.GetFileInfo(id, out, FALSE)
                                                           : DA_E_INVALIDARG;
                                            });
                       });
}

// Takes scanType before option, the reverse of NMass_StartScan. Both are std::int32_t, so the
// compiler will not notice a swap.
DeviceResult NMass_SearchObject(void* fs, const WCHAR* folder, const WCHAR* name,
                                std::int32_t scanType, std::int32_t option, DeviceFileInfo* out)
{
    return GuardExport(
        "NMass_SearchObject", kFailed,
        [&]
        {
            return OnFileSys(fs, [&](CFileSys& fileSys)
                             { return fileSys.SearchObject(folder, name, scanType, option, out); });
        });
}

// Translates a bool into a status: DA_E_BUSY while busy, DA_S_OK when idle. A bad handle or an
// exception gives other codes, so "not DA_S_OK" does not by itself mean busy.
DeviceResult NMass_IsBusy(void* fs)
{
    return GuardExport("NMass_IsBusy", kFailed,
                       [&]
                       {
                           return OnFileSys(fs, [](CFileSys& fileSys)
                                            { return fileSys.IsBusy() ? DA_E_BUSY : DA_S_OK; });
                       });
}

// Needs no handle, because the figures come from the single CTransferSpeed instance rather than
// from one file system. An exception yields 0, which callers cannot tell from a measured speed of
// 0.
ULONG NMass_GetSpeed(std::int32_t direction)
{
    return GuardExport("NMass_GetSpeed", ULONG{0},
                       [&] { return CTransferSpeed::Instance().Speed(direction); });
}
