#pragma once

// The album sync engine as the main program's media sync drives it: Tidewell,
// the category library and the transfer library loaded by name, the album
// database made by the PIM store and created by COM, a PC music folder and a
// folder standing for a mass-storage phone's drive, reached through the
// tests' phone facade. Each sync records its events; Start is called from
// the PREPARECOMPLETED handler, as the media sync does.

#include "lib/albumsync/CratewareLib.h"
#include "lib/albumsync/TidewellExports.h"
#include "lib/categories/Shelver.h"
#include "outside/Loomwork/LoomworkApi.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "server/pim/PlanwellLib.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tidewell_test
{
namespace stdfs = std::filesystem;

inline std::u16string Wide(const stdfs::path& path)
{
    return platform::fs::WideFromPath(path);
}

template <std::size_t N>
void Put(WCHAR (&field)[N], std::u16string_view text)
{
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

struct Event
{
    std::int32_t code;
    std::intptr_t value1;
    std::int32_t operation; // of a PROGRESS record
    std::u16string source;  // of a PROGRESS record
};

#define TIDEWELL_EXPORTS(X)                                                                        \
    X(NTidewell_Create)                                                                            \
    X(NTidewell_SetCallback)                                                                       \
    X(NTidewell_SetProperty)                                                                       \
    X(NTidewell_GetProperty)                                                                       \
    X(NTidewell_Prepare)                                                                           \
    X(NTidewell_Start)                                                                             \
    X(NTidewell_Cancel)                                                                            \
    X(NTidewell_Destroy)

struct TidewellApi
{
#define TIDEWELL_API_MEMBER(name) decltype(&::name) name = nullptr;
    TIDEWELL_EXPORTS(TIDEWELL_API_MEMBER)
#undef TIDEWELL_API_MEMBER
};

// One sync's events, recorded from whatever thread raises them.
class CSyncRecorder
{
public:
    CSyncRecorder(const TidewellApi& api, HTidewell handle) : m_api(api), m_handle(handle)
    {
        m_api.NTidewell_SetCallback(m_handle, &CSyncRecorder::Record,
                                    reinterpret_cast<std::uintptr_t>(this));
    }

    // Called (on the raising thread, without the recorder's lock) for each event.
    std::function<void(const Event&)> onEvent;
    bool bStartOnPrepared = true;
    std::int32_t lStartResult = -1;

    // Waits until Start, called from the PREPARECOMPLETED handler, returned.
    std::int32_t StartResult()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return lStartResult != -1; });
        return lStartResult;
    }
    bool WaitFor(std::int32_t code, std::size_t count = 1)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return Count(m_events, code) >= count; });
    }
    std::vector<Event> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    // The engine's own events, in order (the transfer library's codes left out).
    std::vector<std::int32_t> EngineCodes()
    {
        std::vector<std::int32_t> codes;
        for (const Event& e : Events())
        {
            if (e.code >= 0x7200 && e.code < 0x7300)
            {
                codes.push_back(e.code);
            }
        }
        return codes;
    }
    static std::size_t Count(const std::vector<Event>& events, std::int32_t code)
    {
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [&](const Event& e) { return e.code == code; }));
    }

private:
    static void Record(std::uintptr_t userData, std::int32_t code, std::intptr_t value1,
                       std::intptr_t value2, std::intptr_t)
    {
        auto* self = reinterpret_cast<CSyncRecorder*>(userData);
        Event event{code, value1, 0, {}};
        if (code == DA_EVENT_TIDEWELL_PROGRESS && value2 != 0)
        {
            const auto* progress = reinterpret_cast<const AlbumSyncProgress*>(value2);
            event.operation = progress->lOperation;
            event.source = progress->wszSourcePath;
        }
        if (self->onEvent)
        {
            self->onEvent(event);
        }
        {
            std::lock_guard guard(self->m_lock);
            self->m_events.push_back(event);
        }
        self->m_changed.notify_all();
        if (code == DA_EVENT_TIDEWELL_PREPARECOMPLETED && self->bStartOnPrepared)
        {
            const std::int32_t result = self->m_api.NTidewell_Start(self->m_handle);
            {
                std::lock_guard guard(self->m_lock);
                self->lStartResult = result;
            }
            self->m_changed.notify_all();
        }
    }

    const TidewellApi& m_api;
    HTidewell m_handle;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

