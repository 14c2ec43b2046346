#pragma once

// How long the program waits for a phone to come back from a mode switch
// or to be detected: 120 seconds until the phone has once completed a
// connection (kept per serial number in "DelayTimeout.ini" of the data
// folder, section "IMEI", value 2), then the phone model's "Delay" of
// "PhoneIcon.ini" beside the program, or 15 seconds.

#include <filesystem>
#include <string>

struct DelayFiles
{
    std::filesystem::path delayTimeout; // "DelayTimeout.ini" in the data folder
    std::filesystem::path phoneIcons;   // "PhoneIcon.ini" in the program folder
};

// The program's own two files.
DelayFiles ProgramDelayFiles();

// The wait in seconds; firstConnection tells whether the phone has not yet
// completed a connection. entry is the phone's supported-device entry
// (empty when unknown).
int DeviceDelayTimeoutSeconds(const DelayFiles& files, const std::u16string& serial,
                              const std::u16string& entry, bool* firstConnection);
// Records that the phone has completed a connection; false for an empty
// serial and when the file cannot be written. A serial that cannot stand
// as a key (a line break, "=", "%", a leading ";" or "[", blanks at its
// ends) is kept under a key with those characters as "%XX", one to one.
bool MarkDeviceSeen(const DelayFiles& files, const std::u16string& serial);
