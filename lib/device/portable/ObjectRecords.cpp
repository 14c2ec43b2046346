/*
 * Copies WPD property values into the library's two record types. Properties the device didn't
 * supply become empty strings, zeros or GUID_NULL, so neither function reports an error and a
 * caller can't tell a missing size from a size of 0.
 */
#include "lib/device/portable/ObjectRecords.h"

#include "lib/device/portable/WpdSupport.h"
#include "platform/wpd/keys.h"

namespace Portawrap
{
namespace wpd = platform::wpd;

WpdObjectRecord RecordOf(const wpd::ValueSet& values)
{
    WpdObjectRecord record;
    record.objectId = values.String(wpd::WPD_OBJECT_ID).value_or(u"");
    record.puid = values.String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u"");
    record.parentId = values.String(wpd::WPD_OBJECT_PARENT_ID).value_or(u"");
    record.fileName = values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u"");
    record.name = values.String(wpd::WPD_OBJECT_NAME).value_or(u"");
    record.size = values.UInt64(wpd::WPD_OBJECT_SIZE).value_or(0);
    record.content = values.Guid(wpd::WPD_OBJECT_CONTENT_TYPE).value_or(GUID_NULL);
    record.format = values.Guid(wpd::WPD_OBJECT_FORMAT).value_or(GUID_NULL);
    return record;
}

void FillFileInfo(const wpd::ValueSet& values, DeviceFileInfo& info)
{
    // A missing content type compares unequal to the folder type, so such an object is recorded as
    // not a folder.
    info.lIsFolder = values.Guid(wpd::WPD_OBJECT_CONTENT_TYPE) == wpd::WPD_CONTENT_TYPE_FOLDER;
    CopyId(values.String(wpd::WPD_OBJECT_ORIGINAL_FILE_NAME).value_or(u""), info.wszName);
    // The path field carries the persistent unique id, not a file system path.
    CopyId(values.String(wpd::WPD_OBJECT_PERSISTENT_UNIQUE_ID).value_or(u""), info.wszFullPath);
    const std::uint64_t size = values.UInt64(wpd::WPD_OBJECT_SIZE).value_or(0);
    // The size is split into 32-bit halves: 0x180000000 gives high 1 and low 0x80000000.
    info.ulSizeHigh = static_cast<std::uint32_t>(size >> 32);
    info.ulSizeLow = static_cast<std::uint32_t>(size);
    const auto drm = values.Bool(wpd::WPD_OBJECT_IS_DRM_PROTECTED);
    // Three states: 0 when the property is absent, 1 for protected, 2 for unprotected.
    info.lDrmState = !drm ? 0 : *drm ? 1 : 2;
    info.dLastWriteTime = values.Date(wpd::WPD_OBJECT_DATE_MODIFIED).value_or(0);
    info.dCreationTime = values.Date(wpd::WPD_OBJECT_DATE_CREATED).value_or(0);
}
} // namespace Portawrap
