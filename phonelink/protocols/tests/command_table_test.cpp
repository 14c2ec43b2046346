/*
 * Checks how command table text becomes rows and how rows become packets. The first tests parse
 * text straight into a CCommandTable; the later ones go through C_TC_UTIL, where LoadTable must
 * succeed before a command is encoded and the packet, error code or timeout is compared. Tables
 * loaded that way sit in numbered slots of the C_TC_DB singleton, which counts the users of each
 * slot and outlives a single test unless it is destroyed.
 */
#include "phonelink/protocols/BuiltInResources.h"
#include "phonelink/protocols/CommandTable.h"
#include "phonelink/protocols/tests/fake_core.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>

using vyxtest::Hex;

namespace
{
class CommandTableTest : public ::testing::Test
{
protected:
    // Runs before the fixture's members are destroyed, so the singleton goes while m_core is still
    // installed, and no slot carries its table into the next test.
    void TearDown() override { C_TC_DB::DestroyInstance(); }

    // Gives the packet as hex on success and the error code as text on failure, so one string
    // comparison covers both outcomes. The support data is supportLength bytes of 5A.
    std::string Encode(C_TC_UTIL& util, const std::string& name, int supportLength,
                       CError* error = nullptr)
    {
        std::vector<BYTE> support(supportLength, 0x5A);
        BYTE packet[256];
        int length = 0;
        CError result =
            util.EncodeCommand(name, support.data(), supportLength, packet, sizeof packet, &length);
        if (error)
        {
            *error = result;
        }
        return result.IsSuccess() ? Hex(packet, length) : result.GetCode();
    }

    corvana::testing::ScopedRoot m_root{true};
    // Must stay below m_root: members are built in declaration order, and this one takes its
    // folder from it.
    vyxtest::FakeCore m_core{m_root.ProgramFolder().string() + "/"};
};

TEST_F(CommandTableTest, BuiltInTablesHaveTheirRowsInOrder)
{
    struct Case
    {
        const char* name;
        std::size_t rows;
        const char* first;
        const char* last;
    } cases[] = {
        {"#2011", 144, "RSSI", "AND_BACKUP_RESTORE"},
        {"#2013", 143, "RSSI", "AND_BACKUP_RESTORE"},
        {"#2015", 115, "WRITE-CNAM", "AND_BACKUP_RESTORE"},
        {"#2017", 105, "ACP-MEAS", "WSTV"},
        {"#2019", 114, "AD_CONV", "WUPD_COMP"},
        {"#2021", 99, "AUD_TN_LST", "PING"},
        {"#2025", 43, "PWR_OFF", "DIEID"},
    };
    for (const Case& c : cases)
    {
        auto text = FindBuiltInResource("ID_TEST_DB_TABLES", c.name);
        ASSERT_TRUE(text) << c.name;
        CCommandTable table;
        table.ParseText(*text);
        // An ASSERT, because front() and back() below are undefined on an empty table.
        ASSERT_EQ(table.Size(), c.rows) << c.name;
        EXPECT_EQ(table.Rows().front().strName, c.first) << c.name;
        EXPECT_EQ(table.Rows().back().strName, c.last) << c.name;
    }
    for (const char* unused : {"#2012", "#2014", "#2016", "#2018", "#2020", "#2022"})
    {
        auto text = FindBuiltInResource("ID_TEST_DB_TABLES", unused);
        ASSERT_TRUE(text) << unused;
        // These numbers exist but hold a single character, while #2023 is not found at all; the
        // lookup has to tell the two apart.
        EXPECT_EQ(text->size(), 1u);
    }
    EXPECT_FALSE(FindBuiltInResource("ID_TEST_DB_TABLES", "#2023"));
}

TEST_F(CommandTableTest, RowsReadTheirFieldsAsTheTablesWriteThem)
{
    CCommandTable table;
    table.ParseText(*FindBuiltInResource("ID_TEST_DB_TABLES", "#2011"));
    const C_UHCCmdInfo* rssi = table.Find("RSSI");
    ASSERT_TRUE(rssi);
    EXPECT_EQ(rssi->nOpcode, 0x27);
    EXPECT_EQ(rssi->nVariableSupportData, 1);
    EXPECT_EQ(rssi->nSupportDataLength, 1);
    EXPECT_EQ(rssi->nReplyLength, 2);
    EXPECT_EQ(rssi->nTimeoutSeconds, 0);
    EXPECT_EQ(table.Find("SUSPEND")->nTimeoutSeconds, 36);
    EXPECT_EQ(table.Find("RDELEM")->nReplyLength, 0);
    EXPECT_EQ(table.Find("FLASH")->nOpcode, 0x00D);
    // Names match by exact case here, unlike the diag command names.
    EXPECT_EQ(table.Find("rssi"), nullptr);

    CCommandTable etm;
    etm.ParseText(*FindBuiltInResource("ID_TEST_DB_TABLES", "#2025"));
    EXPECT_EQ(etm.Find("PWR_OFF")->strMailbox, "DTEST");
    EXPECT_EQ(etm.Find("AT")->strMailbox, "CORE");
    EXPECT_EQ(etm.Find("AT")->nTimeoutSeconds, 2);

    CCommandTable java;
    java.ParseText(*FindBuiltInResource("ID_TEST_DB_TABLES", "#2013"));
    EXPECT_EQ(java.Find("AND_BACKUP_RESTORE")->nOpcode, 0x088);
    EXPECT_EQ(java.Find("VERIFY_EFUSE"), nullptr);
}

TEST_F(CommandTableTest, OddLinesFollowTheFieldRules)
{
    CCommandTable table;
    table.ParseText("no bars at all\n\"A\"|\"1F\"|\"0\"|\"2\"|\"0\"|\"5\"||||\n"
                    "\"A\"|\"20\"|\"0\"|\"0\"|\"0\"|\"5\"||||\r\n\"B\"|\"2\"|\"XX\"\n");
    // Four lines give three rows. The line without bars still makes a row, with an empty name and
    // opcode 0, and the second "A" is dropped, so Find returns 1F from the first one and not 20.
    ASSERT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.Rows()[0].strName, "");
    EXPECT_EQ(table.Rows()[0].nOpcode, 0);
    EXPECT_EQ(table.Find("A")->nOpcode, 0x1F);
    // The third field of "B" has no "|" after it, so it reads empty.
    EXPECT_EQ(table.Find("B")->nOpcode, 2);
    EXPECT_EQ(table.Find("B")->nVariableSupportData, 0);
}

