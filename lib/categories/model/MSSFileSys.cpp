/*
 * Gives access to the files of an attached device through functions looked up by name in a facade
 * module; an operation whose function is absent fails. Most methods take the device's object ids
 * as their paths, and GetPathByID and GetIDByPath translate between these and slash-separated
 * paths below the storage root. On mass storage an id is itself a path and can be computed, while
 * on a portable device it has to be found by scanning folder after folder. CopyFile builds on the
 * other operations: it prepares a renamed source, moves an existing target aside, copies, and then
 * either removes the old object or puts it back.
 */
#include "lib/categories/model/MSSFileSys.h"

#include "lib/categories/model/BaseStream.h"
#include "lib/categories/model/CategoryHelpers.h"
#include "lib/categories/model/DeviceFacade.h"
#include "lib/common/PathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/mount_table.h"
#include "platform/fs/paths.h"
#include "platform/fs/temp_file.h"
#include "platform/module/library.h"

#include <array>
#include <cstring>
#include <filesystem>

namespace
{
constexpr std::size_t kIdChars = MAX_PATH;
// Display paths may come long from a device: asked into a large buffer.
constexpr std::size_t kPropertyChars = 2600;
constexpr int kKindFolders = 2;
constexpr int kKindFiles = 3;
constexpr int kMaxAsideAttempts = 100;

// Ties the facade's scan handle to the folder it runs over. There is no destructor that closes the
// handle, so a scan has to end in EndScan, which closes it and deletes this object.
class CDeviceScan final : public CViewScan
{
public:
    void* m_hScan = nullptr;
    // An own copy, since the caller's text need not outlive the scan; ScanNext writes it into each
    // record.
    std::u16string m_strFolder;
};

// The facade's display form ("\a\b" or "a\b") as a path below the root.
std::u16string FromDeviceForm(std::u16string text)
{
    // Both "\Music\a.mp3" and "Music\a.mp3" become "/Music/a.mp3"; an empty text becomes "/".
    for (char16_t& c : text)
    {
        if (c == u'\\')
        {
            c = u'/';
        }
    }
    if (text.empty() || text.front() != u'/')
    {
        text.insert(text.begin(), u'/');
    }
    return text;
}

// Whether `item` is an entry of the folder `folder` (ids compared exactly).
bool IsFolderOfId(std::u16string_view folder, std::u16string_view item)
{
    if (folder.empty() || !item.starts_with(folder))
    {
        return false;
    }
    // For the folder "E:\Music" the item "E:\Music\a.mp3" passes. "E:\Musical\a.mp3" fails for
    // want of a separator after the prefix, and "E:\Music\x\a.mp3" fails because it lies one level
    // deeper.
    std::u16string_view name = item.substr(folder.size());
    // A folder such as "E:\" ends in its separator already, so none is expected in the rest.
    if (folder.back() != u'\\')
    {
        if (!name.starts_with(u'\\'))
        {
            return false;
        }
        name.remove_prefix(1);
    }
    return !name.empty() && name.find(u'\\') == std::u16string_view::npos;
}

void FillTimes(const DeviceFileInfo& record, FileItemInfo& item)
{
    UINT64 time = 0;
    // A date that cannot be converted leaves the item's field as it was.
    if (DeviceDateToFileTime(record.dLastWriteTime, &time))
    {
        item.ullModified = time;
    }
    if (DeviceDateToFileTime(record.dCreationTime, &time))
    {
        item.ullCreated = time;
    }
    // High part 1 and low part 5 make 4294967301. The cast has to come before the shift, or the
    // high part would be lost.
    item.ullSize = (static_cast<UINT64>(record.ulSizeHigh) << 32) | record.ulSizeLow;
}
} // namespace

// Yields the named function, or null when it is not to be had, so the result is tested before each
// call. It uses m_facade and m_source and therefore works only inside the class's methods.
#define FACADE(name) FACADE_FUNCTION(m_facade, m_source, name)

bool DeviceDateToFileTime(DATE date, UINT64* pOut)
{
    SYSTEMTIME time{};
    FILETIME file{};
    // On failure the output keeps its old value, which FillTimes relies on.
    if (pOut == nullptr || !platform::base::VariantTimeToSystemTime(date, &time) ||
        !platform::base::SystemTimeToFileTime(time, &file))
    {
        return false;
    }
    *pOut = platform::base::FileTimeToUInt64(file);
    return true;
}

