/*
 * Exercises the exported C-style functions for tree-shaped records, whose nodes are addressed by
 * an array of name or index subscripts plus a length. Records come in two forms: compound ones
 * that start empty and are built by writes, and ones parsed from JSON text that can only be read.
 * The small wrappers turn a vector path into pointer and length, and Leaves flattens a tree
 * through the dump callback into sorted text, so a single string comparison checks structure,
 * order and values together. The later tests cover transposing, merging, the raw callback
 * sequence, and a record that throws from inside an export.
 */
#include "lib/agentclients/hostagent/NDimRecordExports.h"
#include "lib/agentclients/hostagent/tests/owned_record.h"
#include "platform/base/text.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Path = std::vector<NDimSubscript>;

using hostchat_tests::Record;

// The size is passed explicitly, so the parser is told where the text ends. Refused text gives a
// Record that compares equal to nullptr, which the rejection tests rely on.
Record Json(const std::string& text)
{
    return Record(NDimRecordCreateEx(1, text.data(), static_cast<std::uint32_t>(text.size())));
}

// Overwrites type and value without clearing first, so the variant must not own anything yet, such
// as a string.
void SetNumber(platform::com::Variant& v, std::uint32_t number)
{
    v.Get()->vt = VT_UI4;
    v.Get()->ulVal = number;
}

// The result is the export's own: nonzero for a write that took place, 0 for a refused one. The
// variant lives only for the duration of the call.
int Modify(INDimRecord* record, const Path& path, std::uint32_t number)
{
    platform::com::Variant v;
    SetNumber(v, number);
    return NDimRecordModify(record, &*v, static_cast<std::uint32_t>(path.size()), path.data());
}

// An empty path addresses the root, so {} counts the top-level children.
int Count(INDimRecord* record, const Path& path, std::uint32_t* count)
{
    return NDimRecordCount(record, count, static_cast<std::uint32_t>(path.size()), path.data());
}

// The leaves of a record as "path=value" lines, in walk order.
std::string Leaves(INDimRecord* record)
{
    // The dump callback is a plain function pointer, so its lambda cannot capture. The state kept
    // between calls travels through userData instead.
    struct Collect
    {
        std::vector<std::string> path;
        std::string text;
    } collect;
    // The last argument is the depth limit; 0 here still reaches leaves three steps down, such as
    // /a/0/x.
    NDimRecordDump(
        record, 0, nullptr,
        [](INDimRecord*, void* userData, std::int32_t entering, const NDimSubscript* subscript,
           std::int32_t type, const VARIANT* value)
        {
            auto& c = *static_cast<Collect*>(userData);
            if (!entering)
            {
                // Each node is reported on entry and again on exit, leaves included, so every push
                // is matched by one pop. The start node has no subscript and must do neither, or
                // the stack would lose its balance.
                if (subscript)
                {
                    c.path.pop_back();
                }
                return;
            }
            if (subscript)
            {
                // For a name the value field carries a pointer to UTF-16 text, for an index the
                // number itself. The name is copied at once into the path.
                c.path.push_back(subscript->type == NDIM_SUBSCRIPT_NAME
                                     ? platform::base::Utf16ToUtf8(
                                           reinterpret_cast<const char16_t*>(subscript->value))
                                     : std::to_string(subscript->value));
            }
            // Type 0 marks a leaf. Inner nodes leave only here, after their step was pushed,
            // because the leaves below them need it.
            if (type != 0)
            {
                return;
            }
            std::string joined;
            for (const std::string& step : c.path)
            {
                joined += "/" + step;
            }
            platform::com::Variant text;
            // Converting into a separate variant leaves the record's value alone and gives numbers
            // and strings one printed form. A missing value or failed conversion shows up as "=?"
            // rather than vanishing from the result.
            if (value && SUCCEEDED(platform::com::VariantChangeType(text.Get(), value, 0, VT_BSTR)))
            {
                c.text += joined + "=" +
                          platform::base::Utf16ToUtf8(platform::com::BstrView(text->bstrVal)) +
                          "\n";
            }
            else
            {
                c.text += joined + "=?\n";
            }
        },
        &collect, 3, 0);
    return collect.text;
}

class NDimRecordTest : public ::testing::Test
{
protected:
    // GoogleTest constructs a new fixture for each test, so the root is set up before the body
    // runs and torn down after it.
    corvana::testing::ScopedRoot m_root;
};

