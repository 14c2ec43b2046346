// A small in-process server for the tests of registration and creation:
// one class, "ComTest.Thing", with the interface IThing.

#include "platform/com/tests/test_server.h"

#include "platform/base/export.h"
#include "platform/com/registration.h"
#include "platform/module/library.h"

namespace
{
class CThing : public platform::com::ObjectRoot, public IThing
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IThing>;
    LONG Answer() override { return 42; }
};

constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CThing>(CLSID_Thing, u"ComTest.Thing", u"Thing Class", u"Both"),
};
constexpr platform::com::InterfaceEntry kInterfaces[] = {{IThing::iid, u"IThing"}};
constexpr platform::com::ServerRegistration kServer{
    u"ComTest",  APPID_ComTest, LIBID_ComTest, 1, 0, u"ComTest 1.0 Type Library",
    kInterfaces, kClasses};
} // namespace

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return platform::com::GetClassObject(kClasses, clsid, iid, ppv);
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    return platform::com::CanUnloadNow();
}

CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return platform::com::RegisterServer(kServer, platform::module::GetModuleFileNameOf(
                                                      reinterpret_cast<void*>(&DllRegisterServer)));
}

CORVANA_EXPORT HRESULT DllUnregisterServer()
{
    return platform::com::UnregisterServer(kServer);
}
