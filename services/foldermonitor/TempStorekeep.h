#pragma once

// The temporary change table: while the module is offline, every change below
// its roots is a row of [tFile] in a database of its own (over Storekeep),
// replayed into the cache databases when it comes back online.
//
// The file is made with mkstemp in a folder only the user can enter and is
// locked while the table uses it, so files that a killed run left behind are
// told from the live ones and removed. Values are written as whole SQL
// literals (every apostrophe doubled, nothing cut), since Storekeep takes
// statements as text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Sentrybox
{
enum TempAction : std::int32_t
{
    kActionAdded = 1,
    kActionRemoved = 2,
    kActionModified = 3,
    kActionRenamed = 5,
    kActionRootBack = 9,
    kActionRootGone = 10,
    kActionTempRename = 11,
};

struct TempChangeRow
{
    std::int64_t itemId = 0;
    std::int32_t action = 0;
    std::u16string rootPath;
    std::u16string name;
    std::u16string oldName;
};

// The text as an SQL literal's inside: every apostrophe doubled.
std::u16string QuoteSql(std::u16string_view value);

class CTempStorekeep
{
public:
    // folder: where the file is made; nameTemplate: the start of its name.
    CTempStorekeep(std::filesystem::path folder, std::string nameTemplate);
    virtual ~CTempStorekeep();
    CTempStorekeep(const CTempStorekeep&) = delete;
    CTempStorekeep& operator=(const CTempStorekeep&) = delete;

    // A new, empty table in a new file; true when the schema was made.
    [[nodiscard]] bool Open();
    const std::filesystem::path& FilePath() const { return m_path; }

    [[nodiscard]] bool Insert(const TempChangeRow& row);
    [[nodiscard]] bool DeleteByNameRootAction(std::u16string_view name, std::u16string_view root,
                                              std::int32_t action);
    [[nodiscard]] bool DeleteByRoot(std::u16string_view root);
    // Rows in order, at most `limit`, after the row number `after`.
    [[nodiscard]] bool ReadPending(std::int64_t after, int limit, std::vector<TempChangeRow>* rows);
    [[nodiscard]] bool DeleteUpTo(std::int64_t itemId);
    [[nodiscard]] bool DeleteAll();
    std::int64_t CountPending();

private:
    [[nodiscard]] bool Execute(const std::u16string& sql);
    void Close();

    std::filesystem::path m_folder;
    std::string m_template;
    std::filesystem::path m_path;
    int m_hDB = -1;
    int m_lockFile = -1;
};
} // namespace Sentrybox
