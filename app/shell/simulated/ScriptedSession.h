#pragma once

// The scripted session of the tests (TSY-simulated --script <shot-prefix>),
// run on its own from a timer of the UI thread: answers the question of the
// phone's two volumes with the memory card and goes back to the internal
// memory from the menu, reports the main window's phone and pages, takes
// screenshots, ticks a photo album and a playlist of the media player's
// library and reloads the pages, adds a photo to the PC's pictures and runs
// a sync from the Sync command while the change comes in (and a reload
// while the sync waits for it), ejects the phone from the menu and plugs it
// in again, opens the main menu and the ringtone editor, minimises the
// window and waits to be raised by a second start (TSY_SCRIPT_NO_SECOND:
// not), and closes the window (TSY_SCRIPT_END_BY_SIGNAL: ticks a playlist
// and ends by SIGTERM, as a logout does). What it sees goes to standard
// output, line by line.

#include "testing/device/plugged_phone.h"

#include <string>

// Starts the session; the phone is the one plugged in, kept by the caller
// while the program runs.
void StartScriptedSession(const std::string& shots, const corvana::testing::PluggedPhone& phone);