struct RunOptions
{
    bool wait = true; // until COMPLETED and Start's return
    bool startOnPrepared = true;
    std::function<void(const Event&)> onEvent; // set before Prepare
};

inline RunOptions NoWait(bool startOnPrepared = true)
{
    RunOptions options;
    options.wait = false;
    options.startOnPrepared = startOnPrepared;
    return options;
}

class TidewellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegisterServer(u"Planwell.dll"), S_OK);
        ASSERT_EQ(RegisterServer(u"Crateware.dll"), S_OK);
        m_music = m_root.Root() / "Music";
        m_phone = m_root.Root() / "phone" / "Music";
        stdfs::create_directories(m_music);
        stdfs::create_directories(m_phone);
        stdfs::create_directories(m_root.Root() / "data" / "Temp");
        m_database = m_root.Root() / "Database" / "pim.db";
        stdfs::create_directories(m_database.parent_path());
        MakeDatabase();

        m_hTidewell = platform::module::LoadLibrary(u"Tidewell.dll");
        m_hShelver = platform::module::LoadLibrary(u"Shelver.dll");
        m_hFerrymix = platform::module::LoadLibrary(u"Ferrymix.dll");
        m_hLoomwork = platform::module::LoadLibrary(u"Loomwork.dll");
        m_hPhone = platform::module::LoadLibrary(PhoneModulePath().string());
        ASSERT_TRUE(m_hTidewell && m_hShelver && m_hFerrymix && m_hLoomwork && m_hPhone)
            << platform::module::GetLastLoadError();
