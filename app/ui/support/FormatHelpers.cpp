/*
 * Turns values into text and a fixed-layout date text back into numbers, without keeping any state
 * between calls.
 */
#include "app/ui/support/FormatHelpers.h"

#include "platform/base/format.h"

#include <cstdarg>
#include <cwctype>

std::u16string FormatString(const WCHAR* format, ...)
{
    if (!format)
    {
        return {};
    }
    va_list args;
    va_start(args, format);
    std::u16string text = platform::base::FormatV(format, args);
    va_end(args);
    return text;
}

bool FormatFileSize(WCHAR* text, LONGLONG bytes)
{
    if (!text || bytes < 0)
    {
        return false;
    }
    const double kb = static_cast<double>(bytes) / 1024;
    const double mb = kb / 1024;
    const double gb = mb / 1024;
    // The comparisons are strict, so an exact unit stays in the smaller one: 1024 bytes give
    // "1024.0 B", while 1536 give "1.5 KB".
    if (gb > 1.0)
    {
        platform::base::FormatToBuffer(text, MAX_PATH, u"%.1f GB", gb);
    }
    else if (mb > 1.0)
    {
        platform::base::FormatToBuffer(text, MAX_PATH, u"%.1f MB", mb);
    }
    else if (kb > 1.0)
    {
        platform::base::FormatToBuffer(text, MAX_PATH, u"%.1f KB", kb);
    }
    else
    {
        platform::base::FormatToBuffer(text, MAX_PATH, u"%.1f B", static_cast<double>(bytes));
    }
    return true;
}

namespace
{
// The decimal value at the start of a range: white space and a sign may
// lead, then digits; none gives 0.
int FieldValue(std::u16string_view text, std::size_t from, std::size_t to)
{
    // The start must not lie past the end of the text, or substr throws; the length check in
    // ParseDateTimeText ensures this.
    std::u16string_view field = text.substr(from, to - from);
    std::size_t i = 0;
    while (i < field.size() && std::iswspace(field[i]))
    {
        ++i;
    }
    bool negative = false;
    if (i < field.size() && (field[i] == u'+' || field[i] == u'-'))
    {
        negative = field[i] == u'-';
        ++i;
    }
    int value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i)
    {
        value = value * 10 + (field[i] - u'0');
    }
    return negative ? -value : value;
}
} // namespace

bool ParseDateTimeText(const WCHAR* text, SYSTEMTIME* out)
{
    if (!text || !out)
    {
        return false;
    }
    std::u16string_view view(text);
    view = view.substr(0, std::min<std::size_t>(view.size(), 127));
    // The date and time alone take 19 characters, so at least one more must follow them.
    if (view.size() < 20)
    {
        return false;
    }
    // The ranges step over the separators at 4, 7, 10, 13 and 16 without checking them. A time
    // part of "14:07:09" gives 14, 7 and 9, as leading zeros add nothing.
    out->wYear = static_cast<WORD>(FieldValue(view, 0, 4));
    out->wMonth = static_cast<WORD>(FieldValue(view, 5, 7));
    out->wDay = static_cast<WORD>(FieldValue(view, 8, 10));
    out->wHour = static_cast<WORD>(FieldValue(view, 11, 13));
    out->wMinute = static_cast<WORD>(FieldValue(view, 14, 16));
    out->wSecond = static_cast<WORD>(FieldValue(view, 17, 19));
    return true;
}
