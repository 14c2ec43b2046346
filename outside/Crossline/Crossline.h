#pragma once

// Crossline, the makers' request/answer channel between processes of one
// user. A server listens on a Unix-domain socket named after the channel
// (1 to 64 bytes of UTF-8, no "/") in the user's runtime folder, which no
// other user can enter, however deep that folder lies (never an abstract
// name, which any user could take first); it serves on a thread of its own
// its peers side by side, each within 10 s of its connection, so a slow or
// silent peer holds up no other; a peer of another user is refused
// (platform/net/peer_owner) and gets no byte. A client sends its request
// only to a server of its own user. The callback gets event 1
// when the thread starts, 2 for each request (one at a time) and 3 before
// the thread ends, all on that thread; a request it refuses (a result other
// than 0) is answered with its result and no bytes. Requests and answers
// are at most CROSSLINE_MAX_MESSAGE bytes. A server left open is stopped
// and joined when the library is unloaded or its process exits, then
// without event 3. Results: 0 success, else a CROSSLINE_E_ code.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <cstdint>

constexpr std::int32_t CROSSLINE_EVENT_START = 1;
constexpr std::int32_t CROSSLINE_EVENT_REQUEST = 2;
constexpr std::int32_t CROSSLINE_EVENT_STOP = 3;
constexpr std::uint32_t CROSSLINE_MAX_MESSAGE = 65536;

constexpr std::int32_t CROSSLINE_E_ARGUMENT = 1;
constexpr std::int32_t CROSSLINE_E_IN_USE = 2;    // a server of that channel runs
constexpr std::int32_t CROSSLINE_E_NO_SERVER = 3; // nobody listens
constexpr std::int32_t CROSSLINE_E_FAILED = 4;    // the system refused, or the peer broke off
constexpr std::int32_t CROSSLINE_E_TIMEOUT = 5;
constexpr std::int32_t CROSSLINE_E_NOT_OURS = 6; // the server is another user's: nothing was sent

// (event, request, its size, answer buffer, in: its capacity, out: bytes written).
using CrosslineCallback = std::int32_t (*)(std::int32_t event, const void* request,
                                           std::uint32_t requestSize, void* response,
                                           std::uint32_t* responseSize);

CORVANA_EXPORT [[nodiscard]] std::int32_t
IPCServerOpen(const WCHAR* channel, CrosslineCallback callback, std::uint64_t* server);
// Waits for the request being served, then for event 3.
CORVANA_EXPORT [[nodiscard]] std::int32_t IPCServerClose(std::uint64_t server);
// One request; *responseSize is the buffer's capacity in and the answer's
// size out. The callback's result comes back in *result.
CORVANA_EXPORT [[nodiscard]] std::int32_t
IPCClientCall(const WCHAR* channel, const void* request, std::uint32_t requestSize, void* response,
              std::uint32_t* responseSize, std::int32_t* result, std::uint32_t timeoutMs);