TEST_F(CommandTableTest, SupportDataLengthIsCheckedUnlessVariable)
{
    C_TC_UTIL util;
    // After the table name come the slot, the protocol, the technology and whether the table is an
    // external file.
    ASSERT_TRUE(util.LoadTable("#2015", 2, 0, 3, false).IsSuccess());
    EXPECT_NE(Encode(util, "WRITE-DNAM", 1), "7003");
    // Length errors are told apart: 27 bytes of support data give 7003, none at all gives 7004. A
    // name without a row gives 7002.
    EXPECT_EQ(Encode(util, "WRITE-DNAM", 27), "7003");
    EXPECT_EQ(Encode(util, "WRITE-DNAM", 0), "7004");
    EXPECT_EQ(Encode(util, "NO-SUCH-COMMAND", 0), "7002");
    EXPECT_EQ(Encode(util, "RESTART", 0), "AA B0 00 02 00 00 00 02");
    EXPECT_EQ(util.GetLastTimeout(), 2000);
}

TEST_F(CommandTableTest, OpcodeNamesFindTheRowOrATransientOne)
{
    C_TC_UTIL util;
    ASSERT_TRUE(util.LoadTable("#2011", 0, 3, 0, false).IsSuccess());
    // The number after the prefix is decimal: 39 is 0x27, the opcode of the RSSI row, whose
    // timeout of 0 is then used. Each byte prints as two digits and a space, so substr(6, 5) picks
    // the third and fourth bytes, where the opcode stands.
    EXPECT_EQ(Encode(util, std::string(kOpcodePrefix) + "39", 1).substr(6, 5), "00 27");
    EXPECT_EQ(util.GetLastTimeout(), 0);
    // 4000 is 0x0FA0 and has no row, so a temporary one serves this call, with a timeout of 8.
    EXPECT_EQ(Encode(util, std::string(kOpcodePrefix) + "4000", 7).substr(6, 5), "0F A0");
    EXPECT_EQ(util.GetLastTimeout(), 8);
    // The table itself is unchanged.
    EXPECT_EQ(util.GetTable()->Size(), 144u);
    for (const C_UHCCmdInfo& row : util.GetTable()->Rows())
    {
        EXPECT_NE(row.nOpcode, 4000);
    }
}

