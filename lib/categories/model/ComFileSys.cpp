#include "lib/categories/model/ComFileSys.h"

#include "platform/base/case.h"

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
        if (platform::base::EqualsNoCase(item.strName, name))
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