void* CMSSFileSys::Device() const
{
    return FacadeDevice(m_source);
}

bool CMSSFileSys::HasFacade() const
{
    // Enough for calls that name an object by its id. Scans and existence checks ask for
    // IsComplete, which also wants the device and storage paths.
    return m_source.ullDeviceModule != 0 && m_source.ullDevice != 0;
}

bool CMSSFileSys::IsComplete() const
{
    return HasFacade() && m_source.wszDevicePath[0] != 0 && m_source.wszStoragePath[0] != 0;
}

bool CMSSFileSys::IsReady()
{
    return IsComplete();
}

// The facade takes the option as text; the library never asks for one.
CViewScan* CMSSFileSys::StartScan(std::u16string_view folder, DWORD /*option*/, bool folders)
{
    const auto start = FACADE(NDevice_StartScan);
    if (!IsComplete() || folder.empty() || start == nullptr)
    {
        return nullptr;
    }
    // The facade wants terminated text, which a string view does not promise; hence the copy here
    // and in the other calls.
    const std::u16string id(folder);
    void* handle = nullptr;
    const DeviceResult result =
        start(Device(), id.c_str(), nullptr, folders ? kKindFolders : kKindFiles, &handle);
    if (result != DA_S_OK || handle == nullptr)
    {
        // A start that reports failure may still have handed out a handle, which is ended here so
        // that it does not leak.
        if (handle != nullptr)
        {
            if (const auto end = FACADE(NDevice_EndScan))
            {
                end(Device(), handle);
            }
        }
        return nullptr;
    }
    auto* scan = new CDeviceScan();
    scan->m_hScan = handle;
    scan->m_strFolder = id;
    return scan;
}

// Answers kViewOk with the next entry, otherwise the facade's own code. The loops over a scan stop
// at anything but kViewOk, so for them the end of the folder and an error look alike.
int CMSSFileSys::ScanNext(CViewScan* scan, FileItemInfo& item)
{
    const auto next = FACADE(NDevice_ScanNext);
    auto* pScan = static_cast<CDeviceScan*>(scan);
    if (pScan == nullptr || next == nullptr)
    {
        return kViewFailed;
    }
    DeviceFileInfo record{};
    for (;;)
    {
        const DeviceResult result = next(Device(), pScan->m_hScan, &record);
        if (result != DA_S_OK)
        {
            return static_cast<int>(result);
        }
        // An id that fills its whole field was cut: the object cannot be named.
        if (record.wszFullPath[kIdChars - 1] == 0)
        {
            break;
        }
        // Emptied so that the tail of the long id cannot make the next record look cut as well.
        record = DeviceFileInfo{};
    }
    item.bFolder = record.lIsFolder != 0;
    item.strPath = record.wszFullPath;
    item.strName = FieldText(record.wszName, std::size(record.wszName));
    item.strThirdPath = pScan->m_strFolder;
    if (!item.bFolder)
    {
        FillTimes(record, item);
    }
    item.bHidden = record.lIsHidden != 0;
    item.anIntegers.fill(-1);
    return kViewOk;
}

int CMSSFileSys::EndScan(CViewScan* scan)
{
    auto* pScan = static_cast<CDeviceScan*>(scan);
    const auto end = FACADE(NDevice_EndScan);
    if (pScan != nullptr && pScan->m_hScan != nullptr && end != nullptr)
    {
        end(Device(), pScan->m_hScan);
    }
    // The scan object goes even when the facade has no function to end it; a null scan is
    // accepted.
    delete pScan;
    return end == nullptr ? kViewFailed : kViewOk;
}

