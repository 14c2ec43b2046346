#pragma once

// The statements a connection runs again and again, prepared once. Callers
// write every value into the text as a quoted literal, so two inserts of
// one row shape differ only in their literals: those are lifted out as
// parameters, and "INSERT ... VALUES('a')" and "INSERT ... VALUES('b')" share
// one prepared statement with different texts bound.
//
// Guarantees: a bound text is what the literal was (a text with no affinity
// of its own), so a kept statement stores, compares and returns what its
// text would have. Only a lone SELECT, INSERT, UPDATE, DELETE or REPLACE is
// kept (some statements, such as a PRAGMA, do their work while they are
// prepared), never one that names parameters of its own, and one whose
// lifted form does not prepare (a literal where SQLite takes a name) is
// prepared from its text as before.
// Limits: one connection, one caller at a time (the connection's lock).
// Costs: one scan of the text and one lookup per statement, and no
// allocation once the connection's buffers have grown; at most kCapacity
// statements are held, the least recently used finalized first.

#include <cstddef>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Storekeep
{
// A statement's text with every quoted literal written as "?", and the
// literals' contents in order (doubled apostrophes made single). A literal
// is a view of the text it was lifted from, or of `unquoted` when it held
// a doubled apostrophe: most hold none, and copy nothing.
struct LiftedStatement
{
    std::u16string shape;
    std::vector<std::u16string_view> literals;
    std::deque<std::u16string> unquoted; // never moves what it holds
};

// Fills `lifted` (its buffers used again); false when the text is not one
// statement that may be kept. The literals view `sql`, which must outlive
// them.
bool LiftLiterals(std::u16string_view sql, LiftedStatement& lifted);

// A shape's hash and equality, read eight bytes and more at a time: a row's
// shape is kilobytes long and looked up on every write. An entry is found
// only by its whole shape, never by its hash alone.
struct ShapeHash
{
    std::size_t operator()(std::u16string_view shape) const noexcept;
};
struct ShapeEqual
{
    bool operator()(std::u16string_view a, std::u16string_view b) const noexcept;
};

class CStatementCache
{
public:
    static constexpr std::size_t kCapacity = 48;

    // A statement of the cache with its literals bound; reset and unbound
    // when it goes.
    class CLease
    {
    public:
        CLease() = default;
        explicit CLease(sqlite3_stmt* statement) : m_pStatement(statement) {}
        ~CLease();
        CLease(CLease&& other) noexcept;
        CLease& operator=(CLease&&) = delete;
        CLease(const CLease&) = delete;
        CLease& operator=(const CLease&) = delete;

        sqlite3_stmt* Get() const { return m_pStatement; }
        explicit operator bool() const { return m_pStatement != nullptr; }

    private:
        sqlite3_stmt* m_pStatement = nullptr;
    };

    explicit CStatementCache(sqlite3* db) : m_pDb(db) {}
    ~CStatementCache();
    CStatementCache(const CStatementCache&) = delete;
    CStatementCache& operator=(const CStatementCache&) = delete;

    // One lease at a time: a lease's texts are bound from buffers the next
    // one writes again.
    // Empty when the shape does not prepare or a literal cannot be bound
    // as it is (one that begins with a unit SQLite takes for a byte order
    // mark).
    // The literals must outlive the lease.
    CLease Acquire(const LiftedStatement& statement);
    // Finalizes every statement held.
    void Clear();

private:
    struct Entry
    {
        sqlite3_stmt* statement;
        std::list<std::u16string>::iterator use;
    };

    sqlite3* m_pDb;
    std::unordered_map<std::u16string, Entry, ShapeHash, ShapeEqual> m_entries;
    std::list<std::u16string> m_uses; // most recent first
    std::vector<std::string> m_utf8;  // the literals bound, by place
};
} // namespace Storekeep
