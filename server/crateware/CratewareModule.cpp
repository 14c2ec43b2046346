// The exports of the Crateware COM server.

#include "lib/albumsync/CratewareLib.h"
#include "platform/com/server_exports.h"
#include "server/crateware/CratewareClasses.h"
#include "server/crateware/CratewareRecordInfo.h"

namespace
{
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {ICratewareAccess::iid, u"ICratewareAccess"},
    {IMMManagement::iid, u"IMMManagement"},
    {IAlbumFile::iid, u"IAlbumFile"},
    {IAlbum::iid, u"IAlbum"},
};

platform::com::ServerRegistration Registration()
{
    return {u"Crateware", APPID_Crateware,   LIBID_CratewareLib, 1, 0, u"Crateware Type Library",
            kInterfaces,  CratewareClasses()};
}
} // namespace

// The album records' type information is registered before the first object.
CORVANA_COM_SERVER_EXPORTS_PREPARED(Registration(), RegisterCratewareRecords)
