#pragma once

// The texts of a sync's errors: an error code of one source (common
// results, transcoding, web access, PC transfer, device transfer,
// web-access context) turned into the text of a resource string, some of
// them with the phone's name; and the picture of the connected phone model
// from "PhoneIcon.ini" beside the program.

#include "app/windows/status/CDataRefreshWnd.h"
#include "platform/base/wintypes.h"

#include <filesystem>
#include <optional>
#include <string>

class CResModule;

enum enumErrorSource : INT32
{
    enumErrorSource_Common = 0,
    enumErrorSource_Transcoder = 1,
    enumErrorSource_WebAccess = 2,
    enumErrorSource_PCTransfer = 3,
    enumErrorSource_DeviceTransfer = 4,
    enumErrorSource_WebAccessContext = 5,
};

struct ErrorMessageId
{
    UINT id = 0;
    bool withDeviceName = false;
};

// The string of a source's code (detail: the item kind, for 0x700F); none
// for a code without a message and for an unknown source.
std::optional<ErrorMessageId> FindErrorMessage(INT32 source, INT32 code, INT32 detail);

// Sets text to the message of the code, or leaves it as it was when the
// code has none or its string is missing or empty. deviceName fills the
// messages that name the phone (at most 128 characters of it).
void GetErrorMessage(CResModule* resources, INT32 source, INT32 code, INT32 detail,
                     const std::u16string& deviceName, std::u16string* text);

// The status line after a sync that ended with a result code (the common
// results its engines report): the code's message, or a plain note for a
// code without one.
std::u16string SyncResultStatus(CResModule* resources, INT32 result);

// kDefaultPhonePicture (144) is the data-refresh window's own.
// The picture id under the supported-device entry's name in section
// "Mapping" of the file; 144 without a file, an entry or a number.
UINT PhonePictureId(const std::filesystem::path& phoneIconIni, const std::u16string& entry);

// The name of a phone model's supported-device entry (its display name),
// by which "PhoneIcon.ini" knows the phone; empty for a model of no entry
// and without the settings.
std::u16string SupportedDeviceEntry(const std::u16string& model);
// The picture of a phone model: that of its supported-device entry.
UINT PhonePictureIdForModel(const std::filesystem::path& phoneIconIni, const std::u16string& model);
