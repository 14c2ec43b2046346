/*
 * Checks the streams made by CreateFileStream against a fake plug-in whose file size, speed,
 * window and refusals are set through a control block inside its library. Tests that need a
 * certain behaviour set the control before opening a stream, then read, seek or release and
 * compare both the result and what the fake recorded. The last test leaves the fake out and reads
 * a file on disk.
 */
#include "lib/plugins/filestream/BaseStream.h"
#include "lib/plugins/filestream/tests/fake_cardsift.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace
{
// A stream over the tests' plug-in, which stands in the program folder as
// the PC plug-in; the test holds the library so its control outlives streams.
class BaseStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The copy has to be in the program folder before the load below and before a stream looks
        // for its plug-in.
        std::filesystem::copy_file(std::filesystem::path(CORVANA_TEST_MODULE_DIR) /
                                       "fake_cardsift" / "Cardsift_win.so",
                                   m_root.ProgramFolder() / "Cardsift_win.so");
        m_hPlugin = platform::module::LoadLibrary(u"Cardsift_win.Dll");
        ASSERT_NE(m_hPlugin, nullptr) << platform::module::GetLastLoadError();
        const auto control =
            platform::module::GetProc<PFN_FakeCardsift_Control>(m_hPlugin, "FakeCardsift_Control");
        ASSERT_NE(control, nullptr);
        m_pControl = control();
        *m_pControl = FakeCardsiftControl{};
        m_pControl->size = 1 << 20;
    }
    void TearDown() override
    {
        // Runs after each test of the fixture, so a stream left unreleased fails its test. The
        // count must be read before the library is freed, because the control lives in it.
        EXPECT_EQ(m_pControl->liveInstances, 0);
        platform::module::FreeLibrary(m_hPlugin);
    }

    // Passes no source record, which selects the PC plug-in. The caller owns the one reference.
    // ASSERT macros need a void function, so a failed open is only recorded here and the callers
    // check for null themselves.
    IStream* Open(INT mode = 0)
    {
        IStream* stream = nullptr;
        EXPECT_EQ(CreateFileStream(&stream, u"/music/song.mp3", nullptr, mode), S_OK);
        return stream;
    }

    void WriteIni(const std::string& text)
    {
        // The temporary closes at the end of the statement, so the text is on disk before the next
        // open. Each call replaces the whole file, so an empty text clears the previous case's
        // timeout.
        std::ofstream(m_root.ProgramFolder() / "DUdazoVodiv.ini") << text;
    }

    corvana::testing::ScopedRoot m_root{true};
    HMODULE m_hPlugin = nullptr;
    FakeCardsiftControl* m_pControl = nullptr;
};

