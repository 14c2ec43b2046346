/*
 * Gives the views shared default operations built on their own listing calls: StartScan opens a
 * listing, ScanNext is asked until it answers non-zero, and EndScan must follow for each listing
 * that was opened.
 */
#include "lib/categories/model/ComFileSys.h"

#include <cstring>

bool CComFileSys::SetSourceInfo(const SourceInfo* info)
{
    if (info == nullptr)
    {
        return false;
    }
    // Just the first kSourceInfoKeptBytes bytes are copied; whatever lies behind them in m_source
    // keeps its earlier value.
    std::memcpy(&m_source, info, kSourceInfoKeptBytes);
    return true;
}

bool CComFileSys::ListFolder(std::u16string_view folder, std::vector<FileItemInfo>& files,
                             std::vector<FileItemInfo>& folders)
{
    for (const bool listFolders : {false, true})
    {
        CViewScan* scan = StartScan(folder, 0, listFolders);
        if (scan == nullptr)
        {
            // Entries gathered so far stay with the caller: when the second listing cannot be
            // opened, files is already filled.
            return false;
        }
        FileItemInfo item;
        while (ScanNext(scan, item) == 0)
        {
            (listFolders ? folders : files).push_back(std::move(item));
            item = FileItemInfo();
        }
        EndScan(scan);
    }
    return true;
}

bool CComFileSys::GetFolderIDOfItem(std::u16string_view /*itemId*/, std::u16string_view folder,
                                    std::u16string& id)
{
    return GetIDByPath(folder, id, true);
}

bool CComFileSys::CheckItemInFolder(std::u16string_view folder, std::u16string_view name,
                                    bool folders, std::u16string* foundPath)
{
    CViewScan* scan = StartScan(folder, 0, folders);
    if (scan == nullptr)
    {
        return false;
    }
    bool found = false;
    FileItemInfo item;
    while (!found && ScanNext(scan, item) == 0)
    {
        // The first match ends the search, and foundPath is left alone when there is none.
        if (platform::fs::SamePath(item.strName, name, m_pathRule))
        {
            found = true;
            if (foundPath != nullptr)
            {
                *foundPath = item.strPath;
            }
        }
        item = FileItemInfo();
    }
    EndScan(scan);
    return found;
}
