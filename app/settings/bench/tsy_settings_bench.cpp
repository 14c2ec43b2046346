// What the media library's tree and the data providers' pairing cost.
//
// MediaTree/<files>: the PC photo manager's tree (albums with their names,
// paths, counts and dates) over N pictures in N/10 album folders (N =
// 5,000 and 50,000), built from an open, fully scanned file-cache session
// (CComMediaMgt::BuildGroupTree), against the category library's own
// listing of the same tree through the same session (the root's children,
// the library's folder categories, each with the same attributes and
// counts) as the floor. Both run in turn, the order swapped every
// iteration; ratio_* say how many times the floor the build costs. Growth
// is the ratio of the 50,000- and 5,000-file rows.
//
// Pairing/<pc>: the video provider's entries for N PC files against N/2
// phone files of which every second one is a PC file's counterpart
// (CBaseDataProvider::BuildEntries: the path rule and the hash indexes),
// against a plain hash join of the same paths. It works in memory only, so
// it runs once rather than per folder.
//
// Folders: a real disk folder, CORVANA_BENCH_DIR (default "bench-work" in
// the build tree), and tmpfs (CORVANA_BENCH_TMPFS, default /dev/shm); the
// trees are made once per folder and kept for later runs.

#include "app/settings/ComMediaMgt.h"
#include "app/settings/DataProviders.h"
#include "app/settings/ProfileMgt.h"
#include "app/settings/ProgramLinks.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/module/library.h"
#include "server/pim/PlanwellLib.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

namespace
{
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr char kComplete[] = "complete";

std::u16string U16(const std::string& text)
{
    return platform::base::Utf8ToUtf16(text);
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The PIM store as the program opens it, for the profile manager.
class PimStore : public IPimStoreLink
{
public:
    bool Open(const stdfs::path& database)
    {
        using PFN_Register = HRESULT (*)();
        auto registerServer = platform::module::GetProc<PFN_Register>(
            platform::module::LoadLibrary(u"Planwell.dll"), "DllRegisterServer");
        stdfs::create_directories(database.parent_path());
        platform::com::Bstr credential(u"613");
        platform::com::Bstr file(U16(database.string()));
        return registerServer != nullptr && SUCCEEDED(registerServer()) &&
               SUCCEEDED(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, 0x17,
                                                         IPimManagement::iid,
                                                         m_management.ReceiveVoid())) &&
               SUCCEEDED(m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(),
                                                       file.Get())) &&
               SUCCEEDED(m_management->GetProfileAccess(nullptr, m_access.Receive()));
    }
    IPimManagement* GetPimManagement() override { return m_management.Get(); }
    IProfileAccess* GetProfileAccess() override { return m_access.Get(); }
    bool SetCurrentProfile(const WCHAR*) override { return true; }

private:
    platform::com::ComPtr<IPimManagement> m_management;
    platform::com::ComPtr<IProfileAccess> m_access;
};

// The benchmark's own tree with the profile loaded.
CProfileMgt& Profiles()
{
    static corvana::testing::ScopedRoot root;
    static PimStore store;
    static const bool loaded = [&]
    {
        if (!store.Open(root.Root() / "pim.db"))
        {
            return false;
        }
        SetPimStoreLink(&store);
        return CProfileMgt::GetInstance()->Load();
    }();
    if (!loaded)
    {
        std::fprintf(stderr, "the profile could not be loaded\n");
        std::abort();
    }
    return *CProfileMgt::GetInstance();
}

stdfs::path MakeTree(const stdfs::path& base, int files)
{
    const stdfs::path tree = base / ("tsy-media-tree-" + std::to_string(files));
    if (stdfs::exists(tree / kComplete))
    {
        return tree;
    }
    stdfs::remove_all(tree);
    const int albums = files / 10;
    for (int album = 0; album < albums; ++album)
    {
        const stdfs::path dir = tree / "Pictures" / ("Album " + std::to_string(album));
        stdfs::create_directories(dir);
        for (int i = 0; i < 10; ++i)
        {
            std::ofstream(dir / ("Photo " + std::to_string(i) + ".jpg")) << "x";
        }
    }
    stdfs::create_directories(tree / "lists");
    std::ofstream(tree / kComplete) << "";
    return tree;
}

// A photo manager over the tree whose file cache is complete.
std::unique_ptr<CPhotoMediaMgt> OpenManager(const stdfs::path& tree)
{
    CProfileMgt& profiles = Profiles();
    {
        std::lock_guard guard(profiles.GetLock());
        CConfigurationProvider* profile =
            profiles.GetCConfigurationProvider(enumConfigurationKind_Profile);
        profile->SetValue(u"PhotoRootPath", U16((tree / "Pictures").string()).c_str());
        profile->SetValue(u"PhotoPlaylistCurrentPath", U16((tree / "lists").string()).c_str());
    }
    auto manager = std::make_unique<CPhotoMediaMgt>(enumMediaSide_PC);
    manager->Load();
    // Load shows what the cache held when it opened; the tree is built
    // again once the scan has filled it, as the main window does then.
    manager->WaitForCacheScan();
    manager->BuildGroupTree();
    return manager;
}

