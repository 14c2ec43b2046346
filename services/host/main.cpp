// Keeprun, the service host: no argument runs it in the foreground (as
// systemd starts it); "-install" writes, enables and starts its user
// service, "-remove" takes the service away.

#include "platform/fs/paths.h"
#include "platform/service/user_units.h"
#include "services/host/HostLog.h"
#include "services/host/KeeprunList.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The program's file name up to its first dot.
std::u16string ServiceName()
{
    const std::string name = platform::fs::ExecutablePath().filename().string();
    const std::string cut = name.substr(0, name.find('.'));
    return cut.empty() ? u"NDeviceService" : platform::fs::WideFromPath(cut);
}

int Install(bool install)
{
    const std::string unit =
        platform::service::UnitName(platform::fs::PathFromWide(ServiceName()).string());
    std::string error;
    if (install)
    {
        platform::service::ServiceUnit service{
            unit, "YDRDeviceStatus", {platform::fs::ExecutablePath().string()}};
        if (!platform::service::InstallService(service, &error) ||
            !platform::service::StartService(unit, &error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    bool existed = false;
    if (!platform::service::RemoveService(unit, &existed, &error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
    {
        const std::string option = argv[1];
        if (option == "-install" || option == "/install")
        {
            return Install(true);
        }
        if (option == "-remove" || option == "/remove")
        {
            return Install(false);
        }
        std::fprintf(stderr, "usage: %s [-install | -remove]\n", argv[0]);
        return 2;
    }
    Keeprun::CKeeprunList host(ServiceName());
    host.ReadConfig();
    {
        platform::service::StopSignals stop([&] { host.RequestStop(); });
        host.Run();
    }
    bool hung = false;
    for (const Keeprun::ServiceModuleEntry& entry : host.Modules())
    {
        hung = hung || (entry.thread && entry.thread->Busy());
    }
    if (hung)
    {
        // A module still inside a call keeps its code mapped; leave without
        // running the destructors it might be using.
        std::_Exit(0);
    }
    return 0;
}
