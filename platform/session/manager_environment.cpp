#include "platform/session/manager_environment.h"

#include "platform/session/bus_call.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace platform::session
{
namespace
{
// Where the manager may be asked, in order: the user's bus as the
// environment names it, the user bus in the runtime folder (never an
// X11-launched bus, which needs the very display looked for), and the
// manager's own socket there.
std::vector<std::pair<std::string, bool>> ManagerAddresses()
{
    std::vector<std::pair<std::string, bool>> addresses;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus)
    {
        addresses.emplace_back(bus, false);
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
    {
        const std::filesystem::path folder = runtime;
        std::error_code ignored;
        if (!(bus && *bus) && std::filesystem::exists(folder / "bus", ignored))
        {
            addresses.emplace_back("unix:path=" + (folder / "bus").string(), false);
        }
        if (std::filesystem::exists(folder / "systemd" / "private", ignored))
        {
            addresses.emplace_back("unix:path=" + (folder / "systemd" / "private").string(), true);
        }
    }
    return addresses;
}
} // namespace

std::optional<std::vector<std::string>> UserManagerEnvironment()
{
    for (const auto& [address, bPeer] : ManagerAddresses())
    {
        const detail::BusConnection bus(address, bPeer);
        std::string failure;
        GVariant* value =
            bus.GetProperty("org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                            "org.freedesktop.systemd1.Manager", "Environment", &failure);
        if (!value)
        {
            continue;
        }
        std::vector<std::string> entries;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY))
        {
            gsize count = 0;
            const gchar** texts = g_variant_get_strv(value, &count);
            entries.assign(texts, texts + count);
            g_free(texts);
        }
        g_variant_unref(value);
        return entries;
    }
    return std::nullopt;
}
} // namespace platform::session