#define TIDEWELL_BIND(name)                                                                        \
    api.name = platform::module::GetProc<decltype(&::name)>(m_hTidewell, #name);                   \
    ASSERT_TRUE(api.name) << #name;
        TIDEWELL_EXPORTS(TIDEWELL_BIND)
#undef TIDEWELL_BIND
        shelver.create =
            platform::module::GetProc<decltype(&NShelver_Create)>(m_hShelver, "NShelver_Create");
        shelver.destroy =
            platform::module::GetProc<decltype(&NShelver_Destroy)>(m_hShelver, "NShelver_Destroy");
        shelver.getItemID = platform::module::GetProc<decltype(&NShelver_GetItemID)>(
            m_hShelver, "NShelver_GetItemID");
        shelver.getRootID = platform::module::GetProc<decltype(&NShelver_GetRootID)>(
            m_hShelver, "NShelver_GetRootID");
        shelver.getNum =
            platform::module::GetProc<decltype(&NShelver_GetNum)>(m_hShelver, "NShelver_GetNum");
        shelver.getAttribute = platform::module::GetProc<decltype(&NShelver_GetItemAttribute)>(
            m_hShelver, "NShelver_GetItemAttribute");
        shelver.update =
            platform::module::GetProc<decltype(&NShelver_Update)>(m_hShelver, "NShelver_Update");
        ASSERT_TRUE(shelver.create && shelver.destroy && shelver.getItemID && shelver.getRootID &&
                    shelver.getNum && shelver.getAttribute && shelver.update);
        m_loomwork = LoomworkApi::Bind(m_hLoomwork);
        ASSERT_TRUE(m_loomwork.pfnCreate);
        m_llThreadManager = m_loomwork.pfnCreate();
        ASSERT_NE(m_llThreadManager, 0);
    }

    void TearDown() override
    {
        for (HTidewell handle : m_handles)
        {
            api.NTidewell_Destroy(handle);
        }
        if (HasFailure())
        {
            // The engine's log tells why.
            for (const auto& entry : stdfs::recursive_directory_iterator(m_root.Root()))
            {
                if (entry.path().filename() == "DeviceAccess.log")
                {
                    std::string text = Read(entry.path());
                    std::string narrow;
                    for (std::size_t i = text.rfind("\xff\xfe", 0) == 0 ? 2 : 0;
                         i + 1 < text.size(); i += 2)
                    {
                        narrow += text[i];
                    }
                    std::printf(
                        "%s\n",
                        narrow.substr(narrow.size() > 6000 ? narrow.size() - 6000 : 0).c_str());
                }
            }
        }
        for (void* session : m_sessions)
        {
            shelver.destroy(session);
        }
        if (m_llThreadManager != 0)
        {
            m_loomwork.pfnDestroy(m_llThreadManager);
        }
        for (HMODULE module : {m_hTidewell, m_hShelver, m_hFerrymix, m_hLoomwork, m_hPhone})
        {
            if (module != nullptr)
            {
                platform::module::FreeLibrary(module);
            }
        }
    }

    static stdfs::path PhoneModulePath()
    {
        return stdfs::path(CORVANA_TEST_MODULE_DIR) / "tidewell_phone" / "Portprobe.so";
    }

    static HRESULT RegisterServer(const char16_t* library)
    {
        using PFN_Export = HRESULT (*)();
        auto registerServer = platform::module::GetProc<PFN_Export>(
            platform::module::LoadLibrary(library), "DllRegisterServer");
        return registerServer ? registerServer() : E_FAIL;
    }

    // The PIM store makes the file and its album tables.
    void MakeDatabase()
    {
        platform::com::ComPtr<IPimManagement> store;
        ASSERT_EQ(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, 0x17,
                                                  IPimManagement::iid, store.ReceiveVoid()),
                  S_OK);
        platform::com::Bstr credential(u"613");
        platform::com::Bstr path(Wide(m_database));
        ASSERT_EQ(store->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get()),
                  S_OK);
        store->ClosePimDatabase(nullptr);
    }

    stdfs::path Make(const stdfs::path& path, const std::string& content = std::string(64, 'x'))
    {
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const stdfs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A session over a folder tree: its sub-folders are the albums.
    void* OpenFolder(const stdfs::path& folder)
    {
        SourceInfo info{};
        const std::u16string path = Wide(folder);
        void* session =
            shelver.create(&info, path.c_str(), path.c_str(), u".mp3", u"", u".col", 1, 1, 0);
        EXPECT_TRUE(session);
        if (session)
        {
            m_sessions.push_back(session);
        }
        return session;
    }
    // The album of that folder name in a session (0 when there is none).
    ItemID Album(void* session, const std::u16string& name)
    {
        const ItemID root = shelver.getRootID(session);
        shelver.update(session, root, 1);
        for (INT32 i = 0; i < shelver.getNum(session, root, 1); ++i)
        {
            const ItemID album = shelver.getItemID(session, root, 1, i);
            WCHAR label[MAX_PATH] = {};
            shelver.getAttribute(session, album, 1, label);
            if (name == label)
            {
                return album;
            }
        }
        return 0;
    }

    AlbumSyncInfo Info()
    {
        AlbumSyncInfo info{};
        info.hDeviceModule = m_hPhone;
        info.hTransferModule = m_hFerrymix;
        info.hDevice = &m_deviceHandle;
        TransferSessionInfo& transfer = info.stTransferInfo;
        transfer.llThreadManager = m_llThreadManager;
        transfer.llThreadManagerModule = reinterpret_cast<std::int64_t>(m_hLoomwork);
        transfer.llDeviceParameter = 7;
        transfer.TranscodingFailtureStrategy = 1;
        const stdfs::path bin = platform::fs::ExecutableFolder();
        Put(transfer.wszTempFolder, Wide(m_root.Root() / "data" / "Temp"));
        Put(transfer.wszTranscodePath, Wide(bin / "Mixqueue.so"));
        Put(transfer.wszPCTransferPath, Wide(bin / "Shuttlebay.so"));
        Put(transfer.wszDevicePath, Wide(PhoneModulePath()));
        Put(transfer.wszWebAccessPath, Wide(bin / "Skyporter.so"));
        Put(transfer.wszMetadataBaseFolder, Wide(m_root.Root() / "data"));
        Put(transfer.wszThumbnailBaseFolder, Wide(m_root.Root() / "data"));
        Put(transfer.MusicTranscodeingStrategy, u".mp3;.m4a+aac");
        Put(info.wszUser, u"613");
        Put(info.wszPassword, u"613");
        Put(info.wszDatabasePath, Wide(m_database));
        Put(info.wszProfileID, u"1");
        Put(info.wszWorkDrive, Wide(m_phone));
        info.lDeviceKind = 1;
        return info;
    }

    // A music album request for the PC album `pc` and the device album `device`.
    static AlbumSyncAlbumRequest Request(std::int32_t mode, ItemID pc, ItemID device)
    {
        AlbumSyncAlbumRequest request{};
        request.SyncMode = mode;
        request.Type = 1;
        request.LibraryKind = 4;
        request.AlbumStyle = 2;
        request.IdInPc = pc;
        request.IdInDevice = device;
        request.bRecursive = 1;
        return request;
    }

    // One whole sync of the music albums `names`; the recorder stays for the test.
    struct Sync
    {
        HTidewell handle = nullptr;
        std::unique_ptr<CSyncRecorder> recorder;
        std::int32_t prepare = -1;
    };
    Sync Run(std::int32_t mode, const std::vector<std::u16string>& names)
    {
        return Run(mode, names, RunOptions());
    }
    Sync Run(std::int32_t mode, const std::vector<std::u16string>& names,
             const RunOptions& options)
    {
        Sync sync;
        AlbumSyncInfo info = Info();
        sync.handle = api.NTidewell_Create(&info);
        EXPECT_TRUE(sync.handle);
        if (!sync.handle)
        {
            return sync;
        }
        m_handles.push_back(sync.handle);
        sync.recorder = std::make_unique<CSyncRecorder>(api, sync.handle);
        sync.recorder->bStartOnPrepared = options.startOnPrepared;
        sync.recorder->onEvent = options.onEvent;
        void* pc = OpenFolder(m_music);
        void* device = OpenFolder(m_phone);
        AlbumSyncCategoryInfo categories{};
        categories.hPcModule = categories.hDeviceModule = m_hShelver;
        categories.hPcSession = pc;
        categories.hCategorySessionOnDevice = device;
        categories.lMediaKind = 1;
        EXPECT_EQ(api.NTidewell_SetProperty(sync.handle, enumTidewellProperty_SetCategoryInfo,
                                            &categories),
                  0);
        for (const std::u16string& name : names)
        {
            AlbumSyncAlbumRequest request = Request(mode, Album(pc, name), Album(device, name));
            EXPECT_EQ(api.NTidewell_SetProperty(sync.handle, enumTidewellProperty_AddAlbumToSync,
                                                &request),
                      0);
        }
        sync.prepare = api.NTidewell_Prepare(sync.handle);
        if (options.wait)
        {
            EXPECT_TRUE(sync.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED));
            sync.recorder->StartResult();
        }
        return sync;
    }
    void Destroy(Sync& sync)
    {
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), sync.handle),
                        m_handles.end());
        api.NTidewell_Destroy(sync.handle);
        sync.handle = nullptr;
    }

    AlbumSyncReport Report(HTidewell handle, std::int32_t kind)
    {
        AlbumSyncReport report{};
        EXPECT_EQ(api.NTidewell_GetProperty(handle, enumTidewellQuery_Report, &kind, &report), 0);
        return report;
    }

    // Runs SQL on the database with the sqlite3 tool; its output.
    std::string Sqlite(const std::string& sql)
    {
        const stdfs::path script = m_root.Root() / "script.sql";
        std::ofstream(script) << sql << "\n";
        const std::string command = std::string(TIDEWELL_SQLITE3_TOOL) + " -batch '" +
                                    m_database.string() + "' < '" + script.string() + "' 2>&1";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            {
                output.append(buffer, n);
            }
            pclose(pipe);
        }
        return output;
    }

    corvana::testing::ScopedRoot m_root;
    stdfs::path m_music, m_phone, m_database;
    TidewellApi api;
    struct
    {
        decltype(&NShelver_Create) create = nullptr;
        decltype(&NShelver_Destroy) destroy = nullptr;
        decltype(&NShelver_GetItemID) getItemID = nullptr;
        decltype(&NShelver_GetRootID) getRootID = nullptr;
        decltype(&NShelver_GetNum) getNum = nullptr;
        decltype(&NShelver_GetItemAttribute) getAttribute = nullptr;
        decltype(&NShelver_Update) update = nullptr;
    } shelver;
    HMODULE m_hTidewell = nullptr, m_hShelver = nullptr, m_hFerrymix = nullptr,
            m_hLoomwork = nullptr, m_hPhone = nullptr;
    LoomworkApi m_loomwork;
    std::int64_t m_llThreadManager = 0;
    int m_deviceHandle = 1;
    std::vector<void*> m_sessions;
    std::vector<HTidewell> m_handles;
};
} // namespace tidewell_test
