#include "outside/Storekeep/StatementCache.h"

#include "platform/base/case.h"
#include "platform/base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>

namespace Storekeep
{
namespace
{
// What may begin a comment, a statement's end, a parameter, a quoted run:
// a table by unit, as a statement's text is scanned whole for them.
constexpr std::u16string_view kSpecial = u"-/;?:@#$'\"`[";
constexpr auto kIsSpecial = []
{
    std::array<bool, 128> table{};
    for (const char16_t c : kSpecial)
    {
        table[c] = true;
    }
    return table;
}();

// The first special character at or after i; npos when none.
std::size_t NextSpecial(std::u16string_view sql, std::size_t i)
{
    for (; i < sql.size(); ++i)
    {
        if (sql[i] < kIsSpecial.size() && kIsSpecial[sql[i]])
        {
            return i;
        }
    }
    return std::u16string_view::npos;
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// A character SQLite may take as part of a name (and so of X'..' blobs).
bool IsNameCharacter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c == u'$' || c >= 0x80;
}

// The end of a comment starting at i, or i when none starts there.
std::size_t SkipComment(std::u16string_view sql, std::size_t i)
{
    if (sql.substr(i).starts_with(u"--"))
    {
        const std::size_t end = sql.find(u'\n', i);
        return end == std::u16string_view::npos ? sql.size() : end + 1;
    }
    if (sql.substr(i).starts_with(u"/*"))
    {
        const std::size_t end = sql.find(u"*/", i + 2);
        return end == std::u16string_view::npos ? sql.size() : end + 2;
    }
    return i;
}

// Whether only blanks, semicolons and comments follow i.
bool OnlyTrailer(std::u16string_view sql, std::size_t i)
{
    while (i < sql.size())
    {
        const std::size_t after = SkipComment(sql, i);
        if (after != i)
        {
            i = after;
        }
        else if (IsBlank(sql[i]) || sql[i] == u';')
        {
            ++i;
        }
        else
        {
            return false;
        }
    }
    return true;
}

// Whether the statement's first word is one of those kept.
bool MayBeKept(std::u16string_view sql)
{
    std::size_t i = 0;
    while (i < sql.size())
    {
        const std::size_t after = SkipComment(sql, i);
        if (after == i && !IsBlank(sql[i]))
        {
            break;
        }
        i = after == i ? i + 1 : after;
    }
    std::size_t end = i;
    while (end < sql.size() && IsNameCharacter(sql[end]))
    {
        ++end;
    }
    const std::u16string_view word = sql.substr(i, end - i);
    for (const char16_t* kept : {u"SELECT", u"INSERT", u"UPDATE", u"DELETE", u"REPLACE"})
    {
        if (platform::base::EqualsAsciiNoCase(word, std::u16string_view(kept)))
        {
            return true;
        }
    }
    return false;
}

// The end of the quoted run that starts at i (after its closing quote, a
// doubled quote being part of the run); npos when it is not closed.
// `doubled`: whether the run holds a doubled quote.
std::size_t QuotedEnd(std::u16string_view sql, std::size_t i, char16_t close, bool& doubled)
{
    doubled = false;
    for (std::size_t j = sql.find(close, i + 1); j != std::u16string_view::npos;
         j = sql.find(close, j + 2))
    {
        if (close == u']' || j + 1 >= sql.size() || sql[j + 1] != close)
        {
            return j + 1;
        }
        // a doubled quote: the search goes on after its second half
        doubled = true;
    }
    return std::u16string_view::npos;
}
} // namespace

bool LiftLiterals(std::u16string_view sql, LiftedStatement& lifted)
{
    lifted.shape.clear();
    lifted.literals.clear();
    lifted.unquoted.clear();
    if (!MayBeKept(sql))
    {
        return false;
    }
    lifted.shape.reserve(sql.size());
    // The shape is the text with each literal written as "?": what lies
    // between literals (names, comments, everything else) goes over in one
    // piece, from `copied` on.
    std::size_t copied = 0;
    std::size_t i = 0;
    while ((i = NextSpecial(sql, i)) != std::u16string_view::npos)
    {
        const char16_t c = sql[i];
        // Only these begin a comment; the rest of the special ones are many.
        if (const std::size_t after = c == u'-' || c == u'/' ? SkipComment(sql, i) : i; after != i)
        {
            i = after;
            continue;
        }
        if (c == u';')
        {
            if (!OnlyTrailer(sql, i))
            {
                return false; // a second statement
            }
            lifted.shape.append(sql.substr(copied, i + 1 - copied));
            return true;
        }
        // Parameters of the text's own would be renumbered.
        if (c == u'?' || c == u':' || c == u'@' || c == u'#' ||
            (c == u'$' && (i == 0 || !IsNameCharacter(sql[i - 1]))))
        {
            return false;
        }
        if (c != u'\'' && c != u'"' && c != u'`' && c != u'[')
        {
            ++i;
            continue;
        }
        bool doubled = false;
        const std::size_t end = QuotedEnd(sql, i, c == u'[' ? u']' : c, doubled);
        if (end == std::u16string_view::npos)
        {
            return false;
        }
        // A name, or a blob (X'..'), stays in the text.
        if (c == u'\'' && (i == 0 || !IsNameCharacter(sql[i - 1])))
        {
            // Between the quotes; a doubled quote gives one.
            const std::u16string_view quoted = sql.substr(i + 1, end - i - 2);
            if (!doubled)
            {
                lifted.literals.push_back(quoted);
            }
            else
            {
                std::u16string& literal = lifted.unquoted.emplace_back();
                for (std::size_t j = 0; j < quoted.size(); ++j)
                {
                    literal.push_back(quoted[j]);
                    j += quoted[j] == u'\'' ? 1 : 0;
                }
                lifted.literals.push_back(literal);
            }
            lifted.shape.append(sql.substr(copied, i - copied)).push_back(u'?');
            copied = end;
        }
        i = end;
    }
    lifted.shape.append(sql.substr(copied));
    return true;
}

std::size_t ShapeHash::operator()(std::u16string_view shape) const noexcept
{
    // Each word folded in with a multiply, the result mixed as MurmurHash3's
    // finalizer does, so that shapes alike but for a few units spread out.
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(shape.data());
    const std::size_t size = shape.size() * sizeof(char16_t);
    std::uint64_t hash = size * kMultiplier;
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t))
    {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        hash = (std::rotl(hash, 23) ^ word) * kMultiplier;
    }
    std::uint64_t rest = 0;
    if (at < size)
    {
        std::memcpy(&rest, bytes + at, size - at);
    }
    hash = (std::rotl(hash, 23) ^ rest) * kMultiplier;
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDu;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53u;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

