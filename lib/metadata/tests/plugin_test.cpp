/*
 * Checks the two ways to reach a file's data: the streams made by CreateBaseStream and the device
 * plugin loaded as a module. The stream tests write a small file, open it and compare what is
 * read, or what is left on disk, byte for byte. The plugin tests load the module by name, fetch
 * its functions and pass it a request block.
 */
#include "lib/metadata/BaseStream.h"
#include "lib/metadata/tests/tagwell_fixture.h"
#include "outside/Cardsift/Cardsift.h"

#include <fstream>

namespace tagwell::testing
{
namespace
{
class PluginFiles : public ::testing::Test
{
protected:
    std::filesystem::path Write(const std::string& name, const std::string& bytes)
    {
        const auto file = m_root.Root() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    corvana::testing::ScopedRoot m_root{true};
};

TEST_F(PluginFiles, TheDevicePluginIsOneModuleUnderEitherSpelling)
{
    HMODULE lower = platform::module::LoadLibrary(u"Cardsift_wpd.Dll");
    HMODULE upper = platform::module::LoadLibrary(u"Cardsift_WPD.dll");
    ASSERT_NE(lower, nullptr);
    // Names that differ only in case must yield one handle, not a second copy of the module. Each
    // load is still paired with its own FreeLibrary.
    EXPECT_EQ(lower, upper);
    platform::module::FreeLibrary(upper);
    platform::module::FreeLibrary(lower);
}

TEST_F(PluginFiles, AStreamReadsToTheEndAndThenFails)
{
    const auto file = Write("data.bin", std::string(40000, 'x') + "end");
    IStream* stream = nullptr;
    ASSERT_EQ(CreateBaseStream(Wide(file).c_str(), &stream, 0, 1), S_OK);
    std::string content(50000, '\0');
    ULONG read = 0;
    ASSERT_EQ(stream->Read(content.data(), 50000, &read), S_OK);
    // The file has 40000 + 3 bytes. Asking for 50000 is a success with a short count; only a read
    // that starts at the end fails.
    EXPECT_EQ(read, 40003u);
    EXPECT_EQ(content.substr(40000, 3), "end");
    EXPECT_EQ(stream->Read(content.data(), 1, &read), E_FAIL) << "reading at the end fails";
    ULONGLONG at = 0;
    ASSERT_EQ(stream->Seek(-3, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at, 40000u);
    ASSERT_EQ(stream->Read(content.data(), 3, &read), S_OK);
    EXPECT_EQ(content.substr(0, 3), "end");
    stream->Release();
    EXPECT_EQ(CreateBaseStream(Wide(m_root.Root() / "missing").c_str(), &stream, 0, 1), E_FAIL);
    // The variable still held the released stream's address, so null here shows that a failed open
    // clears the output.
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(CreateBaseStream(nullptr, &stream, 0, 1), E_POINTER);
}

TEST_F(PluginFiles, AWriteStreamChangesOnlyTheBytesItWrites)
{
    const auto file = Write("data.bin", "0123456789");
    IStream* stream = nullptr;
    ASSERT_EQ(CreateBaseStream(Wide(file).c_str(), &stream, 2, 0), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("ab", 2, &written), S_OK);
    stream->Release();
    // Still ten bytes: opening for writing does not truncate, and only the first two are replaced.
    EXPECT_EQ(ImageOf(file).bytes, "ab23456789");
}

TEST_F(PluginFiles, AReadOnlyFileIsNotOpenedForWriting)
{
    const auto file = Write("data.bin", "0123456789");
    ::chmod(file.c_str(), 0444);
    // Taken after the chmod, because the image includes the mode.
    const FileImage before = ImageOf(file);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateBaseStream(Wide(file).c_str(), &stream, 2, 0), E_FAIL);
    EXPECT_EQ(ImageOf(file), before);
}

TEST_F(PluginFiles, TheDevicePluginFindsFilesBelowTheMountFolder)
{
    std::filesystem::create_directories(m_root.Root() / "mount" / "Music");
    Write("mount/Music/a.mp3", "x");
    HMODULE plugin = platform::module::LoadLibrary(u"Cardsift_wpd.Dll");
    ASSERT_NE(plugin, nullptr);
    PluginFileRequest request{};
    request.size = sizeof(request);
    request.kind = 1;
    platform::base::CopyToBuffer(request.path, 260, u"/Music/a.mp3");
    // The mount folder travels in text1 and the path is relative to it, so the two join to
    // mount/Music/a.mp3.
    platform::base::CopyToBuffer(request.text1, 260, Wide(m_root.Root() / "mount"));
    const auto create = platform::module::GetProc<PFN_NCardsift_Create>(plugin, "NCardsift_Create");
    const auto attribution = platform::module::GetProc<PFN_NCardsift_GetFileAttribution>(
        plugin, "NCardsift_GetFileAttribution");
    const auto destroy =
        platform::module::GetProc<PFN_NCardsift_Destroy>(plugin, "NCardsift_Destroy");
    NCARDSIFT_HANDLE handle = create(&request);
    ASSERT_NE(handle, nullptr);
    WCHAR resolved[260] = {};
    ASSERT_EQ(attribution(handle, request.path, kCardsiftAttributeResolvedPath, resolved), 0);
    EXPECT_EQ(Narrow(resolved), (m_root.Root() / "mount" / "Music" / "a.mp3").string());
    // The handle belongs to the plugin's code, so it is destroyed before the module is freed.
    destroy(handle);
    // Nothing else in the request changes, so the refusal below comes from the size alone.
    request.size = 12;
    EXPECT_EQ(create(&request), nullptr) << "a request of another size is refused";
    platform::module::FreeLibrary(plugin);
}
} // namespace
} // namespace tagwell::testing
