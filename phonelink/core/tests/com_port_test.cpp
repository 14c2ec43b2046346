/*
 * Checks the serial port's settings from VYX.ini, its limited reads and writes, and the small
 * string splitter used on text. The port tests run on a pseudo-terminal pair: the test plays the
 * device on the master side, while CVYXComPort opens the slave side by its name. Settings come
 * from a scratch folder that must be set before a port object is built, since its members are
 * checked straight after construction.
 */
#include "phonelink/core/ComPort.h"
#include "phonelink/core/CoreIni.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace
{
class ComPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root.emplace(true);
        SetConfigDirectory(CString(m_root->Root().string()));
        char name[128] = {};
        // The slave is kept open here as well, so the master does not see a hang-up while no port
        // has it open.
        ASSERT_EQ(::openpty(&m_master, &m_slave, name, nullptr, nullptr), 0);
        m_name = name;
    }
    void TearDown() override
    {
        ::close(m_master);
        ::close(m_slave);
        SetConfigDirectory(CString());
        m_root.reset();
    }

    std::optional<corvana::testing::ScopedRoot> m_root;
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

TEST_F(ComPortTest, AMissingSettingKeepsItsOwnDefaultNotThePreviousKeysValue)
{
    // The two keys given differ from their defaults, so a value carried over to the next missing
    // key would show up as a wrong flag.
    std::ofstream(m_root->Root() / "VYX.ini") << "[COM_PORT_SETTING]\nRTS_Line=2\nSTOPBITS=2\n";
    CVYXComPort port;
    EXPECT_EQ(port.m_nDtrControl, 1);
    EXPECT_EQ(port.m_nRtsControl, 2);
    EXPECT_FALSE(port.m_bParityCheck); // read after RTS_Line, missing
    EXPECT_EQ(port.m_nByteSize, 8);
    EXPECT_EQ(port.m_nParity, 0);
    EXPECT_EQ(port.m_nStopBits, 2);
    EXPECT_FALSE(port.m_bCtsFlow); // read after STOPBITS, missing
    EXPECT_FALSE(port.m_bAbortOnError);
}

TEST_F(ComPortTest, ReadsAndWritesWithTheirLimits)
{
    CVYXComPort port;
    int fd = -1;
    int error = 0;
    ASSERT_TRUE(port.OpenSyncPort(CString(m_name), &fd, &error)) << error;
    ASSERT_EQ(::write(m_master, "AT\r\nOK\r\n", 8), 8);
    BYTE buffer[32] = {};
    // The length goes in as the most to read and comes back as the number read. Of the 8 bytes
    // waiting, the first call takes "AT\r\n"; the second asks for 10 and gets the 4 that are left.
    DWORD length = 4;
    ASSERT_TRUE(ReadFromSyncDevice(fd, buffer, &length, 2000, 50, &error));
    EXPECT_EQ(length, 4u); // never more than asked
    length = 10;
    ASSERT_TRUE(ReadFromSyncDevice(fd, buffer, &length, 2000, 50, &error));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "OK\r\n");
    length = 10;
    // Silence is a success with length 0, so a caller has to look at the length and not only at
    // the result.
    ASSERT_TRUE(ReadFromSyncDevice(fd, buffer, &length, 20, 20, &error)); // silent: no data
    EXPECT_EQ(length, 0u);

    ASSERT_TRUE(WriteToSyncDevice(fd, "ATI\r", 4, &error));
    char echo[8] = {};
    EXPECT_EQ(::read(m_master, echo, sizeof echo), 4);

    // Both the length and the port are bad here, so the error code shows which check comes first.
    length = 8194;
    EXPECT_FALSE(ReadFromSyncDevice(kInvalidPort, buffer, &length, 10, 10, &error));
    EXPECT_EQ(error, kReadTooLong); // checked before the port
    length = 4;
    EXPECT_FALSE(ReadFromSyncDevice(kInvalidPort, buffer, &length, 10, 10, &error));
    EXPECT_EQ(error, kReadNoPort);
    EXPECT_FALSE(ReadFromSyncDevice(fd, nullptr, &length, 10, 10, &error));
    EXPECT_EQ(error, kReadNoBuffer);
    EXPECT_FALSE(WriteToSyncDevice(fd, buffer, 8194, &error));
    EXPECT_EQ(error, kWriteTooLong);
    EXPECT_FALSE(WriteToSyncDevice(kInvalidPort, buffer, 1, &error));
    EXPECT_EQ(error, kWriteNoPort);
    EXPECT_FALSE(port.OpenSyncPort("", &fd, &error));
    EXPECT_EQ(error, kPortNoName);
}

TEST(StringTok, ReturnsThePartsBeforeEachDelimiterOnly)
{
    stringtok tokens("name#12\n");
    EXPECT_EQ(tokens.NextToken("#"), "name");
    EXPECT_EQ(tokens.NextToken("\n"), "12");
    // The text is used up; an empty string is also what a missing delimiter gives.
    EXPECT_EQ(tokens.NextToken("\n"), "");
    stringtok wide("a::b");
    EXPECT_EQ(wide.NextToken("::"), "a");
    // After "a" the rest is ":b", which no longer contains "::", so nothing is found.
    EXPECT_EQ(wide.NextToken("::"), ""); // one character of the delimiter is dropped
}
} // namespace