// Leaves item.bFolder as the caller set it: the record's folder flag is not passed on, so callers
// that ask for a folder set it themselves.
int CMSSFileSys::GetItemInfo(std::u16string_view path, FileItemInfo& item)
{
    const auto get = FACADE(NDevice_GetFileById);
    if (!HasFacade() || path.empty() || get == nullptr)
    {
        return kViewFailed;
    }
    DeviceFileInfo record{};
    if (get(Device(), std::u16string(path).c_str(), &record) != DA_S_OK)
    {
        return kViewFailed;
    }
    FillTimes(record, item);
    item.strPath = FieldText(record.wszFullPath, std::size(record.wszFullPath));
    item.strName = FieldText(record.wszName, std::size(record.wszName));
    item.bHidden = record.lIsHidden != 0;
    item.anIntegers.fill(-1);
    for (std::u16string& text : item.astrTexts)
    {
        text.clear();
    }
    return kViewOk;
}

bool CMSSFileSys::IsItemExist(std::u16string_view path, bool /*folder*/)
{
    const auto get = FACADE(NDevice_GetFileById);
    DeviceFileInfo record{};
    // The kind is not compared: an id that belongs to a file also answers true when a folder was
    // asked for.
    return IsComplete() && !path.empty() && get != nullptr &&
           get(Device(), std::u16string(path).c_str(), &record) == DA_S_OK;
}

CViewScan* CMSSFileSys::List(std::u16string_view folder, bool folders)
{
    return StartScan(folder, 0, folders);
}

bool CMSSFileSys::FindInFolder(std::u16string_view folder, std::u16string_view name, bool folders,
                               std::u16string& id)
{
    CViewScan* scan = List(folder, folders);
    if (scan == nullptr)
    {
        return false;
    }
    bool found = false;
    FileItemInfo item;
    // The first entry of the right kind whose name matches under the source's path rule wins.
    // Without a match the id stays untouched, and the scan is ended either way.
    while (!found && ScanNext(scan, item) == kViewOk)
    {
        if (item.bFolder == folders && platform::fs::SamePath(item.strName, name, m_pathRule))
        {
            id = item.strPath;
            found = true;
        }
        item = FileItemInfo();
    }
    EndScan(scan);
    return found;
}

bool CMSSFileSys::WalkFolders(std::u16string_view path, std::u16string& id)
{
    // Starts at the storage's own id and replaces it level by level: for "/Music/Rock" it looks
    // for "Music" in the storage, then for "Rock" in the folder found. An empty path or "/" yields
    // the storage itself. Each level costs one scan.
    std::u16string current = m_source.wszStoragePath;
    std::size_t position = !path.empty() && path.front() == u'/' ? 1 : 0;
    while (position < path.size())
    {
        const std::size_t slash = path.find(u'/', position);
        const std::u16string_view component =
            path.substr(position, slash == std::u16string_view::npos ? std::u16string_view::npos
                                                                     : slash - position);
        position = slash == std::u16string_view::npos ? path.size() : slash + 1;
        if (component.empty())
        {
            break;
        }
        std::u16string next;
        if (!FindInFolder(current, component, true, next))
        {
            // The caller's id is written only after the last level, so a failed walk leaves it as
            // it was.
            return false;
        }
        current = next;
    }
    id = current;
    return true;
}

bool CMSSFileSys::GetIDByPath(std::u16string_view path, std::u16string& id, bool folder)
{
    switch (SourceKind())
    {
    case enumCategorySourceKind_MassStorage:
    {
        std::u16string candidate;
        // The id is computed from the text alone, so the device still has to confirm that the
        // object exists.
        if (!StorageIdOf(path, candidate))
        {
            return false;
        }
        if (!IsItemExist(candidate, folder))
        {
            id.clear();
            return false;
        }
        id = std::move(candidate);
        return true;
    }
    case enumCategorySourceKind_PortableDevice:
    {
        // Ids of a portable device do not follow from names. A folder is walked to directly; for a
        // file its parent is walked to and then searched for the name.
        if (folder)
        {
            return WalkFolders(path, id);
        }
        std::u16string parent;
        std::u16string found;
        if (!WalkFolders(ParentOfPath(path), parent) ||
            !FindInFolder(parent, NameOfPath(path), false, found))
        {
            return false;
        }
        id = found;
        return true;
    }
    default:
        return false;
    }
}

