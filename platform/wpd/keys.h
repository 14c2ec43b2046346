/*
 * Gives the WPD and MTP constants that callers and backends exchange through the interfaces in
 * device.h. Property keys pair a category GUID with a number and index the value sets, while plain
 * GUIDs serve as values such as content types, formats and event ids. Two small constexpr helpers
 * build the families that follow a pattern: format GUIDs from MTP format codes, and HRESULTs from
 * MTP response codes. The numbers are an external contract with devices and client code, so
 * changing one breaks matching without any compile error.
 */
#pragma once

// The names of Windows Portable Devices: property keys, content types,
// object formats, functional categories, resources, events, commands and
// result codes, with the values WPD gives them.

#include "platform/base/export.h"
#include "platform/com/unknown.h"
#include "platform/wpd/values.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::wpd
{
// Being constexpr, it lets every key below be a compile-time constant, so no key depends on the
// order in which translation units are initialised.
constexpr PROPERTYKEY MakeKey(const GUID& fmtid, DWORD pid)
{
    return PROPERTYKEY{fmtid, pid};
}

// The id of the device object every device has.
inline constexpr std::u16string_view kDeviceObjectId = u"DEVICE";

namespace detail
{
// The five arguments follow the five groups of a GUID's usual written form. Each of these GUIDs is
// the first half of a family of keys; the same number under two GUIDs makes two unrelated keys, as
// with 3 for WPD_OBJECT_PARENT_ID and WPD_MUSIC_ALBUM.
inline constexpr GUID kObjectProps = MakeGuid(0xEF6B490D, 0x5CD8, 0x437A, 0xAFFC, 0xDA8B60EE4A3C);
inline constexpr GUID kFunctionalProps =
    MakeGuid(0x8F052D93, 0xABCA, 0x4FC5, 0xA5AC, 0xB01DF4DBE598);
inline constexpr GUID kStorageProps = MakeGuid(0x01A3057A, 0x74D6, 0x4E80, 0xBEA7, 0xDC4C212CE50A);
inline constexpr GUID kDeviceProps = MakeGuid(0x26D4979A, 0xE643, 0x4626, 0x9E2B, 0x736DC0C92FDC);
inline constexpr GUID kClientProps = MakeGuid(0x204D9F0C, 0x2292, 0x4080, 0x9F42, 0x40664E70F859);
inline constexpr GUID kMusicProps = MakeGuid(0xB324F56A, 0xDC5D, 0x46E5, 0xB6DF, 0xD2EA414888C6);
inline constexpr GUID kResourceAttrs = MakeGuid(0x1EB6F604, 0x9278, 0x429F, 0x93CC, 0x5BB8C06656B6);
inline constexpr GUID kPropertyAttrs = MakeGuid(0xAB7943D8, 0x6332, 0x445F, 0xA00D, 0x8D5EF1E96F37);
inline constexpr GUID kEventProps = MakeGuid(0x15AB1953, 0xF817, 0x4FEF, 0xA921, 0x5676E838F6E0);
inline constexpr GUID kCommonCommand = MakeGuid(0xF0422A9C, 0x5DC8, 0x4440, 0xB5BD, 0x5DF28835658A);
// This one GUID serves three purposes: it is the command category, the first half of the command
// keys and the first half of their parameter keys. The numbers keep them apart: commands use 13 to
// 17, parameters start at 1001.
inline constexpr GUID kMtpExt = MakeGuid(0x4D545058, 0x1A2E, 0x4106, 0xA357, 0x771E0819FC56);
inline constexpr GUID kResourceDefault =
    MakeGuid(0xE81E79BE, 0x34F0, 0x41BF, 0xB53F, 0xF1A06AE87842);
inline constexpr GUID kResourceThumbnail =
    MakeGuid(0xC7C407BA, 0x98FA, 0x46B5, 0x9960, 0x23FEC124CFDE);
inline constexpr GUID kResourceAlbumArt =
    MakeGuid(0xF02AA354, 0x2300, 0x4E2D, 0xA1B9, 0x3B6730F7FA21);
} // namespace detail

// Object properties.
inline constexpr PROPERTYKEY WPD_OBJECT_ID = MakeKey(detail::kObjectProps, 2);
// Holds the parent's object id, in the same id space as WPD_OBJECT_ID, so it can be passed back as
// an objectId.
inline constexpr PROPERTYKEY WPD_OBJECT_PARENT_ID = MakeKey(detail::kObjectProps, 3);
inline constexpr PROPERTYKEY WPD_OBJECT_NAME = MakeKey(detail::kObjectProps, 4);
// Use this rather than WPD_OBJECT_ID to recognise an object in a later session;
// GetObjectIDsFromPersistentUniqueIDs turns it back into a current object id.
inline constexpr PROPERTYKEY WPD_OBJECT_PERSISTENT_UNIQUE_ID = MakeKey(detail::kObjectProps, 5);
// The value is a format GUID as built by MtpFormat, not the bare 16-bit code; MtpFormatCode
// recovers the code.
inline constexpr PROPERTYKEY WPD_OBJECT_FORMAT = MakeKey(detail::kObjectProps, 6);
inline constexpr PROPERTYKEY WPD_OBJECT_CONTENT_TYPE = MakeKey(detail::kObjectProps, 7);
inline constexpr PROPERTYKEY WPD_OBJECT_SIZE = MakeKey(detail::kObjectProps, 11);
inline constexpr PROPERTYKEY WPD_OBJECT_ORIGINAL_FILE_NAME = MakeKey(detail::kObjectProps, 12);
inline constexpr PROPERTYKEY WPD_OBJECT_REFERENCES = MakeKey(detail::kObjectProps, 14);
inline constexpr PROPERTYKEY WPD_OBJECT_IS_DRM_PROTECTED = MakeKey(detail::kObjectProps, 17);
inline constexpr PROPERTYKEY WPD_OBJECT_DATE_CREATED = MakeKey(detail::kObjectProps, 18);
inline constexpr PROPERTYKEY WPD_OBJECT_DATE_MODIFIED = MakeKey(detail::kObjectProps, 19);
inline constexpr PROPERTYKEY WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID =
    MakeKey(detail::kObjectProps, 23);
inline constexpr PROPERTYKEY WPD_OBJECT_CAN_DELETE = MakeKey(detail::kObjectProps, 26);
// Belongs to a different GUID from the object properties around it, so it does not collide with
// WPD_OBJECT_ID although both use number 2.
inline constexpr PROPERTYKEY WPD_FUNCTIONAL_OBJECT_CATEGORY = MakeKey(detail::kFunctionalProps, 2);
inline constexpr PROPERTYKEY WPD_MUSIC_ALBUM = MakeKey(detail::kMusicProps, 3);

// Storage properties.
inline constexpr PROPERTYKEY WPD_STORAGE_TYPE = MakeKey(detail::kStorageProps, 2);
// The numbers are WPD's own and have gaps, here between 2 and 4. A new key must take the number
// WPD assigns to it, not the next free one.
inline constexpr PROPERTYKEY WPD_STORAGE_CAPACITY = MakeKey(detail::kStorageProps, 4);
inline constexpr PROPERTYKEY WPD_STORAGE_FREE_SPACE_IN_BYTES = MakeKey(detail::kStorageProps, 5);
inline constexpr PROPERTYKEY WPD_STORAGE_DESCRIPTION = MakeKey(detail::kStorageProps, 7);
inline constexpr PROPERTYKEY WPD_STORAGE_SERIAL_NUMBER = MakeKey(detail::kStorageProps, 8);

// Device properties (of the object "DEVICE").
inline constexpr PROPERTYKEY WPD_DEVICE_FIRMWARE_VERSION = MakeKey(detail::kDeviceProps, 3);
inline constexpr PROPERTYKEY WPD_DEVICE_PROTOCOL = MakeKey(detail::kDeviceProps, 6);
inline constexpr PROPERTYKEY WPD_DEVICE_MANUFACTURER = MakeKey(detail::kDeviceProps, 7);
inline constexpr PROPERTYKEY WPD_DEVICE_MODEL = MakeKey(detail::kDeviceProps, 8);
inline constexpr PROPERTYKEY WPD_DEVICE_SERIAL_NUMBER = MakeKey(detail::kDeviceProps, 9);
inline constexpr PROPERTYKEY WPD_DEVICE_FRIENDLY_NAME = MakeKey(detail::kDeviceProps, 12);

// Client information given to Open.
inline constexpr PROPERTYKEY WPD_CLIENT_NAME = MakeKey(detail::kClientProps, 2);
inline constexpr PROPERTYKEY WPD_CLIENT_MAJOR_VERSION = MakeKey(detail::kClientProps, 3);
inline constexpr PROPERTYKEY WPD_CLIENT_MINOR_VERSION = MakeKey(detail::kClientProps, 4);
inline constexpr PROPERTYKEY WPD_CLIENT_REVISION = MakeKey(detail::kClientProps, 5);

// Resources and their attributes.
inline constexpr PROPERTYKEY WPD_RESOURCE_DEFAULT = MakeKey(detail::kResourceDefault, 0);
// Resource keys each have a GUID of their own, and the number is still part of the identity: the
// thumbnail uses 8 where the default data and album art use 0. Compare both halves.
inline constexpr PROPERTYKEY WPD_RESOURCE_THUMBNAIL = MakeKey(detail::kResourceThumbnail, 8);
inline constexpr PROPERTYKEY WPD_RESOURCE_ALBUM_ART = MakeKey(detail::kResourceAlbumArt, 0);
inline constexpr PROPERTYKEY WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE = MakeKey(detail::kResourceAttrs, 2);
inline constexpr PROPERTYKEY WPD_RESOURCE_ATTRIBUTE_OPTIMAL_READ_BUFFER_SIZE =
    MakeKey(detail::kResourceAttrs, 6);
inline constexpr PROPERTYKEY WPD_RESOURCE_ATTRIBUTE_FORMAT = MakeKey(detail::kResourceAttrs, 8);
inline constexpr PROPERTYKEY WPD_RESOURCE_ATTRIBUTE_RESOURCE_KEY =
    MakeKey(detail::kResourceAttrs, 9);

// Attributes of a property (GetPropertyAttributes).
inline constexpr PROPERTYKEY WPD_PROPERTY_ATTRIBUTE_CAN_READ = MakeKey(detail::kPropertyAttrs, 3);
inline constexpr PROPERTYKEY WPD_PROPERTY_ATTRIBUTE_CAN_WRITE = MakeKey(detail::kPropertyAttrs, 4);
inline constexpr PROPERTYKEY WPD_PROPERTY_ATTRIBUTE_CAN_DELETE = MakeKey(detail::kPropertyAttrs, 5);

// Event parameters.
inline constexpr PROPERTYKEY WPD_EVENT_PARAMETER_PNP_DEVICE_ID = MakeKey(detail::kEventProps, 2);
// Its value is one of the WPD_EVENT_ GUIDs below, which tells a sink what kind of event the other
// parameters describe.
inline constexpr PROPERTYKEY WPD_EVENT_PARAMETER_EVENT_ID = MakeKey(detail::kEventProps, 3);
inline constexpr GUID WPD_EVENT_OBJECT_ADDED =
    MakeGuid(0xA726DA95, 0xE207, 0x4B02, 0x8D44, 0xBEF2E86CBFFC);
inline constexpr GUID WPD_EVENT_OBJECT_REMOVED =
    MakeGuid(0xBE82AB88, 0xA52C, 0x4823, 0x96E5, 0xD0272671FC38);
inline constexpr GUID WPD_EVENT_OBJECT_UPDATED =
    MakeGuid(0x1445A759, 0x2E01, 0x485D, 0x9F27, 0xFF07DAE697AB);
// Concerns the whole device, unlike the three object events above.
inline constexpr GUID WPD_EVENT_DEVICE_REMOVED =
    MakeGuid(0xE4CBCA1B, 0x6918, 0x48B9, 0x85EE, 0x02BE7C850AF9);

// Commands: the common parameters and the MTP vendor extension.
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_COMMAND_CATEGORY =
    MakeKey(detail::kCommonCommand, 1001);
// A command key travels split in two: its GUID goes in the category parameter and its number here.
// WPD_COMMAND_MTP_EXT_READ_DATA, for example, is sent as kMtpExt and 15.
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_COMMAND_ID = MakeKey(detail::kCommonCommand, 1002);
// Carries the outcome of the command itself in the results, separate from the HRESULT that
// SendCommand returns.
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_HRESULT = MakeKey(detail::kCommonCommand, 1003);
inline constexpr GUID WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS = detail::kMtpExt;
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ =
    MakeKey(detail::kMtpExt, 13);
// Second step of a read: the execute command starts the operation and yields a transfer context,
// this one fetches data under that context, and the end command closes the transfer.
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_READ_DATA = MakeKey(detail::kMtpExt, 15);
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER = MakeKey(detail::kMtpExt, 17);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPERATION_CODE = MakeKey(detail::kMtpExt, 1001);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS = MakeKey(detail::kMtpExt, 1002);
// Ties the read and end commands to the operation that the execute command started, so it has to
// be passed along unchanged.
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT = MakeKey(detail::kMtpExt, 1006);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE =
    MakeKey(detail::kMtpExt, 1007);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ =
    MakeKey(detail::kMtpExt, 1008);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_DATA = MakeKey(detail::kMtpExt, 1012);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE =
    MakeKey(detail::kMtpExt, 1013);

// MTP operation and object property codes the vendor extension carries.
inline constexpr WORD MTP_OPERATION_GET_PARTIAL_OBJECT = 0x101B;
// Reads a single property of an object; with the property code below it asks for the
// representative sample.
inline constexpr WORD MTP_OPERATION_GET_OBJECT_PROP_VALUE = 0x9803;
inline constexpr WORD MTP_PROPERTY_REPRESENTATIVE_SAMPLE_DATA = 0xDC86;

// Content types.
inline constexpr GUID WPD_CONTENT_TYPE_FUNCTIONAL_OBJECT =
    MakeGuid(0x99ED0160, 0x17FF, 0x4C44, 0x9D98, 0x1D7A6F941921);
inline constexpr GUID WPD_CONTENT_TYPE_FOLDER =
    MakeGuid(0x27E2E392, 0xA111, 0x48E0, 0xAB0C, 0xE17705A05F85);
inline constexpr GUID WPD_CONTENT_TYPE_IMAGE =
    MakeGuid(0xEF2107D5, 0xA52A, 0x4243, 0xA26B, 0x62D4176D7603);
inline constexpr GUID WPD_CONTENT_TYPE_AUDIO =
    MakeGuid(0x4AD2C85E, 0x5E2D, 0x45E5, 0x8864, 0x4F229E3C6CF0);
inline constexpr GUID WPD_CONTENT_TYPE_VIDEO =
    MakeGuid(0x9261B03C, 0x3D78, 0x4519, 0x85E3, 0x02C5E1F50BB9);
inline constexpr GUID WPD_CONTENT_TYPE_PLAYLIST =
    MakeGuid(0x1A33F7E4, 0xAF13, 0x48F5, 0x994E, 0x77369DFE04A3);
inline constexpr GUID WPD_CONTENT_TYPE_AUDIO_ALBUM =
    MakeGuid(0xAA18737E, 0x5009, 0x48FA, 0xAE21, 0x85F24383B4E6);
inline constexpr GUID WPD_CONTENT_TYPE_DOCUMENT =
    MakeGuid(0x680ADF52, 0x950A, 0x4041, 0x9B41, 0x65E393648155);
// The catch-all type: ContentTypeOfFormat returns it for a format that has no row in its table.
inline constexpr GUID WPD_CONTENT_TYPE_GENERIC_FILE =
    MakeGuid(0x0085E0A6, 0x8D34, 0x45D7, 0xBC5C, 0x447E59C73D48);

// Functional categories.
inline constexpr GUID WPD_FUNCTIONAL_CATEGORY_DEVICE =
    MakeGuid(0x08EA466B, 0xE3A4, 0x4336, 0xA1F3, 0xA44D2B5C438C);
inline constexpr GUID WPD_FUNCTIONAL_CATEGORY_STORAGE =
    MakeGuid(0x23F05BBC, 0x15DE, 0x4C2A, 0xA55B, 0xA9AF5CE412EF);

// Object formats: the MTP format code in the first field of one base GUID.
constexpr GUID MtpFormat(WORD code)
{
    return MakeGuid(static_cast<DWORD>(code) << 16, 0xAE6C, 0x4804, 0x98BA, 0xC57B46965FE7);
}
// The MTP code of a format GUID of that base; 0 for another GUID.
WORD MtpFormatCode(const GUID& format);
inline constexpr GUID WPD_OBJECT_FORMAT_UNSPECIFIED = MtpFormat(0x3000);
// Marks an object without data; formats.cpp maps it to and from the folder content type.
inline constexpr GUID WPD_OBJECT_FORMAT_PROPERTIES_ONLY = MtpFormat(0x3001);
inline constexpr GUID WPD_OBJECT_FORMAT_MP3 = MtpFormat(0x3009);
// Has the same code as the ".jpg" row in formats.cpp, so a file named that way gets exactly this
// GUID.
inline constexpr GUID WPD_OBJECT_FORMAT_EXIF = MtpFormat(0x3801);
inline constexpr GUID WPD_OBJECT_FORMAT_ABSTRACT_AUDIO_ALBUM = MtpFormat(0xBA03);
inline constexpr GUID WPD_OBJECT_FORMAT_ABSTRACT_AV_PLAYLIST = MtpFormat(0xBA05);

// Stream modes and delete options.
inline constexpr DWORD STGM_READ = 0x0;
// STGM_READ is zero and cannot be tested with a bit mask; a mode is a read when this bit is
// absent.
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_CREATE = 0x1000;
inline constexpr DWORD PORTABLE_DEVICE_DELETE_NO_RECURSION = 0;
inline constexpr DWORD PORTABLE_DEVICE_DELETE_WITH_RECURSION = 1;

// Results the devices give: WPD's own, MTP responses (0x8004 and the
// response code) and Win32 errors as HRESULTs.
inline constexpr HRESULT E_WPD_DEVICE_NOT_OPEN = static_cast<HRESULT>(0x802A0002);
inline constexpr HRESULT E_WPD_DEVICE_IS_HUNG = static_cast<HRESULT>(0x802A0006);
// Puts the response code in the low 16 bits: 0x2009 becomes 0x80042009. Any code gives a failure,
// even one that means success in MTP, so pass only error responses.
constexpr HRESULT MtpResponse(WORD code)
{
    return static_cast<HRESULT>(0x80040000u | code);
}
inline constexpr HRESULT HR_MTP_INVALID_OBJECT_HANDLE = MtpResponse(0x2009);
inline constexpr HRESULT HR_MTP_STORE_FULL = MtpResponse(0x200C);
inline constexpr HRESULT HR_MTP_INVALID_PARENT = MtpResponse(0x201A);
inline constexpr HRESULT HR_MTP_INVALID_OBJECT_PROP_VALUE = MtpResponse(0xA803);
// From here on the low 16 bits are a Win32 error code below the 0x8007 prefix: 0xAA is 170,
// ERROR_BUSY, and 0x4C7 in the next line is 1223, ERROR_CANCELLED.
inline constexpr HRESULT HR_BUSY = static_cast<HRESULT>(0x800700AA);
inline constexpr HRESULT HR_CANCELLED = static_cast<HRESULT>(0x800704C7);
inline constexpr HRESULT HR_NOT_FOUND = static_cast<HRESULT>(0x80070490);
inline constexpr HRESULT HR_NOT_SUPPORTED = static_cast<HRESULT>(0x80070032);
inline constexpr HRESULT HR_DEVICE_NOT_CONNECTED = static_cast<HRESULT>(0x8007048F);
inline constexpr HRESULT HR_GEN_FAILURE = static_cast<HRESULT>(0x8007001F);
inline constexpr HRESULT HR_READ_FAULT = static_cast<HRESULT>(0x8007001E);
inline constexpr HRESULT HR_ALREADY_EXISTS = static_cast<HRESULT>(0x800700B7);
} // namespace platform::wpd
// Closes the region opened by CORVANA_PLATFORM_API_BEGIN; new declarations belong above it and
// inside the namespace.
CORVANA_PLATFORM_API_END
