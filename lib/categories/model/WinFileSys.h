#pragma once

// The view over the PC's own folders: ids are paths, listings and lookups
// read the file system directly, and items whose names begin with "." are
// the hidden ones (never listed; reported hidden by GetItemInfo). Files are
// put in place atomically (CopyFile writes a temporary file beside the
// target and renames it over; a target that is a symbolic link stays one
// and the file it names is replaced), deleted files and folders go to the
// Recycle Bin (the user's trash) when asked, and nothing that would make a
// path of 260 characters or more is created. Streams go through the PC file
// plug-in, which the view keeps loaded once it has opened a stream, so
// that streams do not map and unmap it each time. It keeps no other state
// beyond its copy of the source description; listings are the callers' to end.

#include "lib/categories/model/ComFileSys.h"
#include "platform/module/library.h"

class CWinFileSys final : public CComFileSys
{
public:
    CWinFileSys() = default;
    ~CWinFileSys() override;
    CWinFileSys(const CWinFileSys&) = delete;
    CWinFileSys& operator=(const CWinFileSys&) = delete;

    bool IsReady() override { return true; }
    CViewScan* StartScan(std::u16string_view folder, DWORD option, bool folders) override;
    [[nodiscard]] int ScanNext(CViewScan* scan, FileItemInfo& item) override;
    int EndScan(CViewScan* scan) override;
    // One reading of the folder; sub-folders are known by their type.
    bool ListFolder(std::u16string_view folder, std::vector<FileItemInfo>& files,
                    std::vector<FileItemInfo>& folders) override;
    [[nodiscard]] int GetItemInfo(std::u16string_view path, FileItemInfo& item) override;
    bool IsItemExist(std::u16string_view path, bool folder) override;
    bool GetIDByPath(std::u16string_view path, std::u16string& id, bool folder) override;
    bool GetPathByID(std::u16string_view id, std::u16string& path, bool folder) override;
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
    bool IsBusy() override { return false; }
    bool GetDriveFreeSpace(std::u16string_view path, UINT64* freeBytes,
                           UINT64* totalBytes) override;

private:
    HMODULE m_hPlugin = nullptr;
};
