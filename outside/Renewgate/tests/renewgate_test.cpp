/*
 * Queries a simulated update server through the exported functions and checks the limits at which
 * an answer's texts and numbers are refused. The fixture points Renewgate.ini at the server and
 * creates one manager, which serves all the cases of a test. Each case sets the server's answer,
 * asks once, and then either checks and releases the info or expects a refusal that leaves the
 * pointer null.
 */
#include "outside/Renewgate/Renewgate.h"
#include "testing/net/update_server.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace
{
class RenewgateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stream is a temporary, so the file is closed and complete when the statement ends.
        // The installed version 3.2.1 lies below the 4.x versions offered in the tests, so an
        // accepted answer yields an entry.
        std::ofstream(m_root.ProgramFolder() / "Renewgate.ini")
            << "[Server]\nURL=" << m_server.Url("") << "\nTimeout=5000\nVersion=3.2.1\n";
        ASSERT_EQ(NCreateUpdateMgtEx(&m_manager, 0, nullptr, 0), enumRenewgate_Ok);
    }
    void TearDown() override { NDestoryUpdateMgt(m_manager); }

    corvana::testing::ScopedRoot m_root{true};
    corvana::testing::SimulatedUpdateServer m_server;
    void* m_manager = nullptr;
};

// Each text of the answer comes whole into its field, or the answer is not
// taken: a cut text is no longer what the service said.
TEST_F(RenewgateTest, TextsFitTheirFieldsWholeOrTheAnswerIsRefused)
{
    struct Case
    {
        const char* field;
        std::size_t length; // the field's units, its ending 0 included
    };
    for (const Case& c : {Case{"name", 128}, Case{"text", 64}, Case{"version", 64}})
    {
        SCOPED_TRACE(c.field);
        // The two sides of the limit: for "name", 127 units fit beside the ending 0 and 128 do
        // not.
        for (const std::size_t length : {c.length - 1, c.length})
        {
            Json::Value latest;
            latest["name"] = "Corvana Tessaly";
            latest["text"] = "Faster music sync";
            latest["version"] = "4.0.0";
            // The version must stay newer while it grows, so it is padded with zeros: "4." and 61
            // zeros make 63 units and compare as {4}. A row of x would read as version 0 and give
            // no entry at all.
            latest[c.field] = std::string(c.field) == "version"
                                  ? "4." + std::string(length - 2, '0')
                                  : std::string(length, 'x');
            m_server.SetSuiteLatest(latest);
            RenewgateUpdateInfo* info = nullptr;
            const int result = NGetUpdateInfo(m_manager, &info, 0);
            if (length < c.length)
            {
                ASSERT_EQ(result, enumRenewgate_Ok);
                ASSERT_EQ(info->count, 1u);
                const RenewgateEntry& entry = *info->entries[0];
                const char16_t* field = std::string(c.field) == "name"   ? entry.name
                                        : std::string(c.field) == "text" ? entry.text
                                                                         : entry.version;
                // The size is counted up to the ending 0, so a cut text would show as a shorter
                // one.
                EXPECT_EQ(std::u16string(field).size(), length);
                NReleaseUpdateIfo(info);
            }
            else
            {
                EXPECT_EQ(result, enumRenewgate_BadAnswer);
                EXPECT_EQ(info, nullptr);
            }
        }
    }
}
// A number of the answer lies within its field or the answer is refused:
// 1e300 is no kind, and a version part beyond a long no version.
TEST_F(RenewgateTest, NumbersBeyondTheirFieldsRefuseTheAnswer)
{
    struct Case
    {
        // Kept as raw JSON so that the parser meets numbers such as 1e300 exactly as a server
        // would write them.
        const char* json; // the answer's members after name, text
        bool taken;
        std::int32_t kind;
        std::int32_t priority;
    };
    // The accepted rows hold the ends of the 32-bit range and a quoted "1", which is not a number
    // and reads as 0. Among the refused, 2147483648 is one above the range, and
    // 18446744073709551615 would become -1 if it were merely cut to 32 bits. The overlong version
    // is tried as the first part and as a later one.
    const Case cases[] = {
        {R"("version":"4.0","kind":1,"priority":2,"size_mb":12.5)", true, 1, 2},
        {R"("version":"4.0","kind":-2147483648,"priority":2147483647)", true, -2147483648,
         2147483647},
        {R"("version":"4.0","kind":"1")", true, 0, 0},
        {R"("version":"4.0","kind":1e300)", false, 0, 0},
        {R"("version":"4.0","kind":-1e300)", false, 0, 0},
        {R"("version":"4.0","kind":2147483648)", false, 0, 0},
        {R"("version":"4.0","priority":-2147483649)", false, 0, 0},
        {R"("version":"4.0","priority":1.5)", false, 0, 0},
        {R"("version":"4.0","kind":18446744073709551615)", false, 0, 0},
        {R"("version":"4.0","size_mb":-1)", false, 0, 0},
        {R"("version":"4.99999999999999999999999")", false, 0, 0},
        {R"("version":"99999999999999999999999.0")", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        Json::Value latest;
        Json::CharReaderBuilder builder;
        std::string problem;
        const std::string text =
            std::string(R"({"name":"Corvana Tessaly","text":"New",)") + c.json + "}";
        std::istringstream stream(text);
        ASSERT_TRUE(Json::parseFromStream(builder, stream, &latest, &problem)) << problem;
        m_server.SetSuiteLatest(latest);
        RenewgateUpdateInfo* info = nullptr;
        const int result = NGetUpdateInfo(m_manager, &info, 0);
        if (!c.taken)
        {
            EXPECT_EQ(result, enumRenewgate_BadAnswer);
            EXPECT_EQ(info, nullptr);
            // A refused answer hands out no info, so there is nothing to release.
            continue;
        }
        ASSERT_EQ(result, enumRenewgate_Ok);
        ASSERT_EQ(info->count, 1u);
        EXPECT_EQ(info->entries[0]->kind, c.kind);
        EXPECT_EQ(info->entries[0]->value2, c.priority);
        NReleaseUpdateIfo(info);
    }
}
} // namespace