TEST_F(CommandTableTest, ASlotIsSharedByItsProtocolIdWhateverTheName)
{
    // Held by pointer so that it can give up its slot while second still uses it.
    auto first = std::make_unique<C_TC_UTIL>();
    ASSERT_TRUE(first->LoadTable("#2011", 0, 3, 0, false).IsSuccess());
    C_TC_UTIL second;
    // Slot 0 already holds #2011, so the name #2021 is not used: second sees 144 rows, not the 99
    // of #2021.
    ASSERT_TRUE(second.LoadTable("#2021", 0, 3, 0, false).IsSuccess());
    EXPECT_EQ(second.GetTable()->Size(), 144u);
    EXPECT_EQ(C_TC_DB::GetInstance()->GetUserCount(0), 2);
    first.reset();
    EXPECT_EQ(C_TC_DB::GetInstance()->GetUserCount(0), 1);
    EXPECT_EQ(second.GetTable()->Size(), 144u);

    // Once the last user goes, the next one reads its own table.
    C_TC_UTIL other;
    // Slot 9 has had no user in this test, so #2021 is read for it and its 99 rows appear. Slot 0
    // still belongs to second.
    ASSERT_TRUE(other.LoadTable("#2021", 9, 5, 0, false).IsSuccess());
    EXPECT_EQ(other.GetTable()->Size(), 99u);
}

TEST_F(CommandTableTest, ExternalTablesComeFromTdbFiles)
{
    {
        // The inner block closes the file, so the row is flushed to disk before LoadTable reads
        // it.
        std::ofstream file(m_root.ProgramFolder() / "custom.tdb", std::ios::binary);
        file << "\"PING\"|\"0AB\"|\"0\"|\"0\"|\"0\"|\"3\"||||\r\n";
    }
    C_TC_UTIL util;
    ASSERT_TRUE(util.LoadTable("custom", 3, 3, 0, true).IsSuccess());
    // The opcode text is hex, so "0AB" goes out as 00 AB, and the sixth field, "3", comes back as
    // the timeout.
    EXPECT_EQ(Encode(util, "PING", 0).substr(6, 5), "00 AB");
    EXPECT_EQ(util.GetLastTimeout(), 3);

    C_TC_UTIL missing;
    CError error = missing.LoadTable("absent", 4, 5, 0, true);
    EXPECT_EQ(error.GetCode(), "7005");
    EXPECT_NE(error.GetMessageText().find("Not able to Load "), std::string::npos);
    EXPECT_NE(error.GetMessageText().find("absent.tdb"), std::string::npos);
}

TEST_F(CommandTableTest, LoadReportsResourceAndProtocolProblems)
{
    struct Case
    {
        const char* table;
        int slot;
        int protocol;
        int technology;
        const char* code;
    } cases[] = {
        {"#2099", 1, 3, 0, "7006"},
        {"#2011", 5, 4, 0, "7001"},
        {"#2011", 1, 0, 7, "7000"},
        {"", 8, 5, 0, "0"},
    };
    for (const Case& c : cases)
    {
        C_TC_UTIL util;
        CError error = util.LoadTable(c.table, c.slot, c.protocol, c.technology, false);
        EXPECT_EQ(error.GetCode(), c.code) << c.table << " " << c.protocol;
        // A protocol object exists after success and also after 7006, where just the table could
        // not be found. Codes 7000 and 7001 concern the protocol or technology and leave it null.
        EXPECT_EQ(util.GetProtocol() != nullptr,
                  std::string(c.code) == "0" || std::string(c.code) == "7006");
    }
}

TEST_F(CommandTableTest, EtmRowsPickTheirMailbox)
{
    C_TC_UTIL util;
    ASSERT_TRUE(util.LoadTable("#2025", 6, 6, 2, false).IsSuccess());
    // The PWR_OFF row names mailbox DTEST and the AT row CORE, and the two frames differ from the
    // third byte on.
    EXPECT_EQ(Encode(util, "PWR_OFF", 0), "02 14 11 01 10 10 02");
    EXPECT_EQ(Encode(util, "AT", 0), "02 14 01 60 61 02");
}
} // namespace