bool CMSSFileSys::StorageIdOf(std::u16string_view path, std::u16string& id) const
{
    if (path.empty())
    {
        return false;
    }
    // The storage path has to bring the separator itself: "E:\" and "/Music/Rock/" make
    // "E:\Music\Rock".
    if (path.front() == u'/' || path.front() == u'\\')
    {
        path.remove_prefix(1);
    }
    const std::u16string_view storage = m_source.wszStoragePath;
    // At most MAX_PATH - 1 characters pass, which leaves room for the terminator in the facade's
    // fixed fields.
    if (storage.size() + path.size() >= MAX_PATH)
    {
        return false;
    }
    id.reserve(storage.size() + path.size());
    id = storage;
    for (char16_t c : path)
    {
        id += c == u'/' ? u'\\' : c;
    }
    // A trailing separator goes, but not the storage's own: the path "/" gives "E:\" and not "E:".
    if (id.size() > storage.size() && id.back() == u'\\')
    {
        id.pop_back();
    }
    return true;
}

bool CMSSFileSys::GetFolderIDOfItem(std::u16string_view itemId, std::u16string_view folder,
                                    std::u16string& id)
{
    // A drive's ids are its paths: the folder an item was just found in
    // exists, and its id is the item's own path up to its name.
    std::u16string candidate;
    // Saves a query to the device. When the item does not lie directly in the folder, or the
    // source is no drive, the ordinary lookup below decides.
    if (SourceKind() == enumCategorySourceKind_MassStorage && IsComplete() &&
        StorageIdOf(folder, candidate) && IsFolderOfId(candidate, itemId))
    {
        id = std::move(candidate);
        return true;
    }
    return GetIDByPath(folder, id, true);
}

bool CMSSFileSys::GetPathByID(std::u16string_view id, std::u16string& path, bool /*folder*/)
{
    const auto property = FACADE(NDevice_GetFileProperty);
    if (id.empty() || property == nullptr || !HasFacade())
    {
        return false;
    }
    std::array<WCHAR, kPropertyChars> text{};
    // Property 0 is the display path of the object, property 1, used by GetPathID, the id of its
    // parent folder.
    if (property(Device(), std::u16string(id).c_str(), 0, text.data()) != DA_S_OK)
    {
        return false;
    }
    const std::u16string shown = FieldText(text.data(), text.size());
    // A path that is too long is refused rather than cut, since a cut one would name something
    // else.
    if (shown.size() >= MAX_PATH)
    {
        return false;
    }
    path = FromDeviceForm(shown);
    return true;
}

bool CMSSFileSys::GetPathID(std::u16string_view path, std::u16string& parent)
{
    const auto property = FACADE(NDevice_GetFileProperty);
    if (path.empty() || property == nullptr || !HasFacade())
    {
        return false;
    }
    std::array<WCHAR, kPropertyChars> text{};
    // The path given is an object id; on failure the caller's parent text is left unchanged.
    if (property(Device(), std::u16string(path).c_str(), 1, text.data()) != DA_S_OK)
    {
        return false;
    }
    parent = FieldText(text.data(), text.size());
    return true;
}

ByteStreamPtr CMSSFileSys::OpenStream(std::u16string_view path, int accessMode, DWORD option)
{
    if (SourceKind() != enumCategorySourceKind_MassStorage)
    {
        return CBaseStream::Open(path, &m_source, accessMode, option);
    }
    // A drive's file is reached below the folder where the drive is mounted.
    if (path.size() < 3 || path[1] != u':' || path[2] != u'\\')
    {
        return nullptr;
    }
    // The letter is raised to upper case for the lookup, so "e:\" and "E:\" reach the same drive.
    // One beyond ASCII would not survive the cast to char and counts as not mounted.
    const char16_t letter = platform::base::ToUpperAscii(path.substr(0, 1))[0];
    const auto mount = letter > 0x7F ? std::nullopt
                                     : platform::device::DriveLetterTable::Instance().MountPointOf(
                                           static_cast<char>(letter));
    if (!mount)
    {
        return nullptr;
    }
    // The mount point replaces the device path in a copy, so that the facade calls keep getting
    // the original from m_source.
    SourceInfo local = m_source;
    std::fill(std::begin(local.wszDevicePath), std::end(local.wszDevicePath), u'\0');
    if (!platform::base::CopyWhole(local.wszDevicePath, MAX_PATH,
                                   platform::base::Utf8ToUtf16(*mount)))
    {
        return nullptr;
    }
    // Keeps the separator after the colon, which becomes the leading slash: with E mounted at
    // "/media/usb", "E:\Music\a.mp3" opens "/Music/a.mp3" below that folder.
    std::u16string below(path.substr(2));
    for (char16_t& c : below)
    {
        if (c == u'\\')
        {
            c = u'/';
        }
    }
    return CBaseStream::Open(below, &local, accessMode, option);
}