// Returns only the read's result, as the seek itself is expected to succeed. A position equal to
// the limit therefore has to be accepted by Seek and refused by Read.
HRESULT ReadAt(IStream* stream, UINT64 at, ULONG count)
{
    EXPECT_EQ(stream->Seek(static_cast<LONGLONG>(at), STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<BYTE> buffer(count);
    ULONG read = 0;
    return stream->Read(buffer.data(), count, &read);
}

TEST_F(BaseStreamTest, ReadsStopAtTheReadLimitOfASlowFile)
{
    struct Case
    {
        const char* ini;
        INT window;
        INT speed;
        UINT64 limit;
    };
    // With speed 0 the window is the limit. Otherwise speed times timeout replaces it, even when
    // smaller: 100 * 20 gives 2000, below the window of 4096. A timeout of 0 counts as the
    // default.
    const Case cases[] = {
        {"", 4096, 0, 4096},
        // Speed times the default timeout of 5000 ms.
        {"", 4096, 100, 500000},
        {"[Metadata]\nTimeout=20\n", 4096, 100, 2000},
        {"[Metadata]\nTimeout=0\n", 4096, 100, 500000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        m_pControl->randomAccess = 0;
        m_pControl->window = c.window;
        m_pControl->speed = c.speed;
        IStream* stream = Open();
        ASSERT_NE(stream, nullptr);
        // For the limit 4096 both reads start at 4086: 10 bytes end exactly at 4096 and pass, 11
        // would end at 4097 and fail.
        EXPECT_EQ(ReadAt(stream, c.limit - 10, 10), S_OK);
        EXPECT_EQ(ReadAt(stream, c.limit - 10, 11), E_FAIL);
        stream->Release();
    }
}

TEST_F(BaseStreamTest, ALargeTimeoutAndSpeedDoNotWrapTheLimit)
{
    // 2^31-1 ms at 2^31-1 bytes/ms: a 32-bit product would leave a limit of 1.
    WriteIni("[Metadata]\nTimeout=2147483647\n");
    m_pControl->randomAccess = 0;
    m_pControl->speed = 2147483647;
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    // The read ends at 504096, inside the 1 MiB file. The true product, 2^62 - 2^32 + 1, fits in
    // 64 bits and lies far above that.
    EXPECT_EQ(ReadAt(stream, 500000, 4096), S_OK);
    stream->Release();
}

TEST_F(BaseStreamTest, AReadAtTheTopOfTheRangeCannotWrapPastTheLimit)
{
    m_pControl->randomAccess = 0;
    m_pControl->window = 4096;
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    BYTE byte = 0;
    ULONG read = 0;
    ASSERT_EQ(stream->Seek(100, STREAM_SEEK_SET, nullptr), S_OK);
    // In 32 bits 100 + 0xFFFFFFFF wraps to 99, which would pass the limit of 4096. The buffer
    // holds one byte, so the refusal must come before anything is written.
    EXPECT_EQ(stream->Read(&byte, 0xFFFFFFFFu, &read), E_FAIL);
    stream->Release();
}

TEST_F(BaseStreamTest, ASeekFromTheEndIsCheckedAgainstTheRealSize)
{
    m_pControl->randomAccess = 0;
    m_pControl->window = 0x20000;
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    ULONGLONG position = 7;
    // The last 16 bytes of a 1 MiB file lie beyond a 128 KiB window.
    EXPECT_EQ(stream->Seek(-16, STREAM_SEEK_END, &position), E_FAIL);
    // The 7 set beforehand shows that a refused seek leaves the caller's position alone, and the
    // origin still at -1 shows that the plug-in was not asked to seek.
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(m_pControl->lastSeekOrigin, -1);
    stream->Release();

    // Now the file is smaller than the window of 131072 bytes, so the same seek lands at 99984 and
    // is allowed.
    m_pControl->size = 100000;
    stream = Open();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Seek(-16, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 100000u - 16);
    BYTE bytes[16] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes, 16, &read), S_OK);
    EXPECT_EQ(read, 16u);
    // The expected byte is the offset modulo 251, here 99984 % 251 = 86, so this proves that the
    // data comes from the new position and not from the start.
    EXPECT_EQ(bytes[0], (100000 - 16) % 251);
    stream->Release();
}

TEST_F(BaseStreamTest, AnUnknownOriginIsRefusedOnlyWhenTheFileIsLimited)
{
    m_pControl->randomAccess = 0;
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    // Origin 3 is one past STREAM_SEEK_END. With a limit, the stream cannot work out the target to
    // check, and refuses before the plug-in sees the call.
    EXPECT_EQ(stream->Seek(0, 3, nullptr), E_FAIL);
    EXPECT_EQ(m_pControl->lastSeekOrigin, -1);
    stream->Release();

    m_pControl->randomAccess = 1;
    stream = Open();
    ASSERT_NE(stream, nullptr);
    // Without a limit the origin is passed on and the plug-in's own -1 comes back, which differs
    // from E_FAIL and so tells who refused.
    EXPECT_EQ(stream->Seek(0, 3, nullptr), static_cast<HRESULT>(-1));
    EXPECT_EQ(m_pControl->lastSeekOrigin, 3);
    // Random access reads anywhere.
    EXPECT_EQ(ReadAt(stream, 1000000, 4096), S_OK);
    stream->Release();
}

TEST_F(BaseStreamTest, WithoutASeekPropertyTheFileIsLimitedToTheDefaultWindow)
{
    m_pControl->withSeekProperty = false;
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    // Offset 131071 is the last byte inside the default window of 0x20000; the next line asks for
    // the first one outside.
    EXPECT_EQ(ReadAt(stream, 0x20000 - 1, 1), S_OK);
    EXPECT_EQ(ReadAt(stream, 0x20000, 1), E_FAIL);
    stream->Release();
}

TEST_F(BaseStreamTest, PicturesAndHeadsUseTheExtendedOpen)
{
    // An ordinary open must show -1. As 3 follows 6, the check also fails if the mode of an
    // earlier extended open lingers in the control.
    for (INT mode : {0, 2, 6, 3})
    {
        IStream* stream = Open(mode);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(m_pControl->lastOpenMode, mode == 2 || mode == 6 ? mode : -1);
        stream->Release();
    }
}

TEST_F(BaseStreamTest, StatReportsTheNameUnlessAskedNot)
{
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.cbSize, 1u << 20);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(stat.pwcsName, nullptr);
    // The name comes from the plug-in's record, not from the path given to the open, which ended
    // in "song.mp3".
    EXPECT_EQ(std::u16string(stat.pwcsName), u"generated.bin");
    EXPECT_EQ(platform::base::FileTimeToUInt64(stat.mtime), 0x01d0000000000000ULL);
    // The caller owns the name that Stat returns and must free it with the COM task allocator.
    platform::com::CoTaskMemFree(stat.pwcsName);
    stream->Release();
}

TEST_F(BaseStreamTest, TheLastReleaseClosesThePlugin)
{
    IStream* stream = Open();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(m_pControl->liveInstances, 1);
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(m_pControl->liveInstances, 1);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(m_pControl->liveInstances, 0);
}

TEST_F(BaseStreamTest, AFailedOpenLeavesNothingOpen)
{
    m_pControl->refuseOpen = true;
    // Starts from a non-null value, never dereferenced, so that the null check below proves the
    // failed call cleared the output.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CreateFileStream(&stream, u"/music/song.mp3", nullptr, 0), E_FAIL);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(m_pControl->liveInstances, 0);
    EXPECT_EQ(CreateFileStream(&stream, nullptr, nullptr, 0), E_POINTER);
    // A path that does not fit the block would be cut into another name.
    const std::u16string longPath(300, u'a');
    EXPECT_EQ(CreateFileStream(&stream, longPath.c_str(), nullptr, 0), E_FAIL);
}

TEST(BaseStreamOverThePcPlugin, ReadsARealFile)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path file = root.Root() / "data.bin";
    std::ofstream(file, std::ios::binary) << "0123456789";
    IStream* stream = nullptr;
    ASSERT_EQ(CreateFileStream(&stream, platform::fs::WideFromPath(file).c_str(), nullptr, 0),
              S_OK);
    char bytes[4] = {};
    ULONG read = 0;
    // Four back from the end of ten bytes is offset 6, hence "6789". The string is built with the
    // count read because the buffer has no terminator.
    ASSERT_EQ(stream->Seek(-4, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(stream->Read(bytes, 4, &read), S_OK);
    EXPECT_EQ(std::string(bytes, read), "6789");
    stream->Release();
}
} // namespace
