#pragma once

// Fake playlist plug-ins in a test's program folder, loaded by name as a
// session loads them: the test's handle on a fake (the same loaded image
// the session reaches, to set it up and read its call log) and the
// plug-in exports of the category library.

#include "lib/categories/tests/shelver_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace shelver_test
{
#define PLUGIN_EXPORT(name)                                                                        \
    decltype(&NShelver_##name) name = Bind<decltype(&NShelver_##name)>("NShelver_" #name)

struct PluginApi
{
    PLUGIN_EXPORT(AddExternPlaylist);
    PLUGIN_EXPORT(RemoveExternPlaylist);
    PLUGIN_EXPORT(GetTotalFileNumOfExternPlaylist);
    PLUGIN_EXPORT(CreateExtrenPlaylist);
    PLUGIN_EXPORT(GetMediaStringValue);
    PLUGIN_EXPORT(GetExternPlaylistInfos);
    PLUGIN_EXPORT(GetExternPlaylistInfosEx);
    PLUGIN_EXPORT(CreateExternLibraryHolder);
    PLUGIN_EXPORT(DestroyExternLibraryHolder);
};
#undef PLUGIN_EXPORT

constexpr INT32 kThrow = 0x7FFFFFFF;
constexpr DWORD kPluginFault = 0x8000FFFF;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

// The test's handle on a fake plug-in: the same loaded image the session
// reaches, so the test sets it up and reads its call log.
struct FakePlugin
{
    explicit FakePlugin(const stdfs::path& file)
        : module(platform::module::LoadLibrary(std::u16string_view(U16(file.string()))))
    {
        if (module == nullptr)
        {
            throw std::runtime_error("cannot load " + file.string());
        }
        Reset();
    }
    ~FakePlugin() { platform::module::FreeLibrary(module); }
    FakePlugin(const FakePlugin&) = delete;
    FakePlugin& operator=(const FakePlugin&) = delete;

    template <typename Function>
    Function Get(const char* name) const
    {
        return platform::module::GetProc<Function>(module, name);
    }
    void Reset() const { Get<void (*)()>("FakePlugin_Reset")(); }
    void AddCollection(UINT64 id, const char* name, const char* path, const char* kind = "") const
    {
        Get<void (*)(UINT64, const char*, const char*, const char*)>("FakePlugin_AddCollection")(
            id, name, path, kind);
    }
    void AddItem(UINT64 collection, const char* path, const char* name, const char* id = "",
                 const char* modified = "", const char* size = "") const
    {
        Get<void (*)(UINT64, const char*, const char*, const char*, const char*, const char*)>(
            "FakePlugin_AddItem")(collection, path, name, id, modified, size);
    }
    void SetFault(const char* function, INT32 answer) const
    {
        Get<void (*)(const char*, INT32)>("FakePlugin_SetFault")(function, answer);
    }
    std::string Log() const { return Get<const char* (*)()>("FakePlugin_Log")(); }
    int Instances() const { return Get<int (*)()>("FakePlugin_Instances")(); }
    bool Called(const std::string& call) const
    {
        return Log().find(call + "\n") != std::string::npos;
    }

    HMODULE module;
};

class PluginTest : public ShelverTest
{
protected:
    // Copies the fake into the program folder and takes hold of it.
    FakePlugin& Install(const std::string& name = "Fakeshelf")
    {
        const stdfs::path file = m_root.ProgramFolder() / (name + ".so");
        // A new file, never one rewritten in place under a loaded image.
        stdfs::remove(file);
        stdfs::copy_file(stdfs::path(CORVANA_TEST_MODULE_DIR) / ("fake_plugin_" + name) /
                             (name + ".so"),
                         file, stdfs::copy_options::overwrite_existing);
        m_fakes.push_back(std::make_unique<FakePlugin>(file));
        return *m_fakes.back();
    }
    // Puts a library that offers no plug-in calls under the plug-in's name,
    // hiding any real one beside the test program.
    void Hide(const std::string& name) const
    {
        stdfs::copy_file(
            stdfs::path(CORVANA_TEST_MODULE_DIR) / "empty_cardsift" / "Cardsift_win.so",
            m_root.ProgramFolder() / (name + ".so"), stdfs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        ShelverTest::TearDown();
        m_fakes.clear();
    }

    // Two collections: "Road" with three items and "Quiet" with none.
    static void Stock(const FakePlugin& fake)
    {
        fake.AddCollection(0x51, "Road", "/lists/road", "Kind");
        fake.AddItem(0x51, "/media/one.mp3", "one", "1A", "", "");
        fake.AddItem(0x51, "/media/two.mp3", "two", "", "",
                     "0000000000000000000100000000000000000100");
        fake.AddItem(0x51, "/media/three.mp3", "three", "ff");
        fake.AddCollection(0x52, "Quiet", nullptr);
    }

    // A playlist session with the fake registered; its collections shown.
    void* OpenWithPlugin(const char16_t* library = u"Fakeshelf")
    {
        void* session = OpenPlaylists();
        EXPECT_EQ(plugins.AddExternPlaylist(session, library, u"Fake list"), 0);
        return session;
    }

    PluginApi plugins;
    std::vector<std::unique_ptr<FakePlugin>> m_fakes;
};
} // namespace shelver_test