// The category library's own listing of what the tree shows.
corvana::testing::TimedRun Listing(CComMediaMgt& manager)
{
    return [&manager]
    {
        const ShelverFunctions& api = manager.Functions();
        void* session = manager.GetSession();
        const auto start = Clock::now();
        std::size_t seen = 0;
        WCHAR text[MAX_PATH];
        UINT64 value = 0;
        const ItemID root = api.GetRootID(session);
        const INT32 children = api.GetNum(session, root, 1);
        for (INT32 i = 0; i < children; ++i)
        {
            const ItemID child = api.GetItemID(session, root, 1, i);
            for (INT32 attribute : {9, 1, 2, 3})
            {
                api.GetItemAttribute(session, child, attribute, text);
            }
            api.GetExternPlaylistType(session, child, text);
            seen += static_cast<std::size_t>(api.GetNum(session, child, 0));
            if (i != 0)
            {
                continue;
            }
            const INT32 albums = api.GetNum(session, child, 1);
            for (INT32 j = 0; j < albums; ++j)
            {
                const ItemID album = api.GetItemID(session, child, 1, j);
                for (INT32 attribute : {9, 1, 2, 3})
                {
                    api.GetItemAttribute(session, album, attribute, text);
                }
                seen += static_cast<std::size_t>(api.GetNum(session, album, 0));
                api.GetItemAttribute(session, album, 6, &value);
                api.GetItemAttribute(session, album, 2, text);
            }
        }
        benchmark::DoNotOptimize(seen);
        return Seconds(start);
    };
}

void MediaTree(benchmark::State& state, const corvana::testing::BenchFolder& folder, int files)
{
    const stdfs::path tree = MakeTree(folder.path, files);
    std::unique_ptr<CPhotoMediaMgt> manager = OpenManager(tree);
    const std::size_t albums =
        manager->GetSections().empty() ? 0 : manager->GetSections()[0]->m_items.size();
    if (albums < static_cast<std::size_t>(files / 10))
    {
        state.SkipWithError("the library does not show the albums");
        return;
    }
    CComMediaMgt& built = *manager;
    corvana::testing::RunAgainstAnchor(
        state,
        [&built]
        {
            const auto start = Clock::now();
            built.BuildGroupTree();
            return Seconds(start);
        },
        Listing(built));
    state.counters["albums"] = static_cast<double>(albums);
}

// The video files of the PC and the phone, every second phone file the
// counterpart of a PC file.
struct PairingLists
{
    std::vector<std::unique_ptr<CMediaFileItem>> pc;
    std::vector<std::unique_ptr<CMediaFileItem>> phone;
    MediaItemList pcItems;
    MediaItemList phoneItems;
};

PairingLists MakePairingLists(int pcFiles)
{
    PairingLists lists;
    for (int i = 0; i < pcFiles; ++i)
    {
        auto file = std::make_unique<CMediaFileItem>();
        file->m_id = static_cast<ItemID>(i + 1);
        file->m_strName = u"Clip " + U16(std::to_string(i)) + u".mp4";
        file->m_strPath =
            u"/home/user/Videos/Folder " + U16(std::to_string(i % 97)) + u"/" + file->m_strName;
        lists.pcItems.push_back(file.get());
        lists.pc.push_back(std::move(file));
    }
    for (int i = 0; i < pcFiles / 2; ++i)
    {
        auto file = std::make_unique<CMediaFileItem>();
        file->m_id = static_cast<ItemID>(1000000 + i);
        const int pcIndex = 2 * i;
        const std::u16string name = i % 2 == 0 ? u"Clip " + U16(std::to_string(pcIndex)) + u".mp4"
                                               : u"Phone " + U16(std::to_string(i)) + u".mp4";
        file->m_strName = name;
        file->m_strPath = u"/Videos/Folder " + U16(std::to_string(pcIndex % 97)) + u"/" + name;
        lists.phoneItems.push_back(file.get());
        lists.phone.push_back(std::move(file));
    }
    return lists;
}

void Pairing(benchmark::State& state, int pcFiles)
{
    const PairingLists lists = MakePairingLists(pcFiles);
    CVideoDataProvider provider;
    std::size_t paired = 0;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            const auto start = Clock::now();
            provider.BuildEntries({}, {}, lists.pcItems, lists.phoneItems, u"/home/user/Videos",
                                  u"/Videos");
            const double seconds = Seconds(start);
            paired = 0;
            for (const auto& entry : provider.AlbumEntries())
            {
                paired += entry->phoneId != 0 && entry->pcId != 0 ? 1 : 0;
            }
            return seconds;
        },
        [&]
        {
            const auto start = Clock::now();
            std::unordered_map<std::u16string, ItemID> phone;
            for (const CMediaItemBase* item : lists.phoneItems)
            {
                phone.emplace(platform::base::FoldCase(item->m_strPath), item->m_id);
            }
            std::size_t found = 0;
            for (const CMediaItemBase* item : lists.pcItems)
            {
                const std::u16string_view below =
                    std::u16string_view(item->m_strPath).substr(sizeof("/home/user") - 1);
                found += phone.count(platform::base::FoldCase(below));
            }
            benchmark::DoNotOptimize(found);
            return Seconds(start);
        });
    state.counters["paired"] = static_cast<double>(paired);
}

const bool registered = []
{
    for (const corvana::testing::BenchFolder& folder : corvana::testing::BenchFolders())
    {
        for (int files : {5000, 50000})
        {
            benchmark::RegisterBenchmark(
                ("MediaTree/" + folder.label + "/" + std::to_string(files)).c_str(), MediaTree,
                folder, files)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(7);
        }
    }
    for (int files : {2000, 20000})
    {
        benchmark::RegisterBenchmark(("Pairing/memory/" + std::to_string(files)).c_str(), Pairing,
                                     files)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(11);
    }
    return true;
}();
} // namespace
