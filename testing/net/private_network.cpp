// Linked into the test programs that run in a network of their own
// (testing/net/private_network.h): they enter it before main, while they
// have one thread, as namespaces ask.

#include "testing/net/private_network.h"

#include "testing/private_mounts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvana::testing
{
namespace
{
bool LoopbackUp()
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
    return up;
}

// Binds a file of the text over `target`; the file itself goes at once
// (the mount keeps it while it lives).
bool BindText(const std::string& text, const char* target, const std::filesystem::path& folder)
{
    std::string name = (folder / "bound-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0)
    {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    const bool bound = written && mount(name.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
    std::remove(name.c_str());
    return bound;
}

bool EnterPrivateNetwork()
{
    if (!MakeMountsPrivate() || unshare(CLONE_NEWNET) != 0 || !LoopbackUp())
    {
        return false;
    }
    const char* temporary = std::getenv("TMPDIR");
    // A resolver that asks only a port nobody answers: a name that
    // /etc/hosts does not know fails at once.
    if (access("/etc/resolv.conf", F_OK) == 0 &&
        !BindText("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n", "/etc/resolv.conf",
                  temporary && *temporary ? temporary : "/tmp"))
    {
        return false;
    }
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/corvana-no-system-bus", 1);
    return true;
}

const bool g_bInPrivateNetwork = EnterPrivateNetwork();
} // namespace

bool InPrivateNetwork()
{
    return g_bInPrivateNetwork;
}

PrivateHosts::PrivateHosts(const std::filesystem::path& folder,
                           const std::vector<std::string>& names)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string text = "127.0.0.1 localhost\n::1 localhost\n";
    if (*host)
    {
        text += std::string("127.0.1.1 ") + host + "\n";
    }
    for (const std::string& name : names)
    {
        text += "127.0.0.1 " + name + "\n";
    }
    std::filesystem::create_directories(folder);
    m_bBound = g_bInPrivateNetwork && BindText(text, "/etc/hosts", folder);
}

PrivateHosts::~PrivateHosts()
{
    if (m_bBound)
    {
        umount2("/etc/hosts", MNT_DETACH);
    }
}
} // namespace corvana::testing
