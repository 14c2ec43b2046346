// NDevice_GetFileProperty: the path forms of a mass-storage path and the
// ids of a portable device's objects.

#include "lib/device/facade/FacadeText.h"
#include "lib/device/facade/Session.h"
#include "lib/device/portable/Portawrap.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/format.h"
#include "platform/logging/export_guard.h"

#include <algorithm>
#include <cstring>
#include <string_view>

using namespace Portprobe;

namespace
{
using facade::kPathChars;

// A field of the caller's record, read up to its end, terminated or not.
template <std::size_t N>
std::u16string FieldText(const WCHAR (&field)[N])
{
    // The search stops at the first terminator or at field + N, so a field filled to its last
    // character gives exactly N characters and nothing past the record is read.
    return std::u16string(field, std::find(field, field + N, u'\0'));
}

std::u16string_view View(const WCHAR* field)
{
    // Unlike FieldText there is no bound here: the string must be terminated and not null. Both
    // property functions turn a null path or id away before they call this.
    return std::u16string_view(field, std::char_traits<char16_t>::length(field));
}

// The whole text into a caller's path buffer, or 0x701E: a cut path
// would name another folder.
[[nodiscard]] DeviceResult PutWhole(WCHAR* out, std::u16string_view text)
{
    return platform::base::CopyWhole(out, kPathChars, text) ? DA_S_OK : DA_E_TOOLONG;
}

// The meaning of out changes with type: for 0 to 3 it is a buffer of kPathChars characters, for 4
// a FolderPathRequest that is both input and output.
[[nodiscard]] DeviceResult MassStorageProperty(CDeviceSession& session, const WCHAR* path,
                                               std::int32_t type, void* out)
{
    auto* text = static_cast<WCHAR*>(out);
    const std::u16string workDrive = session.WorkDrive();
    // Type 4 is handled before the null check on path, because its input comes in the request and
    // path is not read.
    if (type == 4)
    {
        auto* request = static_cast<FolderPathRequest*>(out);
        std::memset(request->wszResult, 0, sizeof request->wszResult);
        const std::u16string base =
            request->bRelativeToWorkDrive ? workDrive : FieldText(request->wszBaseFolder);
        // An empty relative path answers the work drive alone. The format below would add a
        // separator: a drive "E:" with "Music" gives "E:\Music", but with nothing it would give
        // "E:\".
        if (request->bRelativeToWorkDrive && request->wszRelativePath[0] == 0)
        {
            return PutWhole(request->wszResult, workDrive);
        }
        return PutWhole(request->wszResult,
                        platform::base::Format(u"%s\\%s", base.c_str(),
                                               FieldText(request->wszRelativePath).c_str()));
    }
    if (type == 5)
    {
        return DA_E_UNSUPPORTED;
    }
    if (!path)
    {
        return DA_E_INVALIDARG;
    }
    switch (type)
    {
    case 0:
        // A bare drive such as "E:" has two characters and is copied as it stands; "E:\Music" or a
        // path that starts with a backslash goes through DA_ModifyStorageName.
        if (View(path).size() >= 3 || path[0] == u'\\')
        {
            DA_ModifyStorageName(path, 0, text, nullptr, nullptr);
            return DA_S_OK;
        }
        return PutWhole(text, View(path));
    case 1:
        // A folder too long for the output is refused, not answered empty.
        return DA_SplitPath(path, text, nullptr, nullptr) ? DA_S_OK : DA_E_TOOLONG;
    case 2:
        // For type 2 an empty path stands for the work drive itself, so there is no storage name
        // to exchange.
        if (path[0] == 0)
        {
            return PutWhole(text, workDrive);
        }
        else
        {
            DA_ModifyStorageName(path, 0, nullptr, workDrive.c_str(), text);
        }
        return DA_S_OK;
    default: // 3
        DA_ModifyStorageName(path, 0, text, nullptr, nullptr);
        return DA_S_OK;
    }
}

[[nodiscard]] DeviceResult PortableProperty(CDeviceSession& session, const WCHAR* id,
                                            std::int32_t type, void* out)
{
    void* content = session.m_hWpdContent;
    auto* text = static_cast<WCHAR*>(out);
    if (type == 4)
    {
        auto* request = static_cast<FolderPathRequest*>(out);
        // The request itself is changed: "Music" is written back as "Music\" before
        // NWPD_AutoCreateFolder gets it. If the added backslash does not fit, no folder is asked
        // for.
        const std::u16string relative = FieldText(request->wszRelativePath) + u"\\";
        if (DeviceResult r = PutWhole(request->wszRelativePath, relative); r != DA_S_OK)
        {
            return r;
        }
        return NWPD_AutoCreateFolder(content, request);
    }
    if (!id)
    {
        return DA_E_INVALIDARG;
    }
    switch (type)
    {
    case 0:
        return NWPD_GetPathById(content, id, text);
    case 1:
        return NWPD_GetParentId(content, id, text);
    case 2:
    case 3:
        return PutWhole(text, View(id));
    default: // 5
    {
        // The DRM state: the one number of the record that only the
        // portable-device library fills.
        DeviceFileInfo record{};
        const DeviceResult result = NWPD_GetFileById(content, id, &record);
        // Here out is a number, not a path buffer. It is written on success alone, so a failed
        // read leaves the caller's value as it was.
        if (result == DA_S_OK)
        {
            std::memcpy(out, &record.lDrmState, sizeof record.lDrmState);
        }
        return result;
    }
    }
}
} // namespace

DeviceResult NDevice_GetFileProperty(DeviceSession handle, const WCHAR* pathOrId, std::int32_t type,
                                     void* out)
{
    return platform::logging::GuardExport(
        "NDevice_GetFileProperty", DA_E_FAILED,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CDeviceSession> session = SessionOf(handle);
            // This range check is what lets the default branches of both helpers stand for a
            // single type: 3 for mass storage, 5 for portable devices.
            if (!session || !out || type < 0 || type > 5)
            {
                return DA_E_INVALIDARG;
            }
            switch (session->m_lKind)
            {
            case DA_KIND_MASS_STORAGE:
                return MassStorageProperty(*session, pathOrId, type, out);
            case DA_KIND_PORTABLE:
                return PortableProperty(*session, pathOrId, type, out);
            case DA_KIND_MODEM:
                return DA_E_UNSUPPORTED;
            default:
                return type == 5 ? DA_E_UNSUPPORTED : DA_E_INVALIDARG;
            }
        });
}
