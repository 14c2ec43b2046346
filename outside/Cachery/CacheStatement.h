#pragma once

// One use of a prepared SQLite statement: values are bound (never spliced
// into the text), the rows read, and the statement reset and its bindings
// cleared when the use ends, so the connection can keep it prepared.
//
// Texts cross in the file's encoding, UTF-8, converted here once: a valid
// UTF-16 text has exactly one UTF-8 form, the one SQLite's own conversion
// would store, so the file holds the same bytes; a text that is not valid
// UTF-16 (or UTF-8, read back) is left to SQLite's conversion as before.

#include "platform/base/text.h"
#include "platform/base/wintypes.h"

#include <array>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace Cachery
{
class CStatementUse
{
public:
    // A use that leaves the statement as it is (a scan's own) when `reset` is
    // false; such a use binds nothing, as its kept texts would go first.
    explicit CStatementUse(sqlite3_stmt* statement, bool reset = true)
        : m_pStatement(statement), m_bReset(reset)
    {
    }
    // Reset before the kept texts go: the statement reads them in place.
    ~CStatementUse()
    {
        if (m_pStatement != nullptr && m_bReset)
        {
            sqlite3_reset(m_pStatement);
            sqlite3_clear_bindings(m_pStatement);
        }
    }
    CStatementUse(const CStatementUse&) = delete;
    CStatementUse& operator=(const CStatementUse&) = delete;

    bool Prepared() const { return m_pStatement != nullptr; }
    // The text's UTF-8 form, kept by this use until it ends, so that it and
    // parts of it are bound without a copy; nullopt for a text that is not
    // valid UTF-16, or once every place is taken.
    std::optional<std::string_view> Keep(std::u16string_view text)
    {
        if (m_nKept == m_kept.size())
        {
            return std::nullopt;
        }
        std::optional<std::string> utf8 = platform::base::Utf16ToUtf8Strict(text);
        if (!utf8)
        {
            return std::nullopt;
        }
        m_kept[m_nKept] = std::move(*utf8);
        return m_kept[m_nKept++];
    }
    // Binds UTF-8 in place: a text this use keeps (or a part of one), or
    // stored bytes the caller holds until the use ends.
    CStatementUse& BindKept(int index, std::string_view kept)
    {
        if (m_pStatement != nullptr)
        {
            sqlite3_bind_text(m_pStatement, index, kept.empty() ? "" : kept.data(),
                              static_cast<int>(kept.size()), SQLITE_STATIC);
        }
        return *this;
    }
    CStatementUse& Bind(int index, std::u16string_view text)
    {
        if (const std::optional<std::string_view> kept = Keep(text))
        {
            return BindKept(index, *kept);
        }
        if (m_pStatement != nullptr)
        {
            sqlite3_bind_text16(m_pStatement, index, text.empty() ? u"" : text.data(),
                                static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        }
        return *this;
    }
    CStatementUse& BindNull(int index)
    {
        if (m_pStatement != nullptr)
        {
            sqlite3_bind_null(m_pStatement, index);
        }
        return *this;
    }
    CStatementUse& Bind(int index, INT64 value)
    {
        if (m_pStatement != nullptr)
        {
            sqlite3_bind_int64(m_pStatement, index, value);
        }
        return *this;
    }
    // Binds bytes in place: the caller holds them until the use ends (a
    // copy would cost an allocation per row written).
    CStatementUse& BindBlob(int index, const std::string& bytes)
    {
        if (m_pStatement != nullptr)
        {
            sqlite3_bind_blob(m_pStatement, index, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_STATIC);
        }
        return *this;
    }
    // True for a row; false at the end or on an error.
    bool Row() { return m_pStatement != nullptr && sqlite3_step(m_pStatement) == SQLITE_ROW; }
    // True when the statement ran to its end.
    bool Run() { return m_pStatement != nullptr && sqlite3_step(m_pStatement) == SQLITE_DONE; }

    INT64 Int(int column) const { return sqlite3_column_int64(m_pStatement, column); }
    bool IsNull(int column) const
    {
        return sqlite3_column_type(m_pStatement, column) == SQLITE_NULL;
    }
    std::u16string Text(int column) const
    {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, column));
        if (utf8 != nullptr)
        {
            const std::string_view stored(
                utf8, static_cast<std::size_t>(sqlite3_column_bytes(m_pStatement, column)));
            if (std::optional<std::u16string> text = platform::base::Utf8ToUtf16Strict(stored))
            {
                return std::move(*text);
            }
        }
        const auto* text =
            static_cast<const char16_t*>(sqlite3_column_text16(m_pStatement, column));
        const int bytes = sqlite3_column_bytes16(m_pStatement, column);
        return text == nullptr ? std::u16string()
                               : std::u16string(text, static_cast<std::size_t>(bytes) / 2);
    }
    // A text column's bytes as the file holds them.
    std::string Stored(int column) const
    {
        const auto* bytes =
            reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, column));
        return bytes == nullptr ? std::string()
                                : std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(
                                                         m_pStatement, column)));
    }
    std::string Blob(int column) const
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_pStatement, column));
        const int size = sqlite3_column_bytes(m_pStatement, column);
        return bytes == nullptr ? std::string()
                                : std::string(bytes, static_cast<std::size_t>(size));
    }

private:
    sqlite3_stmt* m_pStatement;
    bool m_bReset;
    // Enough for the texts of every statement of the library.
    std::array<std::string, 4> m_kept;
    std::size_t m_nKept = 0;
};
// A savepoint over statements the connection keeps prepared: rolled back
// unless released.
class CSavepoint
{
public:
    CSavepoint(sqlite3_stmt* open, sqlite3_stmt* release, sqlite3_stmt* rollback)
        : m_pRelease(release), m_pRollback(rollback), m_bOpen(Step(open))
    {
    }
    ~CSavepoint()
    {
        if (m_bOpen)
        {
            Step(m_pRollback);
            Step(m_pRelease);
        }
    }
    CSavepoint(const CSavepoint&) = delete;
    CSavepoint& operator=(const CSavepoint&) = delete;
    bool IsOpen() const { return m_bOpen; }
    bool Release()
    {
        m_bOpen = !Step(m_pRelease);
        return !m_bOpen;
    }

private:
    static bool Step(sqlite3_stmt* statement)
    {
        if (statement == nullptr)
        {
            return false;
        }
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return done;
    }

    sqlite3_stmt* m_pRelease;
    sqlite3_stmt* m_pRollback;
    bool m_bOpen;
};
} // namespace Cachery