int CMSSFileSys::CreateFolder(std::u16string_view parent, std::u16string_view name,
                              std::u16string* newPath)
{
    const auto create = FACADE(NDevice_CreateFolder);
    if (!HasFacade() || parent.empty() || name.empty() || create == nullptr)
    {
        return kViewFailed;
    }
    WCHAR out[kIdChars] = {};
    const DeviceResult result =
        create(Device(), std::u16string(parent).c_str(), std::u16string(name).c_str(), out);
    if (result == DA_S_OK && newPath != nullptr)
    {
        *newPath = FieldText(out, kIdChars);
    }
    // Passes the facade's own code on, whereas RenameFolder turns each failure into kViewFailed.
    return static_cast<int>(result);
}

int CMSSFileSys::RenameFolder(std::u16string_view folder, std::u16string_view newName,
                              std::u16string* newPath)
{
    const auto rename = FACADE(NDevice_RenameFolder);
    if (!HasFacade() || folder.empty() || newName.empty() || rename == nullptr)
    {
        return kViewFailed;
    }
    WCHAR out[kIdChars] = {};
    if (rename(Device(), std::u16string(folder).c_str(), std::u16string(newName).c_str(), out) !=
        DA_S_OK)
    {
        return kViewFailed;
    }
    if (newPath != nullptr)
    {
        *newPath = FieldText(out, kIdChars);
    }
    return kViewOk;
}

int CMSSFileSys::DeleteFolder(std::u16string_view folder)
{
    // Files go first, then the sub-folders by recursion, and last the emptied folder itself. The
    // first failure stops the work, and what was deleted until then stays deleted.
    for (bool folders : {false, true})
    {
        CViewScan* scan = List(folder, folders);
        if (scan == nullptr)
        {
            return kViewFailed;
        }
        int result = kViewOk;
        FileItemInfo item;
        while (result == kViewOk && ScanNext(scan, item) == kViewOk)
        {
            result = folders ? DeleteFolder(item.strPath) : DeleteFile(item.strPath, true);
            item = FileItemInfo();
        }
        // Reached after a failed deletion too, so the scan is closed before the method returns.
        EndScan(scan);
        if (result != kViewOk)
        {
            return kViewFailed;
        }
    }
    // A folder that is no longer there once its content is gone counts as deleted.
    if (!IsItemExist(folder, true))
    {
        return kViewOk;
    }
    const auto remove = FACADE(NDevice_DeleteFolder);
    return remove != nullptr && remove(Device(), std::u16string(folder).c_str()) == DA_S_OK
               ? kViewOk
               : kViewFailed;
}

bool CMSSFileSys::CreateFile(std::u16string_view parent, std::u16string_view name,
                             std::u16string* newPath)
{
    const auto create = FACADE(NDevice_CreateFile);
    if (!HasFacade() || parent.empty() || name.empty() || create == nullptr)
    {
        return false;
    }
    WCHAR out[kIdChars] = {};
    if (create(Device(), std::u16string(parent).c_str(), std::u16string(name).c_str(), out) !=
        DA_S_OK)
    {
        return false;
    }
    if (newPath != nullptr)
    {
        *newPath = FieldText(out, kIdChars);
    }
    return true;
}

int CMSSFileSys::RenameFile(std::u16string_view file, std::u16string_view newName,
                            std::u16string* newPath)
{
    const auto rename = FACADE(NDevice_RenameFile);
    if (!HasFacade() || file.empty() || newName.empty() || rename == nullptr)
    {
        return kViewFailed;
    }
    WCHAR out[kIdChars] = {};
    const DeviceResult result =
        rename(Device(), std::u16string(file).c_str(), std::u16string(newName).c_str(), out);
    // A name already taken gets a code of its own because MoveAside answers it by trying another
    // name.
    if (result == DA_E_EXISTS)
    {
        return kViewNameExists;
    }
    if (result == DA_S_OK && newPath != nullptr)
    {
        *newPath = FieldText(out, kIdChars);
    }
    return static_cast<int>(result);
}

