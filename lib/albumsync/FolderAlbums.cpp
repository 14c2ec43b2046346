// Folder albums (AlbumStyle 1 and 3): the counterpart of a folder album is
// not a category of its own but the other side's whole library (its "All"
// category) and a folder in it that mirrors where the album lies on its own
// side.
//
// A PC path here has no drive letter of its own: for a PC folder outside
// the library the counterpart keeps the folder's whole path below the base
// folder (where a drive path keeps its letter as the first folder, and a
// network path its server and share).

#include "lib/albumsync/Tidewell.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"

#include <algorithm>
#include <filesystem>

namespace
{
constexpr char16_t kDeviceSeparator = u'\\';
constexpr char16_t kPcSeparator = std::filesystem::path::preferred_separator;
// What older versions named the device's picture folder below the import folder.
constexpr std::u16string_view kOldPictureFolder = u"DeviceRoot\\mobile\\picture";

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

std::u16string_view WithoutLeadingSeparators(std::u16string_view path)
{
    while (!path.empty() && IsSeparator(path.front()))
    {
        path.remove_prefix(1);
    }
    return path;
}

std::u16string_view WithoutTrailingSeparators(std::u16string_view path)
{
    while (path.size() > 1 && IsSeparator(path.back()))
    {
        path.remove_suffix(1);
    }
    return path;
}

// Both separators stand for one, so the two sides' forms compare equal.
std::u16string Normal(std::u16string_view path)
{
    std::u16string text = platform::base::FoldCase(path);
    std::replace(text.begin(), text.end(), u'/', u'\\');
    return text;
}

// Whether `path` is `folder` or lies below it; the rest below it when so.
bool LiesIn(std::u16string_view path, std::u16string_view folder, std::u16string_view* rest)
{
    folder = WithoutTrailingSeparators(folder);
    if (folder.empty() || path.size() < folder.size() ||
        Normal(path.substr(0, folder.size())) != Normal(folder))
    {
        return false;
    }
    const bool boundary = path.size() == folder.size() || IsSeparator(path[folder.size()]) ||
                          IsSeparator(folder.back());
    if (boundary)
    {
        *rest = WithoutLeadingSeparators(path.substr(folder.size()));
    }
    return boundary;
}

// The separator a side's paths use: the base folder's own, when it shows one.
char16_t SeparatorOf(std::u16string_view base, char16_t fallback)
{
    if (base.find(u'\\') != std::u16string_view::npos)
    {
        return u'\\';
    }
    return base.find(u'/') != std::u16string_view::npos ? u'/' : fallback;
}

std::u16string WithSeparator(std::u16string_view path, char16_t separator)
{
    std::u16string text(path);
    std::replace_if(text.begin(), text.end(), IsSeparator, separator);
    return text;
}

// "%s\%s", without doubling a separator the base ends with.
std::u16string Under(std::u16string_view base, std::u16string_view rest, char16_t separator)
{
    std::u16string path(base);
    if (rest.empty())
    {
        return path;
    }
    if (path.empty() || !IsSeparator(path.back()))
    {
        path += separator;
    }
    return path + WithSeparator(rest, separator);
}

// A folder outside the library as a relative path: a drive path keeps its
// letter as its first folder, a network path its server.
std::u16string OutsideFolder(std::u16string_view path)
{
    if (path.size() >= 2 && path[1] == u':')
    {
        return std::u16string(1, path[0]) + kDeviceSeparator +
               std::u16string(WithoutLeadingSeparators(path.substr(2)));
    }
    std::u16string source(path);
    WCHAR fixed[MAX_PATH] = {};
    if (source.size() < MAX_PATH && DA_FixNetPath(source.c_str(), fixed))
    {
        return std::u16string(WithoutLeadingSeparators(fixed));
    }
    return std::u16string(WithoutLeadingSeparators(path));
}
} // namespace

