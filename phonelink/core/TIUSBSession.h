#pragma once

// The session of a phone whose TI OMAP boot ROM waits on USB. Before the
// boot ROM talks it is put into its boot configuration (the maker's driver
// request for it is the standard SET_CONFIGURATION of configuration 1 here,
// sent on endpoint 0 of the boot ROM's interface); then, for a chipset that
// "TI_OMAP_CHIPSETS" of "VYX.ini" lists, the boot ROM's identification is
// read on pipe 2 and answered with the peripheral-boot command, and the
// chip's public id is appended to "TIPublicID.txt" beside the library.
// Each step waits at most its time-out; nothing is retried.

#include "phonelink/core/USBSession.h"

class CVYXTIUSBSession : public CVYXUSBSession
{
public:
    using CVYXUSBSession::SendTIOMAPCommands;

    // 1 when the chipset needs no exchange or the exchange went through,
    // 0 when it failed.
    BYTE SendTIOMAPCommands(const CString& path, int handle);
    bool SetConfigurationForTIROM(const CString& path);
};

// Two lower-case hexadecimal digits per byte and a terminating zero; false
// for null pointers or a text buffer shorter than 2 x length + 1.
bool FormatPublicId(const BYTE* data, UINT length, char* text, UINT textSize);

// The session for an interface of the maker's phone driver: a TI session
// for a device of TI's vendor id, else a USB session.
std::shared_ptr<CVYXUSBSession> MakeR4VSession(const CString& path);
