#include "outside/Tallybook/Tallybook.h"

#include "outside/Tallybook/LogDatabase.h"
#include "platform/base/text.h"

#include <memory>
#include <mutex>

namespace
{
// The process's one log database.
struct LogBook
{
    std::mutex lock;
    std::unique_ptr<Tallybook::CLogDatabase> database;
};

LogBook& Book()
{
    static LogBook book;
    return book;
}

std::u16string_view Text(const WCHAR* text)
{
    return text == nullptr ? std::u16string_view()
                           : std::u16string_view(text, platform::base::WideLength(text));
}
} // namespace

CORVANA_EXPORT BOOL InitLog(const WCHAR* userName, const WCHAR* password, const WCHAR* databasePath)
{
    const auto user = platform::base::Utf16ToUtf8Strict(Text(userName));
    const auto secret = platform::base::Utf16ToUtf8Strict(Text(password));
    const auto path = platform::base::Utf16ToUtf8Strict(Text(databasePath));
    LogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    book.database.reset();
    if (!user || !secret || !path || path->empty())
    {
        return FALSE;
    }
    book.database = Tallybook::CLogDatabase::Open(*path, *user, *secret);
    return book.database != nullptr ? TRUE : FALSE;
}

CORVANA_EXPORT BOOL WriteLog(INT code, const WCHAR* line, INT category, INT severity)
{
    if (line == nullptr)
    {
        return FALSE;
    }
    LogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    return book.database != nullptr && book.database->Write(code, Text(line), category, severity)
               ? TRUE
               : FALSE;
}

CORVANA_EXPORT void UninitLog()
{
    LogBook& book = Book();
    std::lock_guard<std::mutex> guard(book.lock);
    book.database.reset();
}
