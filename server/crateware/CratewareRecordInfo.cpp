/*
 * Registers the library's record descriptors once per process and looks up the record information
 * for a GUID.
 */
#include "server/crateware/CratewareRecordInfo.h"

#include "lib/albumsync/CratewareLib.h"

#include <mutex>

void RegisterCratewareRecords()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       platform::com::RegisterRecordLibrary(
                           {LIBID_CratewareLib, 1, 0, CratewareRecordDescriptors()});
                   });
}

IRecordInfo* CratewareRecordInfo(const GUID& recordGuid)
{
    // Registering here lets a caller ask for a record before any class object was handed out.
    RegisterCratewareRecords();
    IRecordInfo* info = nullptr;
    platform::com::GetRecordInfoFromGuids(LIBID_CratewareLib, 1, 0, 0, recordGuid, &info);
    return info;
}
