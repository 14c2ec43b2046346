#pragma once

// The view over a phone's storage, reached through the device facade
// whose module and device handles the session's source description
// carries: mass storage (ids are the drive's full paths) or a portable
// device (ids are the device's object ids). The facade's functions are
// looked up by name in its module once and kept while the description
// names that module; the view holds no device handle between calls, and
// every listing it opens for its own work is ended before it returns.
// Paths as the categories and the user see them are "/"-separated below
// the storage's root.
// Replacing an object is never a delete before the new one exists: an
// existing target is moved aside under a spare name, the new object is
// copied under its own name (from a private temporary folder, so that the
// device takes its format from the name), and only then is the old one
// deleted; on failure the old one gets its name back. A busy device is
// reported, never taken for a finished copy. Each call is one or more
// facade requests (the folder a drive's item was just found in is known
// from the item's id); nothing is cached.

#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/DeviceFacade.h"
#include "platform/base/time.h"

class CMSSFileSys final : public CComFileSys
{
public:
    bool IsReady() override;
    CViewScan* StartScan(std::u16string_view folder, DWORD option, bool folders) override;
    [[nodiscard]] int ScanNext(CViewScan* scan, FileItemInfo& item) override;
    int EndScan(CViewScan* scan) override;
    [[nodiscard]] int GetItemInfo(std::u16string_view path, FileItemInfo& item) override;
    bool IsItemExist(std::u16string_view path, bool folder) override;
    bool GetIDByPath(std::u16string_view path, std::u16string& id, bool folder) override;
    bool GetPathByID(std::u16string_view id, std::u16string& path, bool folder) override;
    bool GetFolderIDOfItem(std::u16string_view itemId, std::u16string_view folder,
                           std::u16string& id) override;
    bool GetPathID(std::u16string_view path, std::u16string& parent) override;
    ByteStreamPtr OpenStream(std::u16string_view path, int accessMode, DWORD option) override;
    [[nodiscard]] int CreateFolder(std::u16string_view parent, std::u16string_view name,
                                   std::u16string* newPath) override;
    [[nodiscard]] int RenameFolder(std::u16string_view folder, std::u16string_view newName,
                                   std::u16string* newPath) override;
    [[nodiscard]] int DeleteFolder(std::u16string_view folder) override;
    bool CreateFile(std::u16string_view parent, std::u16string_view name,
                    std::u16string* newPath) override;
    [[nodiscard]] int RenameFile(std::u16string_view file, std::u16string_view newName,
                                 std::u16string* newPath) override;
    [[nodiscard]] int DeleteFile(std::u16string_view file, bool toRecycleBin) override;
    [[nodiscard]] int CopyFile(const LONG* cancel, std::u16string_view source,
                               std::u16string_view folder, std::u16string_view newName,
                               std::u16string* newPath) override;
    bool IsBusy() override;
    bool GetDriveFreeSpace(std::u16string_view path, UINT64* freeBytes,
                           UINT64* totalBytes) override;

private:
    void* Device() const;
    bool HasFacade() const;
    bool IsComplete() const;
    // The listing of one folder's files or sub-folders, for the view's own walks.
    CViewScan* List(std::u16string_view folder, bool folders);
    // The id of the entry of that name in the folder (compared by the view's rule).
    bool FindInFolder(std::u16string_view folder, std::u16string_view name, bool folders,
                      std::u16string& id);
    bool WalkFolders(std::u16string_view path, std::u16string& id);
    // The mass-storage id of a path below the storage's root, not asked of
    // the device; false when it would not fit.
    bool StorageIdOf(std::u16string_view path, std::u16string& id) const;
    // The path of the folder's entry of that name, as GetIDByPath takes it.
    bool TargetPath(std::u16string_view folder, std::u16string_view name, std::u16string& path);
    // Renames an existing object to a name of its folder nobody uses.
    bool MoveAside(std::u16string_view id, std::u16string_view name, std::u16string& aside);

    mutable CFacadeFunctions m_facade;
};

// A device's automation date as a FILETIME value: the conversion every
// store of the suite uses, to the nearest second. False when the date is
// out of the calendar's range.
bool DeviceDateToFileTime(DATE date, UINT64* pOut);
