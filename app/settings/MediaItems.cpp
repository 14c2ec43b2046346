#include "app/settings/MediaItems.h"

#include "platform/base/case.h"
#include "platform/base/format.h"

void CMediaGroupItem::SetCount(INT32 count)
{
    m_strCountedName = m_strName + platform::base::Format(u"(%d)", count);
    m_lFileCount = count;
}

bool CompareItemsByName(const CMediaItemBase* first, const CMediaItemBase* second)
{
    return platform::base::CompareNoCase(first->m_strName, second->m_strName) < 0;
}

bool CompareItemsByTimeDesc(const CMediaItemBase* first, const CMediaItemBase* second)
{
    return first->m_date > second->m_date;
}

DATE FileTimeValueToDate(UINT64 fileTime)
{
    SYSTEMTIME system{};
    DATE date = 0.0;
    if (!platform::base::FileTimeToSystemTime(platform::base::FileTimeFromUInt64(fileTime),
                                              &system) ||
        !platform::base::SystemTimeToVariantTime(system, &date))
    {
        return 0.0;
    }
    return date;
}