TEST_F(NDimRecordTest, AnEmptyCompoundRecordAnswersNothingUntilWritten)
{
    Record record(NDimRecordCreate());
    std::uint32_t count = 7;
    EXPECT_FALSE(Count(record.get(), {}, &count));
    EXPECT_FALSE(NDimRecordSubscriptType(record.get(), &count, 0, nullptr));
    platform::com::Variant out;
    const Path a{NDimName(u"a")};
    EXPECT_FALSE(NDimRecordQuery(record.get(), out.Get(), 1, a.data()));
    // A first subscript that is a query makes no root.
    const Path special{{NDIM_SUBSCRIPT_COUNT, 0}};
    EXPECT_FALSE(Modify(record.get(), special, 1));
    // Still failing after the refused write shows that no root was left behind by it.
    EXPECT_FALSE(Count(record.get(), {}, &count));

    // Written as b, then a, but walked as a, then b: named children come in name order, not in
    // order of insertion.
    ASSERT_TRUE(Modify(record.get(), {NDimName(u"b")}, 2));
    ASSERT_TRUE(Modify(record.get(), {NDimName(u"a")}, 1));
    ASSERT_TRUE(Count(record.get(), {}, &count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Leaves(record.get()), "/a=1\n/b=2\n");
}

TEST_F(NDimRecordTest, WritesMakeTheirPathAndSequencesGrowOnlyAtTheEnd)
{
    Record record(NDimRecordCreate());
    ASSERT_TRUE(Modify(record.get(), {NDimName(u"a"), NDimIndex(0), NDimName(u"x")}, 5));
    std::uint32_t type = 0;
    ASSERT_TRUE(NDimRecordSubscriptType(record.get(), &type, 0, nullptr));
    // Type 1 means children reached by name; the sequence below "a" reports 2, children reached by
    // index.
    EXPECT_EQ(type, 1u);
    const Path a{NDimName(u"a")};
    ASSERT_TRUE(NDimRecordSubscriptType(record.get(), &type, 1, a.data()));
    EXPECT_EQ(type, 2u);
    // The sequence holds one element, so index 1 would be the next to append. Index 2 would leave
    // a gap and is refused, and the count stays 1.
    EXPECT_FALSE(Modify(record.get(), {NDimName(u"a"), NDimIndex(2)}, 6));
    std::uint32_t count = 0;
    ASSERT_TRUE(Count(record.get(), a, &count));
    EXPECT_EQ(count, 1u);

    // A node keeps its kind: no leaf where an inner node stands, no step below a leaf.
    EXPECT_FALSE(Modify(record.get(), {NDimName(u"a")}, 1));
    EXPECT_FALSE(
        Modify(record.get(), {NDimName(u"a"), NDimIndex(0), NDimName(u"x"), NDimName(u"y")}, 1));
    // The first write gave the root named children, so an index at that level no longer fits.
    EXPECT_FALSE(Modify(record.get(), {NDimIndex(0)}, 1));
    EXPECT_EQ(Leaves(record.get()), "/a/0/x=5\n");
}

TEST_F(NDimRecordTest, KeyOfIndexNamesNamedChildrenOnly)
{
    Record record(NDimRecordCreate());
    ASSERT_TRUE(Modify(record.get(), {NDimName(u"list"), NDimIndex(0)}, 1));
    ASSERT_TRUE(Modify(record.get(), {NDimName(u"b")}, 1));
    BSTR name = nullptr;
    // Positions follow name order: "b" is 0 and "list" is 1, although "list" was written first.
    // The returned string belongs to the caller, who frees it.
    ASSERT_TRUE(NDimRecordKeyOfIndex(record.get(), &name, 1, 0, nullptr));
    EXPECT_EQ(platform::com::BstrView(name), u"list");
    platform::com::SysFreeString(name);
    EXPECT_FALSE(NDimRecordKeyOfIndex(record.get(), nullptr, 2, 0, nullptr));
    const Path list{NDimName(u"list")};
    // The element at position 0 exists, but a sequence's children have no names to return.
    EXPECT_FALSE(NDimRecordKeyOfIndex(record.get(), nullptr, 0, 1, list.data()));
}

TEST_F(NDimRecordTest, CompoundNamesOrderByUtf16CodeUnits)
{
    Record record(NDimRecordCreate());
    // U+FF5E sorts after the surrogates of U+1F600 in UTF-16, before it by code point.
    for (const char16_t* name : {u"\uFF5E", u"\U0001F600", u"B", u"a"})
    {
        ASSERT_TRUE(Modify(record.get(), {NDimName(name)}, 1));
    }
    // The deciding first units are 0x42 for B, 0x61 for a, 0xD83D for the emoji's high surrogate
    // and 0xFF5E for the last name.
    EXPECT_EQ(Leaves(record.get()), "/B=1\n/a=1\n/\U0001F600=1\n/\uFF5E=1\n");
}

TEST_F(NDimRecordTest, JsonRecordsReadEveryKindOfValue)
{
    Record record =
        Json(R"({"n":null,"i":-5,"big":-9000000000,"u":4000000000,"huge":18000000000000000000,
                            "r":1.5,"s":"caf\u00e9\u0000x","t":true,"f":false,"o":{},"a":[]})");
    ASSERT_NE(record, nullptr);
    struct Case
    {
        const char16_t* name;
        VARTYPE vt;
    };
    // The type follows the size of the number: -5 fits 32 signed bits, 4000000000 is above
    // 2147483647 and needs 64, and 18000000000000000000 is above the signed 64-bit range, so it
    // becomes unsigned. A JSON null is a successful read of an empty variant.
    const Case cases[] = {{u"n", VT_EMPTY}, {u"i", VT_INT},    {u"big", VT_I8},
                          {u"u", VT_I8},    {u"huge", VT_UI8}, {u"r", VT_R8},
                          {u"s", VT_BSTR},  {u"t", VT_BOOL},   {u"f", VT_BOOL}};
    for (const Case& c : cases)
    {
        platform::com::Variant out;
        const Path path{NDimName(c.name)};
        ASSERT_TRUE(NDimRecordQuery(record.get(), out.Get(), 1, path.data()))
            << platform::base::Utf16ToUtf8(c.name);
        EXPECT_EQ(out->vt, c.vt) << platform::base::Utf16ToUtf8(c.name);
    }
    // Returns an owning pointer whose deleter clears the variant before freeing it, so a string
    // value is released too. The temporary lasts until the end of the full expression, which keeps
    // the string valid while a check compares it.
    auto read = [&](const char16_t* name)
    {
        VARIANT* out = new VARIANT;
        platform::com::VariantInit(out);
        const Path path{NDimName(name)};
        // An ASSERT macro would not compile here, since it returns void from a lambda that must
        // return a value.
        EXPECT_NE(NDimRecordQuery(record.get(), out, 1, path.data()), 0)
            << platform::base::Utf16ToUtf8(name);
        return std::unique_ptr<VARIANT, void (*)(VARIANT*)>(out,
                                                            [](VARIANT* v)
                                                            {
                                                                platform::com::VariantClear(v);
                                                                delete v;
                                                            });
    };
    EXPECT_EQ(read(u"i")->intVal, -5);
    EXPECT_EQ(read(u"big")->llVal, -9000000000LL);
    // The reader keeps every integer below 2^63 signed.
    EXPECT_EQ(read(u"u")->llVal, 4000000000LL);
    EXPECT_EQ(read(u"huge")->ullVal, 18000000000000000000ULL);
    // The length 6 is spelled out because a view built from the bare literal would stop at the
    // null after four units.
    EXPECT_EQ(platform::com::BstrView(read(u"s")->bstrVal),
              std::u16string_view(u"caf\u00e9\0x", 6));
    EXPECT_EQ(read(u"t")->boolVal, VARIANT_TRUE);
    EXPECT_EQ(read(u"f")->boolVal, VARIANT_FALSE);
    // Objects and arrays have no value of their own.
    platform::com::Variant out;
    const Path o{NDimName(u"o")};
    EXPECT_FALSE(NDimRecordQuery(record.get(), out.Get(), 1, o.data()));
}

