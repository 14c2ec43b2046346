#include "lib/categories/model/ComFileSys.h"

#include <cstring>

bool CComFileSys::SetSourceInfo(const SourceInfo* info)
{
    if (info == nullptr)
    {
        return false;
    }
    std::memcpy(&m_source, info, kSourceInfoKeptBytes);
    return true;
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
