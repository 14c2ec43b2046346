// Converting address-book contacts to raw contacts and merging each with a
// phone version, against copying the same records whole (the floor of
// touching every field), at 1,000 and 10,000 contacts; and the compare
// database's changed-pair and unpaired-entry questions over 10,000 pairs
// against the same queries in the sqlite3 tool on a file with the same rows.

#include "app/sync/contacts/ContactConverter.h"
#include "app/sync/contacts/ContactMerge.h"
#include "app/sync/contacts/PimSyncCompareDB.h"
#include "app/sync/contacts/tests/address_book_fake.h"
#include "app/sync/contacts/tests/contact_text.h"
#include "testing/bench/alternating.h"
#include "testing/sqlite3_tool.h"

#include <chrono>
#include <stdlib.h>

namespace
{
using Clock = std::chrono::steady_clock;

// A steady clock cannot be set back, so a change of the system time during a run does not distort
// the result.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number goes into the name, phones, mail address, event, street and note, so no two contacts
// are equal: for i = 7 the first phone is "+46 8 123 7" and the event value 30007.0.
AbContact Sample(int i)
{
    AbContact contact;
    const std::u16string n = platform::fs::WideFromPath(std::to_string(i));
    contact.displayName = u"Zoë Ångström " + n;
    contact.familyName = u"Ångström";
    contact.givenName = u"Zoë";
    contact.phones = {{2, u"+46 8 123 " + n, u"Mobil", 1}, {1, u"555 " + n, std::nullopt, 0}};
    contact.emails = {{0, u"z" + n + u"@example.se", u"email-1", 1}};
    contact.events = {{3, 30000.0 + i, std::nullopt}};
    contact.postals = {{1, u"Storgatan " + n, u"Malmö", u"Sverige"}};
    contact.note = u"Anteckning " + n;
    contact.company = u"Ångström AB";
    return contact;
}

// Subject converts and merges, anchor clones; building the items and phone records stays outside
// both timed spans. The phone record shares the display name but has another number, mail address
// and note, so each merge gets two versions that differ.
void ConvertAndMerge(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    RegisterAddressBookRecords();
    std::vector<INContactItem*> items;
    std::vector<CSmartPtr<ws::CPSRawContact>> phone;
    for (int i = 0; i < count; ++i)
    {
        items.push_back(NewContactItem(Sample(i)));
        phone.push_back(
            ContactFromText("name=Zoë Ångström " + std::to_string(i) +
                            ";phone=2:+46 8 999;email=email-1:other@example.se;note=n"));
    }
    CContactConverter converter(u"account", u"type");
    // Sized up front so that the timed loop assigns by index and never grows the vector.
    std::vector<CSmartPtr<ws::CPSRawContact>> pc(static_cast<std::size_t>(count));
    const auto subject = [&]
    {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            // Only the item changes from contact to contact; the entry id and date are the same
            // for all of them.
            AddressBookEntry entry{u"E", 40000.0, items[static_cast<std::size_t>(i)]};
            pc[static_cast<std::size_t>(i)] = converter.ToRawContact(&entry, false);
            // Declared inside the loop, so their destruction is part of the measured time.
            CSmartPtr<ws::CPSRawContact> firstWins, secondWins, merged;
            benchmark::DoNotOptimize(ConflictCompare(firstWins, secondWins,
                                                     pc[static_cast<std::size_t>(i)],
                                                     phone[static_cast<std::size_t>(i)], merged));
        }
        return Seconds(start);
    };
    (void)subject(); // the records to copy
    // Makes two clones per contact, one for each record the merge reads. The PC records are null
    // until subject has run once, which is why the untimed call comes first.
    const auto anchor = [&]
    {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i)
        {
            benchmark::DoNotOptimize(pc[static_cast<std::size_t>(i)]->Clone());
            benchmark::DoNotOptimize(phone[static_cast<std::size_t>(i)]->Clone());
        }
        return Seconds(start);
    };
    corvana::testing::RunAgainstAnchor(state, subject, anchor);
    // Has to follow RunAgainstAnchor, as nothing before it sets min_ms. With 1,000 contacts, 5 ms
    // comes to 5 microseconds each.
    state.counters["us_per_contact"] = state.counters["min_ms"] * 1000.0 / count;
    // The items are held by raw pointers, so each needs its own Release once the last run is over.
    for (INContactItem* item : items)
    {
        item->Release();
    }
}
BENCHMARK(ConvertAndMerge)->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(6);

