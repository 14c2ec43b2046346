#pragma once

// A test of the metadata service as its callers use it: its own root and
// program folder, the framework's COM components registered there, and a
// manager made through NMetadata_Create for a base folder below the root.

#include "lib/metadata/NMetadata.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/media/media_fixtures.h"
#include "testing/scoped_root.h"
#include "testing/sqlite3_tool.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace tagwell::testing
{
using corvana::testing::AudioFixture;
using corvana::testing::AudioFixtures;
using corvana::testing::CopyMedia;
using corvana::testing::kJpegCoverName;
using corvana::testing::kPhotoName;
using corvana::testing::kPngName;
using corvana::testing::MakeTone;
using corvana::testing::MediaFolder;
using corvana::testing::Probe;
using corvana::testing::Run;
using corvana::testing::Sqlite;

inline std::u16string Wide(const std::filesystem::path& path)
{
    return platform::fs::WideFromPath(path);
}
inline std::string Narrow(const WCHAR* text)
{
    return platform::base::Utf16ToUtf8(text);
}

// Registers a COM server of the program folder in the test's registry.
inline void RegisterServer(const char16_t* name)
{
    HMODULE module = platform::module::LoadLibrary(name);
    ASSERT_NE(module, nullptr) << platform::module::GetLastLoadError();
    const auto reg = platform::module::GetProc<HRESULT (*)()>(module, "DllRegisterServer");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
}

class TagwellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MediaFolder();
        RegisterServer(u"VDQ/HalMetadata.dll");
        RegisterServer(u"Discwise.dll");
        m_hManager = NMetadata_Create(Wide(Base()).c_str());
        ASSERT_NE(m_hManager, nullptr);
    }
    void TearDown() override { NMetadata_Destroy(m_hManager); }

    std::filesystem::path Base() const { return m_root.Root() / "data"; }
    std::filesystem::path Music() const { return m_root.Root() / "music"; }
    std::filesystem::path Database() const { return Base() / "Media" / "Metadata.db"; }

    MetadataRecord Read(const std::filesystem::path& file)
    {
        MetadataRecord record{};
        EXPECT_EQ(
            NMetadata_GetMetadata(m_hManager, nullptr, Wide(file).c_str(), 0.0, 0, 0, &record),
            S_OK);
        return record;
    }

    corvana::testing::ScopedRoot m_root{true};
    void* m_hManager = nullptr;
};

// The file's bytes and mode, to show a failed operation left it alone.
struct FileImage
{
    std::string bytes;
    mode_t mode = 0;
    friend bool operator==(const FileImage&, const FileImage&) = default;
};
inline FileImage ImageOf(const std::filesystem::path& file)
{
    FileImage image;
    std::ifstream in(file, std::ios::binary);
    image.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    struct stat info
    {
    };
    ::stat(file.c_str(), &info);
    image.mode = info.st_mode;
    return image;
}
} // namespace tagwell::testing
