#include "platform/net/local_socket.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::net
{
namespace
{
// The address of the socket file at a path, with the folder it is reached
// through held open while the address is in use.
class LocalAddress
{
public:
    explicit LocalAddress(const std::filesystem::path& path)
    {
        std::string name = path.native();
        if (name.size() >= sizeof m_address.sun_path)
        {
            m_folder = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_folder < 0)
            {
                m_error = errno;
                return;
            }
            name = "/proc/self/fd/" + std::to_string(m_folder) + "/" + path.filename().native();
        }
        if (name.size() >= sizeof m_address.sun_path || path.filename().empty())
        {
            m_error = ENAMETOOLONG;
            return;
        }
        m_address.sun_family = AF_UNIX;
        name.copy(m_address.sun_path, name.size());
        m_size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    }
    ~LocalAddress()
    {
        if (m_folder >= 0)
        {
            close(m_folder);
        }
    }
    LocalAddress(const LocalAddress&) = delete;
    LocalAddress& operator=(const LocalAddress&) = delete;

    // False, with errno set, when the path cannot be named.
    bool Valid() const
    {
        errno = m_error;
        return m_error == 0;
    }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&m_address); }
    socklen_t Size() const { return m_size; }

private:
    sockaddr_un m_address{};
    socklen_t m_size = 0;
    int m_folder = -1;
    int m_error = 0;
};

int ConnectRestarting(int socket, const LocalAddress& address)
{
    int result;
    do
    {
        result = connect(socket, address.Get(), address.Size());
    } while (result != 0 && errno == EINTR);
    return result;
}

// Probed with a socket of the bound one's type: a stream probe never
// reaches a packet server, which would then look dead.
bool ServerAnswers(const LocalAddress& address, int type)
{
    const int probe = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    const bool bAnswers = probe >= 0 && ConnectRestarting(probe, address) == 0;
    if (probe >= 0)
    {
        close(probe);
    }
    return bAnswers;
}
} // namespace

int BindLocalSocket(int socket, const std::filesystem::path& path)
{
    const LocalAddress address(path);
    if (!address.Valid())
    {
        return -1;
    }
    if (bind(socket, address.Get(), address.Size()) != 0)
    {
        if (errno != EADDRINUSE)
        {
            return -1;
        }
        struct stat info = {};
        int type = SOCK_STREAM;
        socklen_t size = sizeof type;
        getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size);
        if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
            ServerAnswers(address, type))
        {
            errno = EADDRINUSE;
            return -1;
        }
        unlink(path.c_str());
        if (bind(socket, address.Get(), address.Size()) != 0)
        {
            return -1;
        }
    }
    // The folder is the user's alone already; the socket is too.
    return chmod(path.c_str(), S_IRUSR | S_IWUSR);
}

int ConnectLocalSocket(int socket, const std::filesystem::path& path)
{
    const LocalAddress address(path);
    return address.Valid() ? ConnectRestarting(socket, address) : -1;
}
ssize_t SendToLocalSocket(int socket, const std::filesystem::path& path, const void* data,
                          std::size_t size, int flags)
{
    const LocalAddress address(path);
    return address.Valid() ? sendto(socket, data, size, flags, address.Get(), address.Size()) : -1;
}
} // namespace platform::net