TEST_F(NDimRecordTest, AskingAJsonRecordForAMissingMemberLeavesItUnchanged)
{
    Record record = Json(R"({"b":1,"a":2})");
    std::uint32_t count = 0;
    ASSERT_TRUE(Count(record.get(), {}, &count));
    EXPECT_EQ(count, 2u);
    BSTR first = nullptr;
    ASSERT_TRUE(NDimRecordKeyOfIndex(record.get(), &first, 0, 0, nullptr));
    EXPECT_EQ(platform::com::BstrView(first), u"a");
    platform::com::SysFreeString(first);

    platform::com::Variant out;
    const Path missing{NDimName(u"missing")};
    EXPECT_FALSE(NDimRecordQuery(record.get(), out.Get(), 1, missing.data()));
    ASSERT_TRUE(Count(record.get(), {}, &count));
    EXPECT_EQ(count, 2u);
    // A walk after the lookup meets exactly the names that are there.
    EXPECT_EQ(Leaves(record.get()), "/a=2\n/b=1\n");
    // Position 2 would exist if the failed lookup had inserted "missing" as a third member.
    EXPECT_FALSE(NDimRecordKeyOfIndex(record.get(), nullptr, 2, 0, nullptr));
}

TEST_F(NDimRecordTest, JsonRecordsAreReadOnlyAndTakeOneJsonTextOnly)
{
    Record record = Json(R"({"a":[1,2]})");
    EXPECT_FALSE(Modify(record.get(), {NDimName(u"a"), NDimIndex(0)}, 9));
    EXPECT_FALSE(Modify(record.get(), {NDimName(u"b")}, 9));
    // Index 2 is the position where a compound record would append; a JSON record refuses that as
    // well.
    EXPECT_FALSE(Modify(record.get(), {NDimName(u"a"), NDimIndex(2)}, 9));
    EXPECT_EQ(Leaves(record.get()), "/a/0=1\n/a/1=2\n");

    // A scalar root has no readable value; its type is a leaf's.
    Record scalar = Json("\"text\"");
    ASSERT_NE(scalar, nullptr);
    // Starts at 9 so that reading 0 proves the call wrote the type.
    std::uint32_t type = 9;
    ASSERT_TRUE(NDimRecordSubscriptType(scalar.get(), &type, 0, nullptr));
    EXPECT_EQ(type, 0u);

    for (const char* text :
         {"", "{", "{\"a\":1} trailing", "[1,]", "nul", "{\"a\" 1}", "[1] // note"})
    {
        EXPECT_EQ(Json(text), nullptr) << text;
    }
    // Nesting past the reader's limit is refused, not a crash.
    EXPECT_EQ(Json(std::string(100000, '[')), nullptr);
    // The same "{}" is valid text for format 1, so it is the format number 2 that is refused.
    // Format 0 needs no text and gives an empty record.
    EXPECT_EQ(NDimRecordCreateEx(2, "{}", 2), nullptr);
    Record empty(NDimRecordCreateEx(0, nullptr, 0));
    EXPECT_NE(empty, nullptr);
}