int CMSSFileSys::DeleteFile(std::u16string_view file, bool /*toRecycleBin*/)
{
    const auto remove = FACADE(NDevice_DeleteFile);
    if (!HasFacade() || file.empty() || remove == nullptr)
    {
        return kViewFailed;
    }
    // A missing object counts as deleted, so a caller may repeat the call. The recycle bin flag
    // has no effect here.
    if (!IsItemExist(file, false))
    {
        return kViewOk;
    }
    return remove(Device(), std::u16string(file).c_str()) == DA_S_OK ? kViewOk : kViewFailed;
}

bool CMSSFileSys::TargetPath(std::u16string_view folder, std::u16string_view name,
                             std::u16string& path)
{
    if (!GetPathByID(folder, path, true))
    {
        return false;
    }
    // The folder's id is turned into a display path first, because GetIDByPath, which CopyFile
    // calls with the result, expects that form.
    path = JoinPath(path, name);
    return path.size() < MAX_PATH;
}

namespace
{
// The debugger line for an object a failed step left on the phone, so that
// it can be found under its name there.
void NoteLeftOnDevice(std::u16string_view what, std::u16string_view id)
{
    const std::string line = "Shelver: " + platform::base::Utf16ToUtf8(what) +
                             " stays on the device as " + platform::base::Utf16ToUtf8(id) + "\n";
    platform::base::OutputDebugStringA(line.c_str());
}
} // namespace

bool CMSSFileSys::MoveAside(std::u16string_view id, std::u16string_view name, std::u16string& aside)
{
    for (int attempt = 1; attempt <= kMaxAsideAttempts; ++attempt)
    {
        // "song.mp3" becomes "song.mp3.replaced-1", then "song.mp3.replaced-2" and so on up to
        // 100. Only a name already taken leads to another try; any other failure ends the search,
        // since a new name would not help.
        const std::u16string spare = std::u16string(name) + u".replaced-" +
                                     platform::base::Utf8ToUtf16(std::to_string(attempt));
        const int result = RenameFile(id, spare, &aside);
        if (result == kViewOk)
        {
            // Mass storage answers the new path; a portable device keeps the id.
            if (aside.empty())
            {
                aside = id;
            }
            return true;
        }
        if (result != kViewNameExists)
        {
            return false;
        }
    }
    return false;
}