// Entries numbered below this get a pair row; the 1,000 after them stay unpaired on both sides.
constexpr int kPairs = 10000;

// In order: pairs whose left entry changed or is gone, the same for the right, then left and right
// entries that are not deleted and have no pair. The IS NULL tests are needed because a missing
// entry joins as NULL, and != against NULL is never true. On the rows built below they return
// 1,000, 0, 1,000 and 1,000 rows.
const char* const kQueries[] = {
    "SELECT l.entryID, l.lastModificationTime, l.deleted, v.leftID, v.rightID, v.leftVersionR, "
    "v.rightVersionW, v.leftVersionW, v.rightVersionR, r.entryID, r.lastModificationTime, "
    "r.deleted FROM Version_1 AS v LEFT JOIN Left_1 AS l ON l.entryID==v.leftID LEFT JOIN "
    "Right_1 AS r ON v.rightID==r.entryID WHERE v.leftVersionR != l.lastModificationTime OR "
    "l.lastModificationTime IS NULL;",
    "SELECT l.entryID, l.lastModificationTime, l.deleted, v.leftID, v.rightID, v.leftVersionR, "
    "v.rightVersionW, v.leftVersionW, v.rightVersionR, r.entryID, r.lastModificationTime, "
    "r.deleted FROM Version_1 AS v LEFT JOIN Left_1 AS l ON l.entryID==v.leftID LEFT JOIN "
    "Right_1 AS r ON v.rightID==r.entryID WHERE (v.rightVersionR != r.lastModificationTime OR "
    "r.lastModificationTime IS NULL);",
    "SELECT l.entryID FROM Left_1 AS l WHERE l.deleted == 0 AND NOT EXISTS (SELECT v.leftID "
    "FROM Version_1 AS v WHERE l.entryID == v.leftID LIMIT 1);",
    "SELECT r.entryID FROM Right_1 AS r WHERE r.deleted == 0 AND NOT EXISTS ( SELECT v.rightID "
    "FROM Version_1 AS v WHERE r.entryID == v.rightID LIMIT 1);",
};