TEST_F(NDimRecordTest, TransposeSwapsTheLastTwoStepsAtItsDepth)
{
    struct Case
    {
        const char* json;
        std::int32_t depth;
        const char* leaves;
    };
    // Depth is the zero-based position of the last step. With depth 1, /A/1=2 becomes /1/A=2; B
    // has no second element, so /1 holds only A. With depth 2 the WifiScan step stays in front and
    // the two after it change places. In the third case "count" ends after two steps and "error"
    // after one, so neither has a third step to swap.
    const Case cases[] = {
        {R"({"A":[1,2],"B":[3]})", 1, "/0/A=1\n/0/B=3\n/1/A=2\n"},
        {R"({"WifiScan":{"SSID":["home","cafe"],"level":[-50,-80]}})", 2,
         "/WifiScan/0/SSID=home\n/WifiScan/0/level=-50\n/WifiScan/1/SSID=cafe\n/WifiScan/1/"
         "level=-80\n"},
        // Leaves of another depth or shape are dropped.
        {R"({"WifiScan":{"SSID":["home"],"count":1},"error":10})", 2, "/WifiScan/0/SSID=home\n"},
        {"[1,2,3]", 2, ""},
    };
    for (const Case& c : cases)
    {
        Record source = Json(c.json);
        ASSERT_NE(source, nullptr) << c.json;
        Record transposed(NDimRecordTranspose(source.get(), c.depth));
        // Even when no leaf fits, as with [1,2,3] at depth 2, the result is an empty record and
        // not null.
        ASSERT_NE(transposed, nullptr);
        EXPECT_EQ(Leaves(transposed.get()), c.leaves) << c.json;
    }
    EXPECT_EQ(NDimRecordTranspose(nullptr, 2), nullptr);
}

