#pragma once

// The file-system view: the one way in which a session's categories,
// playlists and file nodes reach the files of their source. A view lists
// folders, reads one item's attributes, maps between paths and the ids it
// knows items by, creates, renames and deletes files and folders, opens
// streams and reports free space and whether the device is busy. Views
// keep no state between calls beyond their copy of the source description
// and open listings.

#include "lib/categories/model/ByteStream.h"
#include "lib/categories/model/ShelverTypes.h"
#include "platform/fs/path_case.h"

#include <string>
#include <string_view>
#include <vector>

// An open listing of one folder; each view keeps its own kind.
class CViewScan
{
public:
    virtual ~CViewScan() = default;
};

class CComFileSys
{
public:
    virtual ~CComFileSys() = default;

    // Keeps the first part of the block; false for null.
    bool SetSourceInfo(const SourceInfo* info);
    const SourceInfo* GetSourceInfo() const { return &m_source; }
    CategorySourceKind SourceKind() const
    {
        return static_cast<CategorySourceKind>(m_source.dwSourceKind);
    }

    virtual bool IsReady() = 0;
    // Lists the files (or the sub-folders) of a folder; null when it cannot.
    virtual CViewScan* StartScan(std::u16string_view folder, DWORD option, bool folders) = 0;
    // 0 and the next entry; any other value at the end.
    [[nodiscard]] virtual int ScanNext(CViewScan* scan, FileItemInfo& item) = 0;
    virtual int EndScan(CViewScan* scan) = 0;
    // The files and the sub-folders of a folder together, each entry read
    // once where the view can; false when the folder cannot be listed. The
    // entries are those of the two listings, in their order.
    virtual bool ListFolder(std::u16string_view folder, std::vector<FileItemInfo>& files,
                            std::vector<FileItemInfo>& folders);
    // 0 and the item's attributes; the folder flag is not written.
    [[nodiscard]] virtual int GetItemInfo(std::u16string_view path, FileItemInfo& item) = 0;
    virtual bool IsItemExist(std::u16string_view path, bool folder) = 0;
    virtual bool GetIDByPath(std::u16string_view path, std::u16string& id, bool folder) = 0;
    virtual bool GetPathByID(std::u16string_view id, std::u16string& path, bool folder) = 0;
    // The id of `folder`, the folder the item `itemId` was just found in,
    // as GetIDByPath answers for a folder.
    virtual bool GetFolderIDOfItem(std::u16string_view itemId, std::u16string_view folder,
                                   std::u16string& id);
    // The id of the folder that holds the item.
    virtual bool GetPathID(std::u16string_view path, std::u16string& parent) = 0;
    // Access mode 0 reads, 1 writes from the start (creating the file).
    virtual ByteStreamPtr OpenStream(std::u16string_view path, int accessMode, DWORD option) = 0;
    [[nodiscard]] virtual int CreateFolder(std::u16string_view parent, std::u16string_view name,
                                           std::u16string* newPath) = 0;
    [[nodiscard]] virtual int RenameFolder(std::u16string_view folder, std::u16string_view newName,
                                           std::u16string* newPath) = 0;
    [[nodiscard]] virtual int DeleteFolder(std::u16string_view folder) = 0;
    virtual bool CreateFile(std::u16string_view parent, std::u16string_view name,
                            std::u16string* newPath) = 0;
    [[nodiscard]] virtual int RenameFile(std::u16string_view file, std::u16string_view newName,
                                         std::u16string* newPath) = 0;
    [[nodiscard]] virtual int DeleteFile(std::u16string_view file, bool toRecycleBin) = 0;
    // Puts the source file into the folder under the new name, replacing
    // a file of that name; a set cancel word refuses.
    [[nodiscard]] virtual int CopyFile(const LONG* cancel, std::u16string_view source,
                                       std::u16string_view folder, std::u16string_view newName,
                                       std::u16string* newPath) = 0;
    // Operations 0 to 2 (1: renaming media files) work in every view.
    bool IsSupportedOperation(int operation) const { return operation >= 0 && operation <= 2; }
    virtual bool IsBusy() = 0;
    // How the source's file system compares names (exactly on the PC's Linux
    // file systems, with letter case folded on FAT, exFAT and MTP storage);
    // the session decides it once, before it shows a node.
    platform::fs::PathCase PathRule() const { return m_pathRule; }
    void SetPathRule(platform::fs::PathCase rule) { m_pathRule = rule; }
    // Whether the folder holds an entry of that name, compared by the rule.
    virtual bool CheckItemInFolder(std::u16string_view folder, std::u16string_view name,
                                   bool folders, std::u16string* foundPath);
    virtual bool GetDriveFreeSpace(std::u16string_view path, UINT64* freeBytes,
                                   UINT64* totalBytes) = 0;

protected:
    SourceInfo m_source{};
    platform::fs::PathCase m_pathRule = platform::fs::PathCase::Exact;
};
