/*
 * Gives CLogBook's single instance its exported C face. InitLog turns the names and the path into
 * UTF-8 before opening, while WriteLog hands the line on as UTF-16. In both, running out of memory
 * is caught and becomes FALSE, so that exception does not leave the library.
 */
#include "outside/Tallybook/Tallybook.h"

#include "outside/Tallybook/LogBook.h"
#include "platform/base/text.h"

#include <new>

using Tallybook::CLogBook;

namespace
{
std::u16string_view Text(const WCHAR* text)
{
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(text, platform::base::WideLength(text));
}
} // namespace

CORVANA_EXPORT BOOL InitLog(const WCHAR* userName, const WCHAR* password, const WCHAR* databasePath)
{
    try
    {
        const auto user = platform::base::Utf16ToUtf8Strict(Text(userName));
        const auto secret = platform::base::Utf16ToUtf8Strict(Text(password));
        const auto path = platform::base::Utf16ToUtf8Strict(Text(databasePath));
        // A null argument has become empty text by now, so a null path fails here like an empty
        // one. Closing the book makes later WriteLog calls fail too.
        if (!user || !secret || !path || path->empty())
        {
            CLogBook::Instance().Close();
            return FALSE;
        }
        return CLogBook::Instance().Open(*path, *user, *secret) ? TRUE : FALSE;
    }
    catch (const std::bad_alloc&)
    {
        return FALSE;
    }
}

CORVANA_EXPORT BOOL WriteLog(INT code, const WCHAR* line, INT category, INT severity)
{
    if (line == nullptr)
    {
        return FALSE;
    }
    try
    {
        return CLogBook::Instance().Write(code, Text(line), category, severity) ? TRUE : FALSE;
    }
    catch (const std::bad_alloc&)
    {
        return FALSE; // that one line is lost
    }
}

CORVANA_EXPORT void UninitLog()
{
    CLogBook::Instance().Close();
}
