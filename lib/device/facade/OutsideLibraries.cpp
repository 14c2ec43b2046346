/*
 * Three outside libraries are loaded once for the whole process and shared through one counted
 * table of function pointers. AcquireOutside loads them when the count leaves 0. For each library
 * a Binder writes the looked-up entries straight into the shared table, and Keep then either
 * records the module or wipes that part of the table. ReleaseOutside undoes it all when the count
 * returns to 0. One mutex covers the count, the loading and the freeing, so each acquire needs
 * exactly one matching release.
 */
#include "lib/device/facade/OutsideLibraries.h"

#include "outside/Gearbox/Gearbox.h"
#include "platform/base/text.h"
#include "platform/module/library.h"

#include <mutex>

namespace Portprobe
{
namespace
{
struct Binding
{
    std::mutex lock;
    int references = 0;
    HMODULE modules[3] = {};
    OutsideApis apis;
};

Binding& TheBinding()
{
    static Binding binding;
    return binding;
}

// Binds every entry, or none: a library that lacks one of its required
// entries is given back and its table stays empty.
class Binder
{
public:
    explicit Binder(HMODULE module) : m_module(module) {}

    template <typename Function>
    Binder& Required(Function& slot, const char* name)
    {
        slot = m_module ? platform::module::GetProc<Function>(m_module, name) : nullptr;
        // Once false this stays false, even if later names are found; the chain still looks up the
        // rest.
        m_complete = m_complete && slot;
        return *this;
    }
    template <typename Function>
    Binder& Optional(Function& slot, const char* name)
    {
        // Leaves m_complete alone, so a library without this entry is still kept and callers must
        // test the pointer itself.
        slot = m_module ? platform::module::GetProc<Function>(m_module, name) : nullptr;
        return *this;
    }
    bool Complete() const { return m_module && m_complete; }

private:
    HMODULE m_module;
    bool m_complete = true;
};

// By name: from the program folder (then beside the executable, where a
// test's own program folder holds none of them).
HMODULE Load(const char16_t* file)
{
    return platform::module::LoadLibrary(std::u16string_view(file));
}

// Keeps the library when its entries are all there; else frees it and
// empties the table.
template <typename Api>
void Keep(Binding& binding, int slot, HMODULE module, const Binder& binder, Api& api,
          const char16_t* missingApiLog)
{
    if (binder.Complete())
    {
        binding.modules[slot] = module;
        return;
    }
    // A module that never loaded was already logged by LoadAll, so each failure gives one message.
    if (module)
    {
        DA_WriteLog(0, missingApiLog);
        platform::module::FreeLibrary(module);
    }
    // Entries found before the missing one would point into the freed library. If only
    // SetWENKEvent is missing, the two Firmstub pointers already bound are cleared here.
    api = Api{};
}

void LoadAll(Binding& binding)
{
    OutsideApis& apis = binding.apis;

    HMODULE plugmate = Load(u"Plugmate.dll");
    PlugmateApi& p = apis.plugmate;
    Binder plugmateBinder(plugmate);
    plugmateBinder.Required(p.Create, "NPlugmate_Create")
        .Required(p.Destroy, "NPlugmate_Destroy")
        .Required(p.GetNum, "NPlugmate_GetNum")
        .Required(p.GetDeviceByIndex, "NPlugmate_GetDeviceByIndex")
        .Required(p.SwitchMode, "NPlugmate_SwitchMode")
        .Required(p.UpdateDeviceInfo, "NPlugmate_UpdateDeviceInfo");
    if (!plugmate)
    {
        DA_WriteLog(0, u"Couldn't load Plugmate DLL");
    }
    Keep(binding, 0, plugmate, plugmateBinder, p, u"Couldn't load all API of Plugmate");

    HMODULE firmstub = Load(u"Firmstub.dll");
    FirmstubApi& f = apis.firmstub;
    Binder firmstubBinder(firmstub);
    firmstubBinder.Required(f.CheckUpdateRequest, "Firmstub_CheckUpdateRequest")
        .Required(f.CheckUpgradeAvailability, "Firmstub_CheckUpgradeAvailability")
        .Required(f.SetWENKEvent, "Firmstub_SetWENKEvent");
    if (!firmstub)
    {
        DA_WriteLog(0, u"Couldn't load Firmstub DLL");
    }
    Keep(binding, 1, firmstub, firmstubBinder, f, u"Couldn't load all API of Firmstub");

    HMODULE dialbridge = Load(u"Dialbridge.dll");
    PhoneApi& n = apis.phone;
    Binder phoneBinder(dialbridge);
    phoneBinder.Required(n.Initialize, "NPhone_Initialize")
        .Required(n.Uninitialize, "NPhone_Uninitialize")
        .Required(n.GetConnectionNum, "NPhone_GetConnectionNum")
        .Required(n.GetConnection, "NPhone_GetConnection")
        .Required(n.GetConnectionByID, "NPhone_GetConnectionByID")
        .Required(n.SwitchMode, "NPhone_SwitchMode")
        .Required(n.GetProperty, "NPhone_GetProperty")
        .Required(n.SwitchModeSync, "NPhone_SwitchMode_Sync")
        .Optional(n.RefreshConnections, "NPhone_RefreshConnections");
    if (!dialbridge)
    {
        DA_WriteLog(0, u"Couldn't load Dialbridge DLL");
    }
    Keep(binding, 2, dialbridge, phoneBinder, n, u"Couldn't load all API of KZRSDK");
}
} // namespace

const OutsideApis& AcquireOutside()
{
    Binding& binding = TheBinding();
    std::lock_guard guard(binding.lock);
    // Loading under the lock makes a second caller wait for a filled table. The count rises even
    // when a library is missing, so loading is tried again only after it has dropped to 0.
    if (binding.references++ == 0)
    {
        LoadAll(binding);
    }
    return binding.apis;
}

void ReleaseOutside()
{
    Binding& binding = TheBinding();
    std::lock_guard guard(binding.lock);
    // A release at 0 is ignored rather than counted below zero; 2 becomes 1 and returns, 1 becomes
    // 0 and goes on to free.
    if (binding.references == 0 || --binding.references > 0)
    {
        return;
    }
    binding.apis = OutsideApis{};
    for (HMODULE& module : binding.modules)
    {
        if (module)
        {
            platform::module::FreeLibrary(module);
            // Keep writes a slot only on success, so a stale handle would be freed again after a
            // failed reload.
            module = nullptr;
        }
    }
}
} // namespace Portprobe
