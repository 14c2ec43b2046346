/*
 * Builds the surroundings each category library test runs in and wraps the raw exports in short
 * calls. Constructing the fixture makes the root and then binds the exports; SetUp adds the music
 * folder, and TearDown destroys the sessions still on the list that Open keeps. The reading
 * helpers turn a session, a category and an index into ids, then ids into text, so they show the
 * tree as last loaded. Failures inside them are reported without stopping the test, which is why
 * some also return an empty or zero value.
 */
#pragma once

// A test's own tree with a program folder of its own (the PC file plug-in
// is found beside the test program), the category library's exports bound by name from the library
// loaded as the main program loads it, and small helpers for media files,
// playlists and sessions.

#include "lib/categories/Shelver.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace shelver_test
{
namespace stdfs = std::filesystem;

template <typename Function>
Function Bind(const char* name)
{
    // A static in a template exists once per function type, so the library is asked for on the
    // first bind of each signature and the handle is reused after that.
    static HMODULE module = platform::module::LoadLibrary(u"Shelver.dll");
    auto function = platform::module::GetProc<Function>(module, name);
    if (function == nullptr)
    {
        // Thrown while the fixture is being constructed, so a missing export fails the test by
        // name before its body could call a null pointer.
        throw std::runtime_error(std::string("Shelver lacks ") + name);
    }
    return function;
}

// Takes the pointer type from the header's declaration, so a changed signature reaches the tests
// at compile time. SHELVER_EXPORT(Update) declares a member Update, typed as a pointer to
// NShelver_Update and initialised by looking up "NShelver_Update".
#define SHELVER_EXPORT(name)                                                                       \
    decltype(&NShelver_##name) name = Bind<decltype(&NShelver_##name)>("NShelver_" #name)

// The exports, as a caller binds them.
struct ShelverApi
{
    SHELVER_EXPORT(Create);
    SHELVER_EXPORT(Destroy);
    SHELVER_EXPORT(Update);
    SHELVER_EXPORT(OperateParam);
    SHELVER_EXPORT(GetSourceInfo);
    SHELVER_EXPORT(SetCallback);
    SHELVER_EXPORT(GetLastError);
    SHELVER_EXPORT(CheckDeviceInfo);
    SHELVER_EXPORT(GetRootID);
    SHELVER_EXPORT(GetParentID);
    SHELVER_EXPORT(GetNum);
    SHELVER_EXPORT(GetItemID);
    SHELVER_EXPORT(GetNextNewItems);
    SHELVER_EXPORT(GetItemIndexByID);
    SHELVER_EXPORT(CheckValidID);
    SHELVER_EXPORT(AddAttribution);
    SHELVER_EXPORT(GetItemAttribute);
    SHELVER_EXPORT(SetItemAttribute);
    SHELVER_EXPORT(SetItemExtAttributes);
    SHELVER_EXPORT(GetItemAttributes);
    SHELVER_EXPORT(SetMatchMode);
    SHELVER_EXPORT(GetExternPlaylistType);
    SHELVER_EXPORT(CheckItemInFolder);
    SHELVER_EXPORT(GetIDByPath);
    SHELVER_EXPORT(GetPathByID);
    SHELVER_EXPORT(GetPathID);
    SHELVER_EXPORT(CreateFolderByPath);
    SHELVER_EXPORT(IsItemExist);
    SHELVER_EXPORT(ScanNextFolderInCache);
    SHELVER_EXPORT(GetMultiRoots);
    SHELVER_EXPORT(Sort);
    SHELVER_EXPORT(StartSearch);
    SHELVER_EXPORT(StartSearchEx);
    SHELVER_EXPORT(GetResultNum);
    SHELVER_EXPORT(GetResultID);
    SHELVER_EXPORT(GetISearchAttributes);
    SHELVER_EXPORT(SortSearchResult);
    SHELVER_EXPORT(EndSearch);
    SHELVER_EXPORT(LockItem);
    SHELVER_EXPORT(UnlockItem);
    SHELVER_EXPORT(IsLockItem);
    SHELVER_EXPORT(ChangeItemOrder);
    SHELVER_EXPORT(ChangeItemsOrder);
    SHELVER_EXPORT(UpdateOrder);
    SHELVER_EXPORT(GetSameNameItemsCount);
    SHELVER_EXPORT(GetSameIDCount);
    SHELVER_EXPORT(NotifyFileChange);
    SHELVER_EXPORT(CheckCategoryChanged);
    SHELVER_EXPORT(CheckOperateState);
    SHELVER_EXPORT(SetOperateState);
    SHELVER_EXPORT(NewCategory);
    SHELVER_EXPORT(RenameCategory);
    SHELVER_EXPORT(RemoveCategory);
    SHELVER_EXPORT(InsertMedia);
    SHELVER_EXPORT(InsertMedias);
    SHELVER_EXPORT(RenameMedia);
    SHELVER_EXPORT(RemoveMedia);
    SHELVER_EXPORT(ReplaceItem);
    SHELVER_EXPORT(FindItemInFolder);
    SHELVER_EXPORT(AddHideFolder);
    SHELVER_EXPORT(SaveChanges);
    SHELVER_EXPORT(IsNeedUpdatePlaylistFile);
    SHELVER_EXPORT(UpdatePlaylistFile);
    SHELVER_EXPORT(ChangeScanPath);
};
#undef SHELVER_EXPORT

inline std::u16string U16(std::string_view text)
{
    return platform::base::Utf8ToUtf16(text);
}
inline std::string U8(std::u16string_view text)
{
    return platform::base::Utf16ToUtf8(text);
}

// Writes past the given size fail (as on a full disk) while it lives; the
// limit holds for root too, unlike permissions.
class FileSizeLimit
{
public:
    // The limit covers the whole process, so anything else written to files meanwhile is held to
    // it too; keep the object's life close around the write under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Must come before the limit is lowered: by default this signal ends the process, and only
        // when it is ignored does the write return an error instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Lowers the soft limit only. The hard limit stays, so the destructor can raise the value
        // again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: were the handler restored first, a large write in between could
        // still end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the old limit a second time, possibly while another object still relies
    // on its own.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Owns the root folder, the bound exports and the open sessions of one test. A derived fixture
// with its own SetUp has to call this one first, because the path helpers depend on m_music.
class ShelverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_music = m_root.Root() / "music";
        stdfs::create_directories(m_music);
    }

    // Hides the PC file plug-in behind one that offers none of its calls.
    void HideFilePlugin() const
    {
        stdfs::copy_file(
            stdfs::path(CORVANA_TEST_MODULE_DIR) / "empty_cardsift" / "Cardsift_win.so",
            m_root.ProgramFolder() / "Cardsift_win.so", stdfs::copy_options::overwrite_existing);
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the root and the bound calls are
        // still there. Sessions ended earlier must go through Close, or they would be destroyed
        // again here.
        for (void* session : m_sessions)
        {
            api.Destroy(session);
        }
    }

    // A file below the music folder, with its folders.
    stdfs::path Make(const std::string& relative, const std::string& content = "x")
    {
        const stdfs::path path = m_music / relative;
        stdfs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file, so a test
    // for existence needs its own check.
    static std::string Read(const stdfs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::u16string Music(const std::string& relative = {}) const
    {
        // Joining an empty name would add a trailing separator, so the folder itself is returned
        // separately.
        return U16(relative.empty() ? m_music.string() : (m_music / relative).string());
    }

    // A PC session; destroyed with the test.
    void* Open(const std::u16string& scan, const std::u16string& root, const char16_t* filter,
               const std::u16string& playlistPath, const char16_t* playlistExt, bool flag = false)
    {
        // A zeroed block names no device, which is how the tests ask for a PC source.
        SourceInfo info{};
        void* session = api.Create(&info, scan.c_str(), root.c_str(), filter, playlistPath.c_str(),
                                   playlistExt, 1, 1, flag ? 1 : 0);
        // A refused Create is handed back as null but not recorded, so TearDown meets only handles
        // that were really given out.
        if (session != nullptr)
        {
            m_sessions.push_back(session);
        }
        return session;
    }
    void Close(void* session)
    {
        m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session),
                         m_sessions.end());
        api.Destroy(session);
    }

    // The label (attribute 1) or path (attribute 3) of a node.
    std::u16string Text(void* session, ItemID node, int attribute = 1)
    {
        // Zeroed, so a refused read that writes nothing yields an empty string besides the failed
        // expectation.
        WCHAR text[MAX_PATH] = {};
        EXPECT_EQ(api.GetItemAttribute(session, node, attribute, text), 0);
        return text;
    }
    // The labels of a category's visible files, or of its sub-categories.
    std::vector<std::u16string> Labels(void* session, ItemID category, bool subCategories = false)
    {
        std::vector<std::u16string> labels;
        // GetNum also sets the session's last error, so a test interested in that error has to
        // read it before calling this helper.
        const int count = api.GetNum(session, category, subCategories ? 1 : 0);
        for (int i = 0; i < count; ++i)
        {
            labels.push_back(Text(session, api.GetItemID(session, category, subCategories, i)));
        }
        return labels;
    }
    // Files and sub-categories are counted separately, each from 0: in a root holding both, index
    // 0 names a file or a folder depending on subCategory.
    ItemID Child(void* session, ItemID category, int index, bool subCategory = false)
    {
        return api.GetItemID(session, category, subCategory ? 1 : 0, index);
    }

    // A playlist session over the music folder with its playlists in
    // "lists" (created by the session when missing).
    void* OpenPlaylists(const char16_t* extension = u".pls", bool uniqueEntries = false)
    {
        void* session = Open(Music(), Music(), u".mp3;.wma", Lists(), extension, uniqueEntries);
        // ASSERT_NE would need a function returning void, so the failure is only recorded here and
        // the null is handled below.
        EXPECT_NE(session, nullptr);
        if (session != nullptr)
        {
            // Loads the root at once, so callers can look up playlists without an update of their
            // own.
            api.Update(session, api.GetRootID(session), 1);
        }
        return session;
    }
    std::u16string Lists(const std::string& name = {}) const
    {
        // Lies beside the music folder, not inside it, so a scan of the music does not come across
        // the playlists.
        const stdfs::path lists = m_root.Root() / "lists";
        return U16(name.empty() ? lists.string() : (lists / name).string());
    }
    void WriteList(const std::string& name, const std::string& bytes)
    {
        // The folder may not exist yet when a test writes a list before opening its session. The
        // bytes go out in binary mode, so line ends and encoding stay as given.
        stdfs::create_directories(m_root.Root() / "lists");
        std::ofstream(U8(Lists(name)), std::ios::binary) << bytes;
    }
    std::string ReadList(const std::string& name) const { return Read(U8(Lists(name))); }
    // The sub-category of the root with that label.
    ItemID Playlist(void* session, const std::u16string& label)
    {
        const ItemID root = api.GetRootID(session);
        for (int i = 0; i < api.GetNum(session, root, 1); ++i)
        {
            const ItemID child = api.GetItemID(session, root, 1, i);
            if (Text(session, child) == label)
            {
                return child;
            }
        }
        // Zero means no such label, and no category has that id. Check for it before reading
        // attributes, since id 0 reads the root's name. With equal labels the first one wins.
        return 0;
    }
    // The paths of a category's visible files.
    std::vector<std::u16string> Paths(void* session, ItemID category)
    {
        std::vector<std::u16string> paths;
        const int count = api.GetNum(session, category, 0);
        for (int i = 0; i < count; ++i)
        {
            paths.push_back(Text(session, api.GetItemID(session, category, 0, i), 3));
        }
        return paths;
    }
    std::string PathU8(const std::string& relative) const { return (m_music / relative).string(); }
    // Nothing can go to the trash: where its folder should be lies a file.
    void BreakTheTrash()
    {
        const stdfs::path data =
            *platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData, true);
        // The folder has to go first, as a file cannot be opened for writing where a directory of
        // that name stands.
        stdfs::remove_all(data / "Trash");
        std::ofstream(data / "Trash") << "in the way";
    }

    // Declared before api, so the root is in place when the exports are bound, and it is destroyed
    // after them.
    corvana::testing::ScopedRoot m_root{true};
    stdfs::path m_music;
    ShelverApi api;
    // Handles from Open that have not been closed yet, in the order they were opened, which is
    // also the order TearDown destroys them in.
    std::vector<void*> m_sessions;
};
} // namespace shelver_test
