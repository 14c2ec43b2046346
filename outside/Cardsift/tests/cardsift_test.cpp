/*
 * Loads the PC and the device plug-in by name, makes handles over one ten-byte file, and checks
 * how the exports answer handles that are foreign, destroyed, null or made up. Outputs are preset
 * to marker values, so a write by a refused call shows. The device plug-in's two tag-reading
 * exports get a handle of the other plug-in. At the end the live handles are opened and read,
 * which shows that the refused calls left them alone.
 */
#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace
{

// One plug-in's exports, bound by name.
struct Plugin
{
    explicit Plugin(const char16_t* name) : module(platform::module::LoadLibrary(name)) {}
    ~Plugin() { platform::module::FreeLibrary(module); }
    template <class Function>
    Function Bind(const char* name) const
    {
        return platform::module::GetProc<Function>(module, name);
    }

    HMODULE module;
};

class CardsiftTest : public ::testing::Test
{
protected:
    // A fatal assertion here makes gtest skip the test body, so no test binds exports of a null
    // module.
    void SetUp() override
    {
        ASSERT_NE(m_win.module, nullptr);
        ASSERT_NE(m_wpd.module, nullptr);
        // The temporary stream closes at the end of this statement, so all ten bytes are in the
        // file before a handle is made.
        std::ofstream(m_root.Root() / "a.bin", std::ios::binary) << "0123456789";
    }
    // The zeroed request leaves the first context text empty, so the device plug-in too takes the
    // path as that of a plain local file, and one request serves both.
    NCARDSIFT_HANDLE Create(const Plugin& plugin) const
    {
        PluginFileRequest request{};
        request.size = sizeof request;
        request.kind = 1;
        static_cast<void>(platform::base::CopyWhole(
            request.path, 260, platform::fs::WideFromPath(m_root.Root() / "a.bin")));
        return plugin.Bind<PFN_NCardsift_Create>("NCardsift_Create")(&request);
    }

    corvana::testing::ScopedRoot m_root;
    Plugin m_win{u"Cardsift_win.dll"};
    Plugin m_wpd{u"Cardsift_wpd.dll"};
};

// Every call refuses a destroyed handle, one never given out and the other
// plug-in's, and leaves the caller's outputs as they were; the live handles
// beside them still answer.
TEST_F(CardsiftTest, StaleAndForeignHandlesAreRefused)
{
    const NCARDSIFT_HANDLE live = Create(m_win);
    const NCARDSIFT_HANDLE device = Create(m_wpd);
    const NCARDSIFT_HANDLE gone = Create(m_win);
    ASSERT_NE(live, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(gone, nullptr);
    const auto destroy = m_win.Bind<PFN_NCardsift_Destroy>("NCardsift_Destroy");
    destroy(gone);
    const NCARDSIFT_HANDLE later = Create(m_win);
    EXPECT_NE(later, gone) << "a handle is never given out twice";
    int notAFile[64] = {};

    // FirstHandle differs between the plug-ins (0xC5 << 40 against 0xC6 << 40), which keeps a
    // foreign handle from equalling one of the plug-in's own.
    const struct
    {
        const Plugin& plugin;
        NCARDSIFT_HANDLE handle;
        const char* what;
    } cases[] = {
        {m_win, gone, "destroyed"},        {m_win, static_cast<void*>(notAFile), "never given out"},
        {m_win, nullptr, "null"},          {m_win, device, "the device plug-in's"},
        {m_wpd, live, "the PC plug-in's"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Plugin& p = c.plugin;
        WCHAR text[260] = {u'x'};
        PluginFileStat stat{};
        stat.size = 7;
        BYTE anywhere = 7;
        INT window = 7;
        INT speed = 7;
        char bytes[4] = {'x'};
        UINT count = 7;
        UINT64 position = 7;
        EXPECT_EQ(p.Bind<PFN_NCardsift_GetFileAttribution>("NCardsift_GetFileAttribution")(
                      c.handle, nullptr, kCardsiftAttributeResolvedPath, text),
                  -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_GetStat>("NCardsift_GetStat")(c.handle, &stat, 0), -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_Open>("NCardsift_Open")(c.handle, 0, 0), -1);
        EXPECT_EQ(
            p.Bind<PFN_NCardsift_OpenEx>("NCardsift_OpenEx")(c.handle, 0, 0, kCardsiftModeHead),
            -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_GetSeekProperty>("NCardsift_GetSeekProperty")(
                      c.handle, &anywhere, &window),
                  -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_GetReadSpeed>("NCardsift_GetReadSpeed")(c.handle, &speed),
                  -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_Read>("NCardsift_Read")(c.handle, bytes, 4, &count), -1);
        // The transferred count is the one output here that a refused call does write: it becomes
        // 0. It is set back to 7 so that Write has to zero it itself.
        EXPECT_EQ(count, 0u);
        count = 7;
        EXPECT_EQ(p.Bind<PFN_NCardsift_Write>("NCardsift_Write")(c.handle, "abcd", 4, &count), -1);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(p.Bind<PFN_NCardsift_Seek>("NCardsift_Seek")(c.handle, 0, 0, &position), -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_SetSize>("NCardsift_SetSize")(c.handle, 0), -1);
        EXPECT_EQ(p.Bind<PFN_NCardsift_Close>("NCardsift_Close")(c.handle), -1);
        // Returns nothing to check; for the foreign handles, a wrongly accepted Destroy would show
        // when they are read below.
        p.Bind<PFN_NCardsift_Destroy>("NCardsift_Destroy")(c.handle);
        EXPECT_EQ(text[0], u'x');
        EXPECT_EQ(stat.size, 7u);
        EXPECT_EQ(anywhere + window + speed, 21);
        EXPECT_EQ(bytes[0], 'x');
        EXPECT_EQ(position, 7u);
    }
    // Real records are passed because these exports also return -1 for a null one, which would
    // hide whether the handle was refused.
    MetadataRecord record{};
    GeneralStreamInfo general{};
    AudioStreamInfo audio{};
    EXPECT_EQ(
        m_wpd.Bind<PFN_NCardsift_GetMetadata>("NCardsift_GetMetadata")(live, nullptr, &record), -1);
    EXPECT_EQ(m_wpd.Bind<PFN_NCardsift_GetStreamInfo>("NCardsift_GetStreamInfo")(
                  live, nullptr, &general, nullptr, &audio, nullptr),
              -1);

    // The live handles, each through its own plug-in.
    for (const auto& [plugin, handle] :
         {std::pair<const Plugin&, NCARDSIFT_HANDLE>{m_win, live}, {m_wpd, device}})
    {
        char bytes[4] = {};
        UINT count = 0;
        ASSERT_EQ(plugin.Bind<PFN_NCardsift_Open>("NCardsift_Open")(handle, 0, 0), 0);
        EXPECT_EQ(plugin.Bind<PFN_NCardsift_Read>("NCardsift_Read")(handle, bytes, 4, &count), 0);
        // Built from the returned count, so the text matches only when exactly four bytes were
        // reported and they are the file's first four.
        EXPECT_EQ(std::string(bytes, count), "0123");
        EXPECT_EQ(plugin.Bind<PFN_NCardsift_Close>("NCardsift_Close")(handle), 0);
        plugin.Bind<PFN_NCardsift_Destroy>("NCardsift_Destroy")(handle);
    }
    destroy(later);
}
} // namespace