// Fills the compare database and a plain SQLite file with the same rows, then times the same
// questions on both. The working folder is deleted first, so leftovers of an earlier run cannot
// add rows.
void CompareQueries(benchmark::State& state, std::filesystem::path folder)
{
    const std::filesystem::path root = folder / "contacts-sync-bench";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "tmp");
    setenv("CORVANA_ROOT", root.c_str(), 1);
    CPimSyncCompareDB db;
    if (!db.Init())
    {
        // SkipWithError only marks the run as failed, so the function still has to return by
        // itself.
        state.SkipWithError("the compare database did not open");
        return;
    }
    // The same rows in a file for the tool: every tenth pair changed on one
    // side, and a thousand unpaired entries on each.
    std::string rows = "BEGIN;CREATE TABLE Left_1 (entryID TEXT, lastModificationTime INTEGER, "
                       "deleted INTEGER);CREATE UNIQUE INDEX Left_1_index ON Left_1 (entryID);"
                       "CREATE TABLE Right_1 (entryID TEXT, lastModificationTime INTEGER, deleted "
                       "INTEGER);CREATE UNIQUE INDEX Right_1_index ON Right_1 (entryID);"
                       "CREATE TABLE Version_1 (leftID TEXT, rightID TEXT, leftVersionR INTEGER "
                       "DEFAULT 0, rightVersionR INTEGER DEFAULT 0, leftVersionW INTEGER DEFAULT "
                       "0, rightVersionW INTEGER DEFAULT 0);CREATE UNIQUE INDEX "
                       "Version_1_leftIndex ON Version_1 (leftID);CREATE UNIQUE INDEX "
                       "Version_1_rightIndex ON Version_1 (rightID);";
    for (int i = 0; i < kPairs + 1000; ++i)
    {
        const std::string left = "L" + std::to_string(i);
        const std::string right = "R" + std::to_string(i);
        // The pair row below records i as the left version, so every tenth entry looks changed:
        // entry 20 has version 21 against a recorded 20, while entry 21 matches.
        const std::int64_t leftVersion = i % 10 == 0 ? i + 1 : i;
        // Matches the version recorded in the pair, so no right entry counts as changed.
        const std::int64_t rightVersion = 1000000 + i;
        (void)db.AddEntry(true, false, leftVersion, platform::fs::WideFromPath(left));
        (void)db.AddEntry(false, false, rightVersion, platform::fs::WideFromPath(right));
        // The ids are one letter and digits, so they can be quoted without escaping.
        rows += "INSERT INTO Left_1 VALUES('" + left + "'," + std::to_string(leftVersion) + ",0);";
        rows +=
            "INSERT INTO Right_1 VALUES('" + right + "'," + std::to_string(rightVersion) + ",0);";
        if (i < kPairs)
        {
            (void)db.AddVersion(platform::fs::WideFromPath(left), platform::fs::WideFromPath(right),
                                i, rightVersion, i, rightVersion);
            rows += "INSERT INTO Version_1 VALUES('" + left + "','" + right + "'," +
                    std::to_string(i) + "," + std::to_string(rightVersion) + "," +
                    std::to_string(i) + "," + std::to_string(rightVersion) + ");";
        }
    }
    // Ends the single transaction around all 32,000 inserts (11,000 left, 11,000 right, 10,000
    // pairs). Without it the tool would exit with the work uncommitted and the file would hold no
    // tables.
    rows += "COMMIT;";
    const std::filesystem::path file = root / "anchor.db";
    // Too long for one argument: the rows go in on the tool's input.
    if (corvana::testing::RunForOutput(
            {CORVANA_SQLITE3_TOOL, "-batch", file.string()},
            corvana::testing::ProgramInput::Text(rows, corvana::testing::ProgramErrors::kMerged))
            .exitCode != 0)
    {
        state.SkipWithError("the sqlite3 tool failed");
        return;
    }
    // Each query ends in a semicolon, so the joined text runs as four statements in one call.
    std::string all;
    for (const char* query : kQueries)
    {
        all += query;
    }
    std::size_t found = 0;
    const auto subject = [&]
    {
        const auto start = Clock::now();
        std::vector<PimCompareEntry> answers;
        // The second question is asked only if the first succeeded; a failure of either shows up
        // as a row count of 0. The answers are freed after the time is taken, so that cost is not
        // measured.
        const bool read = db.CollectChangedEntries(kCompareLeft | kCompareRight, answers) &&
                          db.CollectNewEntries(kCompareLeft | kCompareRight | kCompareNew, answers);
        found = read ? answers.size() : 0;
        return Seconds(start);
    };
    const auto anchor = [&]
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(corvana::testing::Sqlite(file, all));
        return Seconds(start);
    };
    corvana::testing::RunAgainstAnchor(state, subject, anchor);
    // Read after the runs, because subject writes it; it is the count from the last one.
    state.counters["rows"] = static_cast<double>(found);
    std::filesystem::remove_all(root);
}

// The folders are known only at run time, so the BENCHMARK macro cannot list them. Initialising
// this constant registers one benchmark per folder during static initialisation, and the value
// itself carries no information.
const bool kRegistered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        benchmark::RegisterBenchmark(("CompareQueries/" + folder.label).c_str(), CompareQueries,
                                     folder.path)
            ->UseManualTime()
            ->Iterations(10);
    }
    return true;
}();
} // namespace
