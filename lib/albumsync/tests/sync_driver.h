#pragma once

// The album sync engine as the main program's media sync drives it, for the
// tests and the benchmark: Tidewell, the category library and the transfer
// library loaded by name, the album database made by the PIM store and
// created by COM, a PC music folder and a folder standing for a
// mass-storage phone's drive, reached through the tests' phone facade, or
// the simulated phone behind the real device facade (device_phone.h). Each
// sync records its events; Start is called from the PREPARECOMPLETED
// handler, as the media sync does.

#include "lib/albumsync/CratewareLib.h"
#include "lib/albumsync/TidewellExports.h"
#include "lib/albumsync/tests/device_phone.h"
#include "lib/categories/Shelver.h"
#include "outside/Loomwork/LoomworkApi.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"
#include "testing/child_process.h"
#include "testing/media/playable_song.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace tidewell_test
{
// The sync modes the tests run: PC albums to the phone, and the phone's imports.
constexpr std::int32_t kToDevice = 9;
constexpr std::int32_t kImport = 8;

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
    std::int32_t* answer;   // of the events that ask, else null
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
    std::int32_t lPrepareResult = -1; // what PREPARECOMPLETED carried

    // Waits until Start, called from the PREPARECOMPLETED handler, returned.
    std::int32_t StartResult()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return lStartResult != -1; });
        return lStartResult;
    }
    bool WaitFor(std::int32_t code, std::size_t count = 1,
                 std::chrono::seconds within = std::chrono::seconds(60))
    {
        std::unique_lock lock(m_lock);
        ++m_awaited[code];
        const bool reached =
            m_changed.wait_for(lock, within, [&] { return m_counts[code] >= count; });
        --m_awaited[code];
        return reached;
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
                       std::intptr_t value2, std::intptr_t extra)
    {
        auto* self = reinterpret_cast<CSyncRecorder*>(userData);
        const bool asks = code == DA_EVENT_TIDEWELL_PROGRESS || code == DA_EVENT_TIDEWELL_ERROE ||
                          code == DA_EVENT_TIDEWELL_CONFIRMDELETE ||
                          code == DA_EVENT_TIDEWELL_CONFIRMOVERWRITE;
        Event event{code, value1, 0, {}, asks ? reinterpret_cast<std::int32_t*>(extra) : nullptr};
        if ((code == DA_EVENT_TIDEWELL_PROGRESS || code == DA_EVENT_TIDEWELL_CONFIRMDELETE) &&
            value2 != 0)
        {
            const auto* progress = reinterpret_cast<const AlbumSyncProgress*>(value2);
            event.operation = progress->lOperation;
            event.source = progress->wszSourcePath;
        }
        if (self->onEvent)
        {
            self->onEvent(event);
        }
        bool awaited = false;
        {
            std::lock_guard guard(self->m_lock);
            self->m_events.push_back(event);
            ++self->m_counts[code];
            awaited = self->m_awaited[code] > 0;
        }
        // Only a waiter for this code is woken: the engine's thread does
        // not hand its cores to a waiter with nothing to see.
        if (awaited)
        {
            self->m_changed.notify_all();
        }
        if (code == DA_EVENT_TIDEWELL_PREPARECOMPLETED && value2 != 0)
        {
            std::lock_guard guard(self->m_lock);
            self->lPrepareResult = *reinterpret_cast<const std::int32_t*>(value2);
        }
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
    std::map<std::int32_t, std::size_t> m_counts;
    std::map<std::int32_t, int> m_awaited; // waiters by the code they wait for
};

struct RunOptions
{
    bool wait = true; // until COMPLETED and Start's return
    bool startOnPrepared = true;
    std::function<void(const Event&)> onEvent;                    // set before Prepare
    std::function<void()> beforeAlbums;                           // after the sessions are open
    std::int32_t mediaKind = 1;                                   // music
    std::function<void(AlbumSyncAlbumRequest&)> adjust;           // each request before it is added
    std::function<void(AlbumSyncCategoryInfo&)> adjustCategories; // before they are set
    std::function<void(HTidewell)> beforePrepare;                 // after the albums are added
    // The videos and podcasts the user picked for the phone, by PC path;
    // null: every one.
    std::function<bool(const std::u16string&)> picked;
};

