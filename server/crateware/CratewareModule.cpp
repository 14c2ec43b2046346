// The exports of the Crateware COM server.

#include "lib/albumsync/CratewareLib.h"
#include "platform/base/export.h"
#include "platform/com/registration.h"
#include "platform/module/library.h"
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

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    RegisterCratewareRecords();
    return platform::com::GetClassObject(CratewareClasses(), rclsid, riid, ppv);
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    return platform::com::CanUnloadNow();
}

CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return platform::com::RegisterServer(
        Registration(),
        platform::module::GetModuleFileNameOf(reinterpret_cast<void*>(&DllRegisterServer)));
}

CORVANA_EXPORT HRESULT DllUnregisterServer()
{
    return platform::com::UnregisterServer(Registration());
}