namespace
{
// The source under the target's own name, in a folder of its own, so that
// the device takes the object's format from its name and the copy never
// lands on another object of the folder. Goes with the object.
class CNamedSource
{
public:
    CNamedSource(std::u16string_view source, std::u16string_view name)
    {
        // A fresh folder per copy, so that the target's name cannot clash with another file there.
        const auto folder = platform::fs::CreateTempFolder();
        if (!folder)
        {
            return;
        }
        m_folder = *folder;
        const std::filesystem::path from = platform::fs::PathFromWide(source);
        const std::filesystem::path to = m_folder / platform::fs::PathFromWide(name);
        std::error_code error;
        // A hard link costs no copying but works only within one file system; where it fails, the
        // content is copied instead.
        std::filesystem::create_hard_link(from, to, error);
        if (error)
        {
            error.clear();
            std::filesystem::copy_file(from, to, error);
        }
        // Otherwise the path stays empty, which is how the caller learns of the failure. The
        // folder is removed by the destructor in both cases.
        if (!error)
        {
            m_strPath = platform::fs::WideFromPath(to);
        }
    }
    ~CNamedSource()
    {
        if (!m_folder.empty())
        {
            std::error_code ignored;
            // Removes the link or the copy with its folder; the source file keeps its own name and
            // content.
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    // Not copyable, because a second object would remove the folder while the first still needs
    // it.
    CNamedSource(const CNamedSource&) = delete;
    CNamedSource& operator=(const CNamedSource&) = delete;

    const std::u16string& Path() const { return m_strPath; }

private:
    std::filesystem::path m_folder;
    std::u16string m_strPath;
};
} // namespace

int CMSSFileSys::CopyFile(const LONG* cancel, std::u16string_view source,
                          std::u16string_view folder, std::u16string_view newName,
                          std::u16string* newPath)
{
    const auto copy = FACADE(NDevice_CopyFile);
    // The cancel flag is read once, before anything on the device changes; a copy under way is not
    // interrupted by it.
    if (source.empty() || folder.empty() || (cancel != nullptr && *cancel != 0) || !HasFacade() ||
        copy == nullptr)
    {
        return kViewFailed;
    }
    const std::u16string name =
        newName.empty() ? std::u16string(NameOfPath(source)) : std::u16string(newName);
    std::u16string targetPath;
    // A slash would turn the name into a path to another folder.
    if (name.empty() || name.find(u'/') != std::u16string::npos ||
        !TargetPath(folder, name, targetPath))
    {
        return kViewFailed;
    }
    // Prepared before the old object is moved, so that a source that cannot be read leaves the
    // device untouched.
    const CNamedSource named(source, name);
    if (named.Path().empty())
    {
        return kViewFailed;
    }
    // The old object steps aside under a spare name until the new one is
    // complete, and gets its name back when the copy fails.
    std::u16string existing;
    std::u16string aside;
    // Without an object of that name nothing is moved and aside stays empty, which the steps below
    // take to mean that there is nothing to restore or delete.
    if (GetIDByPath(targetPath, existing, false) && !MoveAside(existing, name, aside))
    {
        return kViewFailed;
    }
    WCHAR out[kIdChars] = {};
    const DeviceResult result = copy(Device(), named.Path().c_str(), std::u16string(folder).c_str(),
                                     DA_DIRECTION_PC_TO_DEVICE, out);
    if (result != DA_S_OK)
    {
        // Whatever the facade had already copied goes. A busy device made
        // no copy: the caller hears so and may try again.
        std::u16string partial;
        // The partial copy has to go before the old object is renamed back, because it holds the
        // very name that the old one needs.
        if (GetIDByPath(targetPath, partial, false) && DeleteFile(partial, false) != kViewOk)
        {
            NoteLeftOnDevice(u"a part of the copy", partial);
        }
        std::u16string back;
        if (!aside.empty() && RenameFile(aside, name, &back) != kViewOk)
        {
            NoteLeftOnDevice(u"the old file", aside);
        }
        return static_cast<int>(result);
    }
    // The old object is deleted only now that the new one is complete. If that fails, the copy
    // still counts as done and the leftover is merely noted.
    if (!aside.empty() && DeleteFile(aside, false) != kViewOk)
    {
        NoteLeftOnDevice(u"the replaced file", aside);
    }
    if (newPath != nullptr)
    {
        *newPath = FieldText(out, kIdChars);
    }
    return kViewOk;
}

bool CMSSFileSys::IsBusy()
{
    const auto busy = FACADE(NDevice_IsBusy);
    // Only the explicit busy answer counts; without a facade, or on any other error, the device is
    // reported as not busy.
    return HasFacade() && busy != nullptr && busy(Device(), 0) == DA_E_BUSY;
}

bool CMSSFileSys::GetDriveFreeSpace(std::u16string_view /*path*/, UINT64* freeBytes,
                                    UINT64* totalBytes)
{
    const auto space = FACADE(NDevice_GetDriveFreeSpace);
    // Either output may be null, but not both. Neither is written when the query fails.
    if ((freeBytes == nullptr && totalBytes == nullptr) || !HasFacade() || space == nullptr)
    {
        return false;
    }
    std::int64_t free = 0;
    std::int64_t total = 0;
    if (space(Device(), m_source.wszDevicePath, m_source.wszStoragePath, &free, &total, 0) !=
        DA_S_OK)
    {
        return false;
    }
    if (freeBytes != nullptr)
    {
        *freeBytes = static_cast<UINT64>(free);
    }
    if (totalBytes != nullptr)
    {
        *totalBytes = static_cast<UINT64>(total);
    }
    return true;
}
