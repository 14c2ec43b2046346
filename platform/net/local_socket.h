#pragma once

// Unix-domain stream sockets named by a file, the suite's local links (the
// agent link, Crossline's channels, the LDV service): the socket file lies
// in a folder of its user, whose mode keeps every other user out. A path
// longer than a socket's address holds (107 bytes) is reached through its
// folder: the folder is opened and the socket named "/proc/self/fd/<n>/"
// and its file name, which the kernel resolves to that same file, so a deep
// runtime folder never needs an abstract name (which has no file mode, and
// so any user could take it first). Limit: the file name itself must leave
// room for that prefix (80 bytes always do); a longer one, or a missing
// folder, fails as the system call would (ENAMETOOLONG, ENOENT).

#include "platform/base/export.h"

#include <cstddef>
#include <filesystem>
#include <sys/types.h>

CORVANA_PLATFORM_API_BEGIN
namespace platform::net
{
constexpr std::size_t kLongestLocalSocketFileName = 80;

// Binds the socket at the path, its file readable and writable by its user
// alone. A socket file there that nobody answers on (a server that died)
// is replaced; one a server answers on, or any other file, fails with
// EADDRINUSE. 0, or -1 with errno.
int BindLocalSocket(int socket, const std::filesystem::path& path);

// Connects the socket to the one bound at the path (resumed after a
// signal). 0, or -1 with errno.
int ConnectLocalSocket(int socket, const std::filesystem::path& path);

// Sends one datagram to the socket bound at the path (sendto's flags and
// answer: the bytes sent, or -1 with errno).
ssize_t SendToLocalSocket(int socket, const std::filesystem::path& path, const void* data,
                          std::size_t size, int flags);
} // namespace platform::net
CORVANA_PLATFORM_API_END