std::u16string FolderAlbumTarget(std::u16string_view path, std::u16string_view first,
                                 std::u16string_view base, std::u16string_view importFolder,
                                 char16_t separator)
{
    std::u16string_view rest;
    if (!LiesIn(path, first, &rest))
    {
        return Under(base, OutsideFolder(path), separator);
    }
    std::u16string_view imported;
    std::u16string_view below;
    if (!importFolder.empty() && LiesIn(rest, importFolder, &imported) &&
        !LiesIn(imported, kOldPictureFolder, &below))
    {
        // What was imported from outside the other side's library goes back
        // to where it came from.
        return imported.empty() ? std::u16string() : separator + WithSeparator(imported, separator);
    }
    return Under(base, rest, separator);
}

ItemID CTidewell::AllCategory(void* session)
{
    const ItemID root = m_category.NShelver_GetRootID(session);
    const INT32 count = m_category.NShelver_GetNum(session, root, 1);
    for (INT32 i = 0; i < count; ++i)
    {
        const ItemID library = m_category.NShelver_GetItemID(session, root, 1, i);
        if (Attribute(session, library, 1).empty())
        {
            return m_category.NShelver_GetNum(session, library, 1) > 0
                       ? m_category.NShelver_GetItemID(session, library, 1, 0)
                       : 0;
        }
    }
    return 0;
}

std::u16string CTidewell::FirstFolder(void* session)
{
    // The library list comes first and holds the library's own folder. A
    // session without one shows its folder's albums below the root, and an
    // album of them is no whole library.
    const ItemID root = m_category.NShelver_GetRootID(session);
    const ItemID first = m_category.NShelver_GetNum(session, root, 1) > 0
                             ? m_category.NShelver_GetItemID(session, root, 1, 0)
                             : 0;
    return first != 0 && Attribute(session, first, 1).empty() ? Attribute(session, first, 3)
                                                              : Attribute(session, root, 3);
}

void CTidewell::CreateActualAlbum(AlbumRecord& album, int missing)
{
    const bool onDevice = missing == enumSide_Device;
    const int present = onDevice ? enumSide_Pc : enumSide_Device;
    void* session = SessionOf(album, missing);
    void* source = SessionOf(album, present);
    // The album's folder and the first folder of its side, the device ones
    // in the device facade's storage form.
    const std::u16string path = onDevice ? album.strPathOnPc : StorageForm(album.strDeviceFolder);
    const std::u16string first = onDevice ? FirstFolder(source) : StorageForm(FirstFolder(source));
    const ItemID all = session != nullptr ? AllCategory(session) : 0;
    if (all == 0)
    {
        DA_WriteLog(0, u"CreateActualAlbumOnDevice: Wrong 'All' Id of Category!");
        RaiseAlbumError(album, DAERR_TIDEWELL_CREATEFAILED, path);
        return;
    }
    // The album of the first folder itself is the whole library.
    const std::u16string base = Attribute(session, all, 2);
    const std::u16string target =
        FolderAlbumTarget(path, first, base, m_strImportFolder,
                          SeparatorOf(base, onDevice ? kDeviceSeparator : kPcSeparator));
    if (target.size() > MAX_PATH - 1)
    {
        DA_WriteLog(0, u"The constructed folder path is too long!");
        RaiseAlbumError(album, DAERR_TIDEWELL_NAMETOOLONG, path);
        return;
    }
    album.bFolderMade = true;
    std::u16string_view below;
    if (LiesIn(target, base, &below))
    {
        album.strMadeBelow = below;
    }
    if (!onDevice)
    {
        album.stRequest.IdInPc = all;
        album.strPathOnPc = target;
        return;
    }
    album.stRequest.IdInDevice = all;
    WCHAR storage[MAX_PATH] = {};
    album.strPathOnDevice =
        DA_ModifyStorageName(target.c_str(), 0, storage, nullptr, nullptr) ? storage : target;
    if (album.strPathOnDevice.empty())
    {
        album.strPathOnDevice = u"\\";
    }
}
