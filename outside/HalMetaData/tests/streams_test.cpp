// The readers' view of a caller's stream: what TagLib is handed for the
// blocks a file's own fields ask for.

#include "outside/HalMetaData/HalStreams.h"
#include "platform/com/stream_objects.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace
{
// A stream that forwards to another and notes the largest read asked of it.
class CWatchedStream final : public IStream
{
public:
    explicit CWatchedStream(IStream* inner) : m_pInner(inner) {}
    ~CWatchedStream() { m_pInner->Release(); }

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        m_nLargestRead = std::max(m_nLargestRead, count);
        return m_pInner->Read(buffer, count, read);
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override
    {
        return m_pInner->Seek(move, origin, position);
    }
    HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD flags) override { return m_pInner->Stat(stat, flags); }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    ULONG m_nLargestRead = 0;

private:
    IStream* m_pInner;
};

// A file's field that claims far more than the file holds (an MP4 atom of
// gigabytes in a file of kilobytes) costs only what the file has.
TEST(TagLibStream, ABlockIsNeverLargerThanWhatTheStreamStillHolds)
{
    const std::string bytes(3000, 'x');
    CWatchedStream watched(platform::com::CreateMemoryStream(bytes.data(), bytes.size()));
    HalMetaData::CTagLibStream stream(&watched, "song.m4a");
    stream.seek(1000, TagLib::IOStream::Beginning);
    EXPECT_EQ(stream.readBlock(64UL << 20).size(), 2000u);
    EXPECT_LE(watched.m_nLargestRead, 2000u);
    EXPECT_EQ(stream.readBlock(16).size(), 0u);
    stream.seek(0, TagLib::IOStream::Beginning);
    EXPECT_EQ(stream.readBlock(16).size(), 16u);
}
} // namespace
