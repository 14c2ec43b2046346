// The engine's server exports and registration.

#include "outside/Sablecode/Pictures.h"
#include "outside/Sablecode/Transcoder.h"
#include "platform/base/export.h"
#include "platform/com/registration.h"
#include "platform/com/server.h"
#include "platform/logging/export_guard.h"
#include "platform/module/library.h"

namespace
{
constexpr GUID APPID_Sablecode = MakeGuid(0x5AB1C0DE, 0x0200, 0x4C0D, 0x9E00, 0x5AB1EC0DE200);
constexpr GUID LIBID_Sablecode = MakeGuid(0x5AB1C0DE, 0x0201, 0x4C0D, 0x9E00, 0x5AB1EC0DE201);

using namespace sablecode;

// The one list of creatable classes: DllGetClassObject searches it and registration writes it out,
// so a class left out here can be neither created nor registered. "Both" is the COM threading
// model that lets a single-threaded or multithreaded apartment create the object directly, without
// a proxy, so these classes must bear calls from several threads.
constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CTranscoderFactory>(CLSID_SablecodeTranscoderFactory,
                                               u"Sablecode.TranscoderFactory",
                                               u"Sablecode transcoder factory", u"Both"),
    platform::com::ClassOf<CProfileFactory>(CLSID_SablecodeProfileFactory,
                                            u"Sablecode.ProfileFactory",
                                            u"Sablecode profile factory", u"Both"),
    platform::com::ClassOf<CPictureCodec>(CLSID_SablecodePictureCodec, u"Sablecode.PictureCodec",
                                          u"Sablecode picture codec", u"Both"),
    platform::com::ClassOf<CPictureOperations>(CLSID_SablecodePictureOperations,
                                               u"Sablecode.PictureOperations",
                                               u"Sablecode picture operations", u"Both"),
};

// These go into registration alone; creating an object looks at the class table and not at this
// one.
constexpr platform::com::InterfaceEntry kInterfaces[] = {
    {ITranscoderFactory::iid, u"ITranscoderFactory"},
    {IProfileFactory::iid, u"IProfileFactory"},
    {IPictureCodec::iid, u"IPictureCodec"},
    {IPictureOperations::iid, u"IPictureOperations"},
};

// Registering and unregistering both start from this value, so what one enters the other names
// again. The 1 and 0 agree with the "1.0" in the library's title; change them together.
platform::com::ServerRegistration Registration()
{
    return {u"Sablecode", APPID_Sablecode, LIBID_Sablecode, 1, 0, u"Sablecode 1.0 Type Library",
            kInterfaces,  kClasses};
}
} // namespace

// The server's four exports, as every in-process server has them; no
// exception leaves one.
using platform::logging::GuardExport;

CORVANA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv)
{
    return GuardExport(
        "DllGetClassObject", E_UNEXPECTED,
        [&] { return platform::com::GetClassObject(Registration().classes, clsid, iid, ppv); });
}

CORVANA_EXPORT HRESULT DllCanUnloadNow()
{
    // S_FALSE is the fallback because it tells COM that the server is still in use, which keeps it
    // loaded.
    return GuardExport("DllCanUnloadNow", S_FALSE, [] { return platform::com::CanUnloadNow(); });
}

CORVANA_EXPORT HRESULT DllRegisterServer()
{
    return GuardExport("DllRegisterServer", E_UNEXPECTED,
                       []
                       {
                           // The address of a function in this module leads to the server's own
                           // file; without it the path could be that of the host program.
                           return platform::com::RegisterServer(
                               Registration(), platform::module::GetModuleFileNameOf(
                                                   reinterpret_cast<void*>(&DllRegisterServer)));
                       });
}

CORVANA_EXPORT HRESULT DllUnregisterServer()
{
    return GuardExport("DllUnregisterServer", E_UNEXPECTED,
                       [] { return platform::com::UnregisterServer(Registration()); });
}
