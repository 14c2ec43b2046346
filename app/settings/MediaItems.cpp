/*
 * Helpers for the media tree: numbers as text, a group's counted name, the two sort orders and the
 * conversion of file times to dates.
 */
#include "app/settings/MediaItems.h"

#include "platform/base/case.h"
#include "platform/base/format.h"

std::u16string DecimalText(INT64 value)
{
    char16_t digits[24];
    char16_t* end = digits + sizeof(digits) / sizeof(digits[0]);
    char16_t* start = end;
    // Negating as UINT64 also covers the lowest INT64, whose magnitude no INT64 can hold. Digits
    // are then written from the back of the buffer: 120 goes in as 0, 2, 1.
    UINT64 rest = value < 0 ? 0 - static_cast<UINT64>(value) : static_cast<UINT64>(value);
    do
    {
        *--start = static_cast<char16_t>(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
    {
        *--start = u'-';
    }
    return std::u16string(start, end);
}

void CMediaGroupItem::SetCount(INT32 count)
{
    // The 13 extra characters are the two brackets and the 11 of the longest INT32, -2147483648.
    m_strCountedName.reserve(m_strName.size() + 13);
    m_strCountedName = m_strName;
    m_strCountedName += u'(';
    m_strCountedName += DecimalText(count);
    m_strCountedName += u')';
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
