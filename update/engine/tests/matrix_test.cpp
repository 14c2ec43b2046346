/*
 * Writes matrix files and a routing table into a scratch root and checks what the engine's lookups
 * answer from them. A test fills a MatrixModel, has MatrixXml turn it into XML and StoreMatrixFile
 * put it under the data folder, then calls Load and after it Query. Query answers from whatever
 * the last Load left in the one handler of the fixture, so the order matters and a table of cases
 * has to load again for each case. The answers are plain result numbers, and the reason for a
 * file's failure is read from the handler's error text.
 */
#include "update/engine/FWLMatrixHandler.h"
#include "update/engine/RoutingTable.h"
#include "update/engine/tests/engine_fixture.h"

#include <gtest/gtest.h>

using namespace Firmlift;
using namespace firmlift_test;

namespace
{
class MatrixTest : public ::testing::Test
{
protected:
    std::filesystem::path Data() const { return m_root.Root() / "data"; }

    // May be called again within one test: Clear drops the carriers of the load before, so a case
    // never sees those of an earlier one. The result is 0 even when one of two files failed, so
    // tests of a bad file have to look at ErrorText as well.
    int Load()
    {
        m_matrix.SetFolder(Data());
        m_matrix.Clear();
        return m_matrix.LoadMatrixFiles();
    }

    int Query(const std::string& platform, UpgradeInfo& out)
    {
        UpgradeDeviceInfo device;
        device.SetVorlisVersion(platform);
        return m_matrix.FindUpgrade(out, &device, true);
    }

    // The one upgrade step starts at configuration 2 and the latest is 3, so a phone on plat.4.5.7
    // has an update and one on plat.4.5.5 has no path. The digest is only compared as text here;
    // no package is read.
    static MatrixModel Vx200()
    {
        MatrixModel m;
        m.configs = {{1, "plat.4.5.5"}, {2, "plat.4.5.7"}, {3, "plat.4.5.9"}};
        m.latest = 3;
        m.from = 2;
        m.url = "http://updates.example/vx200_update.zip";
        m.md5 = "0123456789abcdef0123456789abcdef";
        return m;
    }

