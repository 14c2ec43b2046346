// CorvaHelperService: "-install" or "/install" installs and starts the user
// service, "-remove" removes it, no argument runs the service in the
// foreground (as systemd starts it).

#include "helper/service/ServiceMain.h"

int main(int argc, char** argv)
{
    return ServiceMainEntry(std::vector<std::string>(argv + 1, argv + argc));
}
