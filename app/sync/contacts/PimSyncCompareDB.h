#pragma once

// The scratch database in which one contacts sync lays the phone's contacts
// (left), the address book's (right) and the pairs the last sync left (the
// version pairs) side by side, and asks which pairs changed and which
// entries have no pair yet.
//
// Guarantees: the file lies in a folder of its own below the temporary
// folder that only this user can enter, made with mkdtemp and mkstemp, and
// goes with the object; ids and versions reach the SQL only as quoted
// literals, which Storekeep binds as parameters. Limits: one thread; nothing
// survives the object.

#include "platform/base/wintypes.h"
#include "platform/fs/owned_temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PimCompareEntry
{
    std::u16string leftEntryId;
    std::int64_t leftModified = 0;
    bool leftDeleted = false;
    std::int64_t fromLeftQuery = 0;
    std::u16string versionLeftId;
    std::u16string versionRightId;
    std::int64_t leftVersionR = 0;
    std::int64_t rightVersionW = 0;
    std::int64_t leftVersionW = 0;
    std::int64_t rightVersionR = 0;
    std::u16string rightEntryId;
    std::int64_t rightModified = 0;
    bool rightDeleted = false;
};

// The bits of the sync flags read here.
constexpr std::uint32_t kCompareRight = 0x1;
constexpr std::uint32_t kCompareLeft = 0x2;
constexpr std::uint32_t kCompareRightFirst = 0x4;
constexpr std::uint32_t kCompareNew = 0x8;
constexpr std::uint32_t kCompareNewToo = 0x10;
constexpr std::uint32_t kCompareOtherUntouched = 0x20;
constexpr std::uint32_t kCompareEveryPair = 0x40;

class CPimSyncCompareDB
{
public:
    CPimSyncCompareDB() = default;
    virtual ~CPimSyncCompareDB();
    CPimSyncCompareDB(const CPimSyncCompareDB&) = delete;
    CPimSyncCompareDB& operator=(const CPimSyncCompareDB&) = delete;

    // Makes the file and its empty tables; true when the database opened.
    [[nodiscard]] bool Init();
    // The rows written between them go in as one transaction instead of one
    // each (a load of thousands); a load that stops between them writes none.
    [[nodiscard]] bool BeginLoad();
    [[nodiscard]] bool EndLoad();
    [[nodiscard]] bool AddEntry(bool bLeft, bool bDeleted, std::int64_t modified,
                                const std::u16string& entryId);
    // Replaces a pair with the same left or right id.
    [[nodiscard]] bool AddVersion(const std::u16string& leftId, const std::u16string& rightId,
                                  std::int64_t leftVersionR, std::int64_t rightVersionR,
                                  std::int64_t leftVersionW, std::int64_t rightVersionW);
    // Append the answers to `rows`; false when a query failed.
    [[nodiscard]] bool CollectChangedEntries(std::uint32_t flags,
                                             std::vector<PimCompareEntry>& rows);
    [[nodiscard]] bool CollectNewEntries(std::uint32_t flags, std::vector<PimCompareEntry>& rows);

    const std::filesystem::path& Path() const { return m_path; }

private:
    struct Query
    {
        std::u16string sql;
        bool bLeft;
    };
    static std::vector<Query> Order(std::uint32_t flags, Query left, Query right);

    platform::fs::COwnedTempFolder m_folder; // removed with the object, after the database
    std::filesystem::path m_path;
    INT m_hDatabase = -1;
};