bool ShapeEqual::operator()(std::u16string_view a, std::u16string_view b) const noexcept
{
    // The units' bytes compared at once (the text's own compare goes unit by unit).
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

CStatementCache::CLease::~CLease()
{
    if (m_pStatement != nullptr)
    {
        sqlite3_reset(m_pStatement);
        sqlite3_clear_bindings(m_pStatement);
    }
}

CStatementCache::CLease::CLease(CLease&& other) noexcept : m_pStatement(other.m_pStatement)
{
    other.m_pStatement = nullptr;
}

CStatementCache::~CStatementCache()
{
    Clear();
}

void CStatementCache::Clear()
{
    for (auto& [shape, entry] : m_entries)
    {
        sqlite3_finalize(entry.statement);
    }
    m_entries.clear();
    m_uses.clear();
}

CStatementCache::CLease CStatementCache::Acquire(const LiftedStatement& statement)
{
    // SQLite takes a bound UTF-16 text's first unit U+FEFF or U+FFFE for a
    // byte order mark: it would drop the one and read the rest of the text
    // byte-swapped after the other. Such a literal stays in the text.
    for (const std::u16string_view literal : statement.literals)
    {
        if (!literal.empty() && (literal.front() == 0xFEFF || literal.front() == 0xFFFE))
        {
            return CLease();
        }
    }
    auto found = m_entries.find(statement.shape);
    if (found == m_entries.end())
    {
        sqlite3_stmt* prepared = nullptr;
        const void* tail = nullptr;
        const int bytes = static_cast<int>(statement.shape.size() * sizeof(char16_t));
        if (sqlite3_prepare16_v3(m_pDb, statement.shape.data(), bytes, SQLITE_PREPARE_PERSISTENT,
                                 &prepared, &tail) != SQLITE_OK ||
            prepared == nullptr ||
            sqlite3_bind_parameter_count(prepared) != static_cast<int>(statement.literals.size()))
        {
            sqlite3_finalize(prepared);
            return CLease();
        }
        if (m_entries.size() >= kCapacity)
        {
            const auto oldest = m_entries.find(m_uses.back());
            sqlite3_finalize(oldest->second.statement);
            m_entries.erase(oldest);
            m_uses.pop_back();
        }
        m_uses.push_front(statement.shape);
        found = m_entries.emplace(statement.shape, Entry{prepared, m_uses.begin()}).first;
    }
    else
    {
        m_uses.splice(m_uses.begin(), m_uses, found->second.use);
    }
    CLease lease(found->second.statement);
    if (m_utf8.size() < statement.literals.size())
    {
        m_utf8.resize(statement.literals.size());
    }
    for (std::size_t i = 0; i < statement.literals.size(); ++i)
    {
        // Bound in the file's encoding, converted here into kept buffers: a
        // valid UTF-16 text has one UTF-8 form, the one SQLite's conversion
        // would store; any other is left to SQLite's conversion.
        const std::u16string_view literal = statement.literals[i];
        const int index = static_cast<int>(i + 1);
        const int bound =
            platform::base::Utf16ToUtf8StrictInto(literal, m_utf8[i])
                ? sqlite3_bind_text(lease.Get(), index, m_utf8[i].c_str(),
                                    static_cast<int>(m_utf8[i].size()), SQLITE_STATIC)
                : sqlite3_bind_text16(lease.Get(), index, literal.data(),
                                      static_cast<int>(literal.size() * sizeof(char16_t)),
                                      SQLITE_STATIC);
        if (bound != SQLITE_OK)
        {
            return CLease();
        }
    }
    return lease;
}
} // namespace Storekeep