    // Declared before the handler, so the scratch root is there when m_matrix is built and
    // outlives it.
    corvana::testing::ScopedRoot m_root{true};
    CFWLMatrixHandler m_matrix;
};

// The results told apart here are 15 for an update found, 17 for a phone no configuration matches,
// 18 for more than one match, 19 for a phone already on the latest configuration and 21 for a
// phone whose configuration no step starts from. The current configuration's number is filled in
// for 15, 19 and 21, and stays empty for 17 and 18.
TEST_F(MatrixTest, UpgradeQueryAnswersByTheWholePartsOfThePlatformVersion)
{
    struct Case
    {
        const char* what;
        std::map<int, std::string> configs;
        int latest;
        int from;
        std::string platform;
        int result;
        std::string current;
    };
    // The first row also shows that case is ignored and that parts after the match do not matter:
    // PLAT.4.5.7.X100 matches plat.4.5.7. In the last row a phone on plat.4.5.7 matches both
    // plat.4.5 and plat.4.5.7, which gives 18 and not the longer match.
    const Case cases[] = {
        {"found", Vx200().configs, 3, 2, "PLAT.4.5.7.X100", 15, "2"},
        {"already latest", Vx200().configs, 2, 1, "plat.4.5.7", 19, "2"},
        {"no path from the phone's configuration", Vx200().configs, 3, 1, "plat.4.5.7", 21, "2"},
        {"unknown phone", Vx200().configs, 3, 2, "plat.5.0.1", 17, ""},
        {"empty platform version", Vx200().configs, 3, 2, "", 17, ""},
        // Versions of two and three digits: "plat.4.5" is not in "plat.4.56".
        {"two-digit part",
         {{1, "plat.4.5"}, {2, "plat.4.56"}, {3, "plat.4.57"}},
         3,
         2,
         "plat.4.56.1",
         15,
         "2"},
        {"three-digit part",
         {{1, "plat.4.56"}, {2, "plat.4.567"}, {3, "plat.4.570"}},
         3,
         1,
         "plat.4.56",
         15,
         "1"},
        // A whole leading part of a longer version still matches.
        {"leading part matches too",
         {{1, "plat.4.5"}, {2, "plat.4.5.7"}, {3, "plat.4.6"}},
         3,
         2,
         "plat.4.5.7",
         18,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MatrixModel model = Vx200();
        model.configs = c.configs;
        model.latest = c.latest;
        model.from = c.from;
        // The file name is the same for each case, so the new matrix takes the place of the
        // previous one. A second name would leave two carriers to match and turn the answers into
        // 18.
        StoreMatrixFile(Data(), "carrier_a", MatrixXml("Acme Mobile", "311480", {model}));
        ASSERT_EQ(0, Load()) << m_matrix.ErrorText();
        UpgradeInfo out;
        EXPECT_EQ(c.result, Query(c.platform, out));
        EXPECT_EQ(c.current, out.currentConfigText);
        if (c.result == 15)
        {
            // The literal 3 holds because each row that expects 15 has configuration 3 as its
            // latest. A found row with another latest number needs this line and the next one
            // changed.
            EXPECT_EQ("3", out.latestConfigText);
            EXPECT_EQ(c.configs.at(3), out.targetVersion);
            ASSERT_EQ(1u, out.packageFiles.size());
            EXPECT_EQ("vx200_update.zip", out.packageFiles[0]);
            EXPECT_EQ(model.url, out.packageURLs[0]);
            ASSERT_EQ(1u, out.packageDigests.size());
            EXPECT_EQ(model.md5, out.packageDigests[0]);
            EXPECT_EQ(350, out.deviceSize);
            EXPECT_EQ(13, out.minorFileSize);
            EXPECT_EQ("Acme Mobile", out.carrierName);
        }
    }
}

// Both carriers list plat.4.5.7 for models of different names, so the version alone cannot pick
// one. The query answers 18 and does not take the first carrier it meets.
TEST_F(MatrixTest, TwoCarriersWhoseVersionsBothMatchAreAmbiguous)
{
    StoreMatrixFile(Data(), "a", MatrixXml("Acme Mobile", "311480", {Vx200()}));
    MatrixModel other = Vx200();
    other.name = "VX-200B";
    StoreMatrixFile(Data(), "b", MatrixXml("Bolt Wireless", "310120", {other}));
    ASSERT_EQ(0, Load());
    EXPECT_EQ(2u, m_matrix.Carriers().size());
    UpgradeInfo out;
    EXPECT_EQ(18, Query("plat.4.5.7", out));
}

// A good file is loaded first, then a second one that fails in a different way each time. Most of
// the second files name the same carrier key with the code 999999, so a change that was kept would
// show up in the carrier afterwards.
TEST_F(MatrixTest, AFailedFileLeavesTheModelAsItWas)
{
    const std::string good = MatrixXml("Acme Mobile", "311480", {Vx200()}, "ACME");
    struct Case
    {
        const char* what;
        std::string second; // the later file's plain text; empty: a damaged file
        std::string error;  // what its entry of the error text begins with
    };
    // Renamed so that the missing display name is the only fault; under the name VX-200 it would
    // also repeat the model of the first file.
    MatrixModel nameless = Vx200();
    nameless.name = "VX-300";
    nameless.displayName.clear();
    MatrixModel repeated = Vx200();
    MatrixModel unknownStep = Vx200();
    unknownStep.name = "VX-400";
    std::string badStep = MatrixXml("Acme Mobile", "999999", {unknownStep}, "ACME");
    // 15 is the length of "devicesize350mb", so the whole text of that step is swapped for one
    // that is not a known kind, and the XML around it stays well formed.
    badStep.replace(badStep.find("devicesize350mb"), 15, "firmware.bin");
    const Case cases[] = {
        {"no displayName", MatrixXml("Renamed", "999999", {nameless}, "ACME"),
         "The \"displayName\" attribute is required but not specified. Failed to parse file:"},
        {"repeated model", MatrixXml("Acme Mobile", "999999", {repeated}, "ACME"),
         "There're repeated SU in the matrix fileFailed to parse file:"},
        {"step of no known kind", badStep, "Failed to parse file:"},
        {"malformed XML", MatrixXml("Acme Mobile", "999999", {}, "ACME").substr(0, 150),
         "Failed to parse file:"},
        {"empty carrier", MatrixXml("", "999999", {}), "Failed to parse file:"},
        {"damaged file", "", "Failed to parse file:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Data());
        // The prefixes order the two files by name. The failing file has to be read second, or
        // there would be no loaded carrier for it to disturb.
        StoreMatrixFile(Data(), "a_first", good);
        if (c.second.empty())
        {
            StoreMatrixFile(Data(), "b_second", good);
            auto bytes = ReadText(Data() / "Firmwares" / "b_second.wpx");
            // Flips the lowest bit of the tenth byte from the end. The file keeps its length, so
            // the damage shows only in its content.
            bytes[bytes.size() - 10] ^= 0x01;
            WriteText(Data() / "Firmwares" / "b_second.wpx", bytes);
        }
        else
        {
            StoreMatrixFile(Data(), "b_second", c.second);
        }
        EXPECT_EQ(0, Load());
        EXPECT_EQ(0u, m_matrix.ErrorText().find(c.error)) << m_matrix.ErrorText();
        EXPECT_NE(std::string::npos, m_matrix.ErrorText().find("b_second.wpx("));
        ASSERT_EQ(1u, m_matrix.Carriers().size());
        const auto& carrier = *m_matrix.Carriers().at("ACME");
        // The second file reopened the carrier: its changes are given back.
        EXPECT_EQ("311480", carrier.carrierCode);
        EXPECT_EQ("Acme Mobile", carrier.displayName);
        ASSERT_EQ(1u, carrier.entries.size());
        EXPECT_EQ(1u, carrier.entries.count("VX-200"));
    }
}

TEST_F(MatrixTest, ElementNamesMatchAsWholeWords)
{
    // The two extra elements go in ahead of the models through a replace of length 0. If names
    // matched by their beginning, the version could come out as 9 or the carrier code as 1.
    std::string xml = MatrixXml("Acme Mobile", "311480", {Vx200()});
    // "ver" and "carrierCod" are not "version" and "carrierCode".
    xml.replace(xml.find(" <crvVYX:phoneModels>"), 0,
                " <crvVYX:ver>9</crvVYX:ver>\n <crvVYX:carrierCod>1</crvVYX:carrierCod>\n");
    StoreMatrixFile(Data(), "a", xml);
    ASSERT_EQ(0, Load()) << m_matrix.ErrorText();
    // Without a key argument to MatrixXml the carrier is found under its display name; with one,
    // as in the test of failed files, it is found under the key.
    const auto& carrier = *m_matrix.Carriers().at("Acme Mobile");
    EXPECT_EQ("3", carrier.version);
    EXPECT_EQ("311480", carrier.carrierCode);
}

// Without a model the query treats the phone as unknown, 17, while a null device has its own
// answer, 28.
TEST_F(MatrixTest, NoMatrixFile)
{
    EXPECT_LT(Load(), 0);
    EXPECT_EQ("No matrix file is found.;", m_matrix.ErrorText());
    UpgradeInfo out;
    EXPECT_EQ(17, Query("plat.4.5.7", out));
    EXPECT_EQ(28, m_matrix.FindUpgrade(out, nullptr, true));
}

// The pid is matched against the first argument and the pdesc against the second, both without
// regard to case, and "*" takes any description. The exclusion list wins over the support list:
// VX-100 fits the pid "VX-" and is still refused. A null first argument is not supported.
TEST_F(MatrixTest, RoutingTableSupportList)
{
    WriteText(GetRoutingTablePath(),
              "<?xml version=\"1.0\"?>\n<CONFIG>\n"
              " <EXCLUSION_LIST>VX-100;VX-150</EXCLUSION_LIST>\n"
              " <SUPPORT_LIST>\n  <device pid=\"VX-\" pdesc=\"Corvana\"/>\n"
              "  <device pid=\"RZ9\" pdesc=\"*\"/>\n </SUPPORT_LIST>\n"
              " <DialogSizeConfig><Windows><non_XP><Dialog><width> 420</width>"
              "<height>x</height></Dialog></non_XP></Windows></DialogSizeConfig>\n"
              "</CONFIG>\n");
    struct Case
    {
        const char* first;
        const char* second;
        bool supported;
    };
    const Case cases[] = {
        {"VX-200", "Corvana Phone", true},  {"vx-200", "CORVANA phone", true},
        {"VX-100", "Corvana Phone", false}, {"VX-200", "Other", false},
        {"RZ9 Plus", "anything", true},     {"QQ1", "Corvana", false},
        {nullptr, "Corvana", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first ? c.first : "null");
        EXPECT_EQ(c.supported, IsDeviceSupported(c.first, c.second));
    }
    // The leading space in " 420" is accepted, while text that is no number and an element that is
    // not there both return false.
    int value = 0;
    EXPECT_TRUE(GetDialogSizeConfig("Dialog", "width", &value));
    EXPECT_EQ(420, value);
    EXPECT_FALSE(GetDialogSizeConfig("Dialog", "height", &value));
    EXPECT_FALSE(GetDialogSizeConfig("Button", "width", &value));

    // A table that cannot be parsed supports no device. The same phone was accepted above, so this
    // also shows that the changed table is read again.
    WriteText(GetRoutingTablePath(), "<CONFIG><SUPPORT_LIST><device pid=");
    EXPECT_FALSE(IsDeviceSupported("VX-200", "Corvana Phone"));
}
} // namespace