TEST_F(NDimRecordTest, MergeCopiesTheLeavesOfASubtreeUnderAnotherPath)
{
    Record source = Json(R"({"reply":{"error":10,"list":[{"id":1},{},{"id":3}],"empty":{}}})");
    Record destination(NDimRecordCreate());
    ASSERT_TRUE(Modify(destination.get(), {NDimName(u"kept")}, 1));
    const Path from{NDimName(u"reply")};
    const Path to{NDimName(u"copy")};
    // Destination comes before source, both for the records and for their paths. The empty object
    // at list index 1 has no leaf to write, so writing index 2 would skip a position and fails;
    // only /copy/list/0/id arrives. "empty" disappears for the same lack of leaves, and "kept" is
    // untouched.
    NDimRecordMerge(destination.get(), source.get(), 1, to.data(), 1, from.data());
    // An element without leaves makes the later ones of its sequence fail.
    EXPECT_EQ(Leaves(destination.get()), "/copy/error=10\n/copy/list/0/id=1\n/kept=1\n");
    // A null destination must simply return; there is no result to check.
    NDimRecordMerge(nullptr, source.get(), 0, nullptr, 0, nullptr);
}

TEST_F(NDimRecordTest, DumpReportsNodesBothWaysWithLeafValuesOnTheWayDown)
{
    Record record = Json(R"({"a":[7],"b":"x"})");
    std::vector<std::string> calls;
    NDimRecordDump(
        record.get(), 0, nullptr,
        [](INDimRecord*, void* userData, std::int32_t entering, const NDimSubscript* subscript,
           std::int32_t type, const VARIANT* value)
        {
            std::string call = entering ? "in " : "out ";
            call +=
                subscript ? (subscript->type == NDIM_SUBSCRIPT_NAME ? "name" : "index") : "start";
            call += " " + std::to_string(type) + (value ? " value" : "");
            static_cast<std::vector<std::string>*>(userData)->push_back(call);
        },
        &calls, 1, 5);
    // The number is the type of the node itself: 1 for the root object, 2 for the array, 0 for a
    // leaf. The value appears only when a leaf is entered, never on the way out.
    const std::vector<std::string> expected = {"in start 1",  "in name 2",  "in index 0 value",
                                               "out index 0", "out name 2", "in name 0 value",
                                               "out name 0",  "out start 1"};
    EXPECT_EQ(calls, expected);
    // Depth 1 stops below the start node.
    calls.clear();
    NDimRecordDump(
        record.get(), 0, nullptr,
        [](INDimRecord*, void* userData, std::int32_t, const NDimSubscript*, std::int32_t,
           const VARIANT*) { static_cast<std::vector<std::string>*>(userData)->push_back("call"); },
        &calls, 0, 1);
    // The two calls are the entry and exit of the start node, which itself counts as the first
    // level.
    EXPECT_EQ(calls.size(), 2u);
}

// A record of the caller's own whose every read and write fails with an
// exception.
class CBrokenRecord final : public INDimRecord
{
public:
    int Query(VARIANT*, std::uint32_t, const NDimSubscript*) override
    {
        throw std::runtime_error("the record's store went away");
    }
    int Modify(const VARIANT*, std::uint32_t, const NDimSubscript*) override
    {
        throw std::runtime_error("the record's store went away");
    }
};

// The exception stops at each export as its failure, with an error line,
// and what an export made meanwhile (a transposed copy) is freed.
TEST_F(NDimRecordTest, AnExceptionInsideARecordIsTheExportsFailure)
{
    // Lives on the stack and is passed by address, so no Record owns it.
    CBrokenRecord broken;
    const Path path{NDimName(u"a")};
    std::uint32_t number = 7;
    BSTR name = nullptr;
    platform::com::Variant value;
    Record target(NDimRecordCreate());
    // The capture has to span every failing call, including the dump inside Leaves, because the
    // error lines are searched afterwards.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Count(&broken, {}, &number), 0);
    EXPECT_EQ(NDimRecordSubscriptType(&broken, &number, 0, nullptr), 0);
    EXPECT_EQ(NDimRecordKeyOfIndex(&broken, &name, 0, 0, nullptr), 0);
    EXPECT_EQ(NDimRecordQuery(&broken, value.Get(), 1, path.data()), 0);
    EXPECT_EQ(Modify(&broken, path, 1), 0);
    EXPECT_EQ(NDimRecordTranspose(&broken, 1), nullptr);
    NDimRecordMerge(target.get(), &broken, 0, nullptr, 0, nullptr);
    EXPECT_EQ(Leaves(&broken), "");
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("NDimRecordTranspose: failed on an exception (the record's store went "
                         "away)"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("NDimRecordDump"), std::string::npos) << lines;
    // A failed export leaves its outputs as they were: the number keeps its 7 and the name stays
    // null, so there is no string to free.
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(Leaves(target.get()), "") << "nothing merged";
}
} // namespace
