#pragma once

// The software version a phone reports of itself: the device version of
// its portable-device (MTP) side, found by the phone's serial number. The
// phone is opened for the question and closed again; a phone without that
// side, one that another program holds, or one that names no version gives
// an empty text. Costs one device open per portable device attached.

#include <string>

std::u16string PhoneSoftwareVersion(const std::u16string& serial);
