#pragma once

// The session message bus: registered messages broadcast to other
// processes of the same user. There is nothing to call to use it:
// RegisterWindowMessageW makes the process listen, and a registered message
// posted or sent to HWND_BROADCAST is handed, by its name, to every other
// process of the session that registered the same name, which posts it to
// its own HWND_BROADCAST windows with its own number for the name.
//
// What it guarantees: only processes of the same user take part (the
// sockets lie in a private folder and both ends check their peer's
// credentials); a sender never waits for a peer, however slow or dead: each
// send goes without blocking into a bounded socket buffer, and a message
// that does not fit is dropped and logged; the messages of one sender reach
// each peer in the order they were sent.
// What it does not: delivery is not assured (a peer that does not keep up
// loses messages, one that starts later never sees them); SendMessage to
// HWND_BROADCAST does not wait for other processes, which get the message
// posted; wParam and lParam travel as numbers, so a message that carries an
// address must never be broadcast this way.
// What it costs: a thread and a socket in each process that registered a
// message; a broadcast of a registered message lists the bus folder and
// writes one small frame per peer.

#include <filesystem>
#include <optional>

namespace platform::msg
{
// The folder of the session's listening sockets, below the session's
// runtime folder; created 0700 when missing. nullopt when it cannot be
// made or is not this user's private folder (nothing then crosses).
std::optional<std::filesystem::path> SessionBusFolder();
} // namespace platform::msg