inline RunOptions NoWait(bool startOnPrepared = true)
{
    RunOptions options;
    options.wait = false;
    options.startOnPrepared = startOnPrepared;
    return options;
}

// A PC music folder, a phone folder and "pim.db" below one folder, and the
// libraries that sync them. The caller gives the folder and keeps the
// registry root (a ScopedRoot).
class CSyncDriver
{
public:
    struct Sync
    {
        HTidewell handle = nullptr;
        CSyncRecorder* recorder = nullptr; // the driver's, kept until Close
        std::int32_t prepare = -1;
        std::vector<std::int32_t> setResults; // of the category and album properties
        bool completed = false;
    };

    CSyncDriver() = default;
    CSyncDriver(const CSyncDriver&) = delete;
    CSyncDriver& operator=(const CSyncDriver&) = delete;
    ~CSyncDriver() { Close(); }

    // Empty on success, else what failed.
    std::string Open(const stdfs::path& folder)
    {
        m_folder = folder;
        if (RegisterServer(u"Planwell.dll") != S_OK || RegisterServer(u"Crateware.dll") != S_OK)
        {
            return "the COM servers do not register";
        }
        m_music = folder / "Music";
        m_phone = folder / "phone" / "Music";
        if (m_phoneKind != PhoneKind::StandIn)
        {
            const std::string error = m_devicePhone.Open(m_phoneKind, folder);
            if (!error.empty())
            {
                return error;
            }
            m_phone = m_devicePhone.MusicFolder();
        }
        stdfs::create_directories(m_music);
        stdfs::create_directories(m_phone);
        stdfs::create_directories(folder / "data" / "Temp");
        m_database = folder / "Database" / "pim.db";
        stdfs::create_directories(m_database.parent_path());
        if (!MakeDatabase())
        {
            return "the PIM store makes no database";
        }
        m_hTidewell = platform::module::LoadLibrary(u"Tidewell.dll");
        m_hShelver = platform::module::LoadLibrary(u"Shelver.dll");
        m_hFerrymix = platform::module::LoadLibrary(u"Ferrymix.dll");
        m_hLoomwork = platform::module::LoadLibrary(u"Loomwork.dll");
        m_hPhone = m_phoneKind == PhoneKind::StandIn
                       ? platform::module::LoadLibrary(PhoneModulePath().string())
                       : m_devicePhone.Module();
        if (!(m_hTidewell && m_hShelver && m_hFerrymix && m_hLoomwork && m_hPhone))
        {
            return platform::module::GetLastLoadError();
        }
        bool bound = true;
#define TIDEWELL_BIND(name)                                                                        \
    api.name = platform::module::GetProc<decltype(&::name)>(m_hTidewell, #name);                   \
    bound = bound && api.name != nullptr;
        TIDEWELL_EXPORTS(TIDEWELL_BIND)
#undef TIDEWELL_BIND
#define SHELVER_BIND(member, name)                                                                 \
    shelver.member = platform::module::GetProc<decltype(&::name)>(m_hShelver, #name);              \
    bound = bound && shelver.member != nullptr;
        SHELVER_BIND(create, NShelver_Create)
        SHELVER_BIND(destroy, NShelver_Destroy)
        SHELVER_BIND(getItemID, NShelver_GetItemID)
        SHELVER_BIND(getRootID, NShelver_GetRootID)
        SHELVER_BIND(getNum, NShelver_GetNum)
        SHELVER_BIND(getAttribute, NShelver_GetItemAttribute)
        SHELVER_BIND(update, NShelver_Update)
        SHELVER_BIND(setOperateState, NShelver_SetOperateState)
#undef SHELVER_BIND
        m_loomwork = LoomworkApi::Bind(m_hLoomwork);
        if (!bound || m_loomwork.pfnCreate == nullptr)
        {
            return "an export is missing";
        }
        m_llThreadManager = m_loomwork.pfnCreate();
        return m_llThreadManager != 0 ? "" : "the thread manager does not start";
    }

    // The category sessions go (after every sync that used them).
    void CloseFolders()
    {
        for (void* session : m_sessions)
        {
            shelver.destroy(session);
        }
        m_sessions.clear();
    }

    // A recorder of the handle's events that outlives every handle: a
    // session may still raise events until it is destroyed.
    CSyncRecorder& Recorder(HTidewell handle)
    {
        m_recorders.push_back(std::make_unique<CSyncRecorder>(api, handle));
        return *m_recorders.back();
    }

    void Close()
    {
        for (HTidewell handle : m_handles)
        {
            api.NTidewell_Destroy(handle);
        }
        m_handles.clear();
        m_recorders.clear();
        for (void* session : m_sessions)
        {
            shelver.destroy(session);
        }
        m_sessions.clear();
        if (m_llThreadManager != 0)
        {
            m_loomwork.pfnDestroy(m_llThreadManager);
            m_llThreadManager = 0;
        }
        if (m_phoneKind != PhoneKind::StandIn)
        {
            m_hPhone = nullptr; // the device phone's
        }
        for (HMODULE* module : {&m_hTidewell, &m_hShelver, &m_hFerrymix, &m_hLoomwork, &m_hPhone})
        {
            if (*module != nullptr)
            {
                platform::module::FreeLibrary(*module);
                *module = nullptr;
            }
        }
        m_devicePhone.Close();
    }

    // The thread manager goes, and with it every transfer worker.
    void StopTransfers()
    {
        if (m_llThreadManager != 0)
        {
            m_loomwork.pfnDestroy(m_llThreadManager);
            m_llThreadManager = 0;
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

    // The PIM store makes the file and its album tables; it is called by
    // name through Automation, as a script would, so nothing of its
    // interface is compiled in here.
    bool MakeDatabase()
    {
        CLSID clsid{};
        platform::com::ComPtr<IDispatch> store;
        if (platform::com::CLSIDFromProgID(u"Planwell.PimManagement", &clsid) != S_OK ||
            platform::com::CoCreateInstance(clsid, nullptr, 0x17, IDispatch::iid,
                                            store.ReceiveVoid()) != S_OK)
        {
            return false;
        }
        platform::com::Bstr credential(u"613");
        platform::com::Bstr path(Wide(m_database));
        // Arguments last first: the file, the password, the user, no error id.
        VARIANT open[4] = {};
        open[0].vt = open[1].vt = open[2].vt = VT_BSTR;
        open[0].bstrVal = path.Get();
        open[1].bstrVal = open[2].bstrVal = credential.Get();
        const bool opened = Call(store.Get(), u"OpenPimDatabase", open, 4) == S_OK;
        VARIANT close[1] = {};
        Call(store.Get(), u"ClosePimDatabase", close, 1);
        return opened;
    }
    static HRESULT Call(IDispatch* object, const char16_t* method, VARIANT* arguments, UINT count)
    {
        LPOLESTR name = const_cast<LPOLESTR>(method);
        DISPID id = DISPID_UNKNOWN;
        if (object->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id) != S_OK)
        {
            return E_FAIL;
        }
        DISPPARAMS params{arguments, nullptr, count, 0};
        platform::com::Variant result;
        const HRESULT hr = object->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result.Get(),
                                          nullptr, nullptr);
        return FAILED(hr) ? hr : (result->vt == VT_ERROR ? result->scode : hr);
    }

    // A song (an audio file's name) holds a few frames of sound before the
    // content, as the transfer copies only what a media reader takes for a
    // song; Read gives the content back without them.
    static stdfs::path Make(const stdfs::path& path,
                            const std::string& content = std::string(64, 'x'))
    {
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            << (IsSong(path) ? corvana::testing::PlayableSong(content) : content);
        return path;
    }
    static std::string Read(const stdfs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return corvana::testing::SongMarker(text.str());
    }
    static bool IsSong(const stdfs::path& path)
    {
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return extension == ".mp3" || extension == ".wav" || extension == ".m4a" ||
               extension == ".ogg" || extension == ".aac";
    }

    // A session over a folder tree: its sub-folders are the albums.
    void* OpenFolder(const stdfs::path& folder)
    {
        SourceInfo info{};
        const std::u16string path = Wide(folder);
        void* session =
            shelver.create(&info, path.c_str(), path.c_str(), u".mp3", u"", u".col", 1, 1, 0);
        if (session)
        {
            m_sessions.push_back(session);
        }
        return session;
    }
    // A file of the phone's music folder as the engine names it to the caller.
    std::u16string PhonePath(const std::string& relative) const
    {
        return m_phoneKind == PhoneKind::StandIn ? Wide(m_phone / relative)
                                                 : m_devicePhone.DisplayPath(relative);
    }
    // A session over the "Music" folder of the device phone.
    void* OpenPhone()
    {
        const SourceInfo info = m_devicePhone.Source();
        void* session = shelver.create(&info, u"/Music", u"/Music", u".mp3", u"", u".col", 1, 1, 0);
        if (session)
        {
            m_sessions.push_back(session);
        }
        return session;
    }
    // The albums of a session by folder name (0 for a name it does not have).
    std::vector<ItemID> Albums(void* session, const std::vector<std::u16string>& names)
    {
        const ItemID root = shelver.getRootID(session);
        shelver.update(session, root, 1);
        std::map<std::u16string, ItemID> byName;
        for (INT32 i = 0; i < shelver.getNum(session, root, 1); ++i)
        {
            const ItemID album = shelver.getItemID(session, root, 1, i);
            WCHAR label[MAX_PATH] = {};
            shelver.getAttribute(session, album, 1, label);
            byName[label] = album;
        }
        std::vector<ItemID> ids;
        for (const std::u16string& name : names)
        {
            ids.push_back(byName.count(name) ? byName[name] : 0);
        }
        return ids;
    }

    // As the main program marks the videos and podcasts picked for the
    // phone: operate state 11 cleared on them, set on the rest.
    void Pick(void* session, ItemID category,
              const std::function<bool(const std::u16string&)>& picked)
    {
        if (category == 0)
        {
            return;
        }
        shelver.update(session, category, 0);
        for (INT32 i = 0; i < shelver.getNum(session, category, 0); ++i)
        {
            const ItemID file = shelver.getItemID(session, category, 0, i);
            WCHAR path[MAX_PATH] = {};
            shelver.getAttribute(session, file, 3, path);
            shelver.setOperateState(session, file, 11, picked && !picked(path) ? 1 : 0);
        }
        for (INT32 i = 0; i < shelver.getNum(session, category, 1); ++i)
        {
            Pick(session, shelver.getItemID(session, category, 1, i), picked);
        }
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
        Put(transfer.wszTempFolder, Wide(m_folder / "data" / "Temp"));
        Put(transfer.wszTranscodePath, Wide(bin / "Mixqueue.so"));
        Put(transfer.wszPCTransferPath, Wide(bin / "Shuttlebay.so"));
        Put(transfer.wszDevicePath, Wide(PhoneModulePath()));
        Put(transfer.wszWebAccessPath, Wide(bin / "Skyporter.so"));
        Put(transfer.wszMetadataBaseFolder, Wide(m_folder / "data"));
        Put(transfer.wszThumbnailBaseFolder, Wide(m_folder / "data"));
        Put(transfer.MusicTranscodeingStrategy, u".mp3;.m4a+aac");
        Put(info.wszUser, u"613");
        Put(info.wszPassword, u"613");
        Put(info.wszDatabasePath, Wide(m_database));
        Put(info.wszProfileID, u"1");
        Put(info.wszWorkDrive, Wide(m_phone));
        info.lDeviceKind = 1;
        if (m_phoneKind != PhoneKind::StandIn)
        {
            info.hDevice = m_devicePhone.Device();
            transfer.llDeviceParameter = reinterpret_cast<std::intptr_t>(m_devicePhone.Device());
            Put(transfer.wszDevicePath, Wide(bin / "Portprobe.so"));
            Put(info.wszWorkDrive, m_devicePhone.WorkDrive());
            info.lDeviceKind = m_devicePhone.DeviceKind();
        }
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

    // One whole sync of the music albums `names`.
    Sync Run(std::int32_t mode, const std::vector<std::u16string>& names,
             const RunOptions& options = RunOptions())
    {
        Sync sync;
        AlbumSyncInfo info = Info();
        sync.handle = api.NTidewell_Create(&info);
        if (!sync.handle)
        {
            return sync;
        }
        m_handles.push_back(sync.handle);
        sync.recorder = &Recorder(sync.handle);
        sync.recorder->bStartOnPrepared = options.startOnPrepared;
        sync.recorder->onEvent = options.onEvent;
        void* pc = OpenFolder(m_music);
        void* device = m_phoneKind == PhoneKind::StandIn ? OpenFolder(m_phone) : OpenPhone();
        if (options.mediaKind == 2 || options.mediaKind == 3)
        {
            for (ItemID album : Albums(pc, names))
            {
                Pick(pc, album, options.picked);
            }
        }
        AlbumSyncCategoryInfo categories{};
        categories.hPcModule = categories.hDeviceModule = m_hShelver;
        categories.hPcSession = pc;
        categories.hCategorySessionOnDevice = device;
        categories.lMediaKind = options.mediaKind;
        if (options.adjustCategories)
        {
            options.adjustCategories(categories);
        }
        sync.setResults.push_back(api.NTidewell_SetProperty(
            sync.handle, enumTidewellProperty_SetCategoryInfo, &categories));
        const std::vector<ItemID> pcAlbums = Albums(pc, names);
        const std::vector<ItemID> deviceAlbums = Albums(device, names);
        if (options.beforeAlbums)
        {
            options.beforeAlbums();
        }
        for (std::size_t i = 0; i < names.size(); ++i)
        {
            AlbumSyncAlbumRequest request = Request(mode, pcAlbums[i], deviceAlbums[i]);
            request.Type = options.mediaKind;
            if (options.adjust)
            {
                options.adjust(request);
            }
            sync.setResults.push_back(api.NTidewell_SetProperty(
                sync.handle, enumTidewellProperty_AddAlbumToSync, &request));
        }
        if (options.beforePrepare)
        {
            options.beforePrepare(sync.handle);
        }
        sync.prepare = api.NTidewell_Prepare(sync.handle);
        if (options.wait)
        {
            sync.completed = sync.recorder->WaitFor(DA_EVENT_TIDEWELL_COMPLETED);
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

    std::int32_t Report(HTidewell handle, std::int32_t kind, AlbumSyncReportIndex index)
    {
        AlbumSyncReport report{};
        api.NTidewell_GetProperty(handle, enumTidewellQuery_Report, &kind, &report);
        return report.alCount[index];
    }

    // Runs SQL on the database with the sqlite3 tool; its output.
    std::string Sqlite(const std::string& sql)
    {
        return corvana::testing::RunForOutput(
                   {CORVANA_SQLITE3_TOOL, "-batch", m_database.string()},
                   corvana::testing::ProgramInput::Text(sql + "\n",
                                                        corvana::testing::ProgramErrors::kMerged))
            .output;
    }

    // The tail of the engine's log, for a failure's message.
    std::string LogTail() const
    {
        std::string tail;
        std::error_code ec;
        for (const auto& entry : stdfs::recursive_directory_iterator(m_folder.parent_path(), ec))
        {
            if (entry.path().filename() != "DeviceAccess.log")
            {
                continue;
            }
            const std::string narrow = Read(entry.path());
            tail += narrow.substr(narrow.size() > 6000 ? narrow.size() - 6000 : 0);
        }
        return tail;
    }

    // Set before Open: the stand-in facade or the device phone.
    PhoneKind m_phoneKind = PhoneKind::StandIn;
    CDevicePhone m_devicePhone;
    stdfs::path m_folder, m_music, m_phone, m_database;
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
        decltype(&NShelver_SetOperateState) setOperateState = nullptr;
    } shelver;
    HMODULE m_hTidewell = nullptr, m_hShelver = nullptr, m_hFerrymix = nullptr,
            m_hLoomwork = nullptr, m_hPhone = nullptr;
    LoomworkApi m_loomwork;
    std::int64_t m_llThreadManager = 0;
    int m_deviceHandle = 1;
    std::vector<void*> m_sessions;
    std::vector<HTidewell> m_handles;
    std::vector<std::unique_ptr<CSyncRecorder>> m_recorders;
};
} // namespace tidewell_test
