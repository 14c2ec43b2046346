/*
 * Loads the transfer library and the thread manager at run time, binds their entry points and lets
 * a test drive sessions through the same calls a client makes. A test takes a filled block from
 * Info(), may change it, and passes it to Create(), which registers Record as the callback with
 * the harness's own address as user data. Record turns each callback into an Event and wakes
 * WaitFor, so calls and callbacks meet in one list guarded by a mutex. Sessions have to be
 * destroyed before the harness, because their callbacks point into it.
 */
#pragma once

// The transfer library as its clients reach it: Ferrymix and the thread
// manager loaded by name, a session block naming the real transcoding
// adapter and PC-transfer plug-in and the tests' device facade, and a
// client callback that records every event.

#include "lib/transfer/Ferrymix.h"
#include "outside/Loomwork/LoomworkApi.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ferrymix_test
{
namespace stdfs = std::filesystem;

// A flat copy of one callback: what the callback's last argument pointed to is already read out,
// so an event stays valid after the callback has returned.
struct Event
{
    std::int64_t id;
    std::int32_t code;
    std::int32_t value1;
    std::int64_t seconds; // of a remaining-time report; a device failure's reason
};

struct FerrymixApi
{
    decltype(&NFerrymix_Create) Create;
    decltype(&NFerrymix_ResetProperty) ResetProperty;
    decltype(&NFerrymix_AddTransferItem) AddTransferItem;
    decltype(&NFerrymix_RemoveTransferItem) RemoveTransferItem;
    decltype(&NFerrymix_Start) Start;
    decltype(&NFerrymix_Cancel) Cancel;
    decltype(&NFerrymix_Destory) Destory;
    decltype(&NFerrymix_CheckTransferFileName) CheckTransferFileName;
    decltype(&NFerrymix_GetItemID) GetItemID;
    decltype(&NFerrymix_AddTransferItemByItemID) AddTransferItemByItemID;
    decltype(&NFerrymix_SetSourceInfos) SetSourceInfos;
    decltype(&NFerrymix_GetGroupID) GetGroupID;
    decltype(&NFerrymix_AddItemByGroupID) AddItemByGroupID;
    decltype(&NFerrymix_RemoveGroup) RemoveGroup;
    decltype(&NFerrymix_AddWebItemByGroupID) AddWebItemByGroupID;
};

// Fills all 260 units with NUL first and copies at most 259, so the field is always terminated and
// holds no remains of an earlier value; a path of 300 units is cut to its first 259.
inline void Put(WCHAR* field, const stdfs::path& path)
{
    const std::u16string text = platform::fs::WideFromPath(path);
    std::fill(field, field + 260, u'\0');
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 259), field);
}

class CFerrymixHarness
{
public:
    explicit CFerrymixHarness(const stdfs::path& root) : m_root(root)
    {
        // The transcoding adapter keeps process-wide statistics for the
        // life of the process, as a program that loaded it once would.
        static const HMODULE pinned = platform::module::LoadLibrary(
            (platform::fs::ExecutableFolder() / "Mixqueue.so").string());
        (void)pinned;
        m_hFerrymix = platform::module::LoadLibrary(std::string_view("Ferrymix.dll"));
        m_hLoomwork = platform::module::LoadLibrary(std::string_view("Loomwork.dll"));
        m_loomwork = LoomworkApi::Bind(m_hLoomwork);
        // Without the entry point no instance is made; m_llInstance then stays 0, which Loaded()
        // reports and the destructor checks.
        if (m_loomwork.pfnCreate != nullptr)
        {
            m_llInstance = m_loomwork.pfnCreate();
        }
        using platform::module::GetProc;
// Builds the export's name from the member's, so Create is looked up as "NFerrymix_Create" and
// cast to the type of api.Create; a member of FerrymixApi must therefore match its export's name
// after the prefix.
#define FERRYMIX_BIND(name) api.name = GetProc<decltype(api.name)>(m_hFerrymix, "NFerrymix_" #name)
        FERRYMIX_BIND(Create);
        FERRYMIX_BIND(ResetProperty);
        FERRYMIX_BIND(AddTransferItem);
        FERRYMIX_BIND(RemoveTransferItem);
        FERRYMIX_BIND(Start);
        FERRYMIX_BIND(Cancel);
        FERRYMIX_BIND(Destory);
        FERRYMIX_BIND(CheckTransferFileName);
        FERRYMIX_BIND(GetItemID);
        FERRYMIX_BIND(AddTransferItemByItemID);
        FERRYMIX_BIND(SetSourceInfos);
        FERRYMIX_BIND(GetGroupID);
        FERRYMIX_BIND(AddItemByGroupID);
        FERRYMIX_BIND(RemoveGroup);
        FERRYMIX_BIND(AddWebItemByGroupID);
#undef FERRYMIX_BIND
    }
    // The instance goes first because pfnDestroy is code inside the Loomwork module, which must
    // still be loaded when it is called.
    ~CFerrymixHarness()
    {
        if (m_llInstance != 0)
        {
            m_loomwork.pfnDestroy(m_llInstance);
        }
        for (HMODULE module : {m_hFerrymix, m_hLoomwork})
        {
            if (module != nullptr)
            {
                platform::module::FreeLibrary(module);
            }
        }
    }
    // A copy would free the same modules and instance a second time, and running sessions hold
    // this object's address.
    CFerrymixHarness(const CFerrymixHarness&) = delete;
    CFerrymixHarness& operator=(const CFerrymixHarness&) = delete;

    // Create stands for the whole table here; the other entry points are not checked one by one.
    bool Loaded() const
    {
        return m_hFerrymix != nullptr && m_llInstance != 0 && api.Create != nullptr;
    }

    // A block with the real adapters, the tests' device facade and folders
    // below the root.
    TransferSessionInfo Info() const
    {
        // Value initialisation zeroes the block, so every field not set below reads as 0 or as an
        // empty string.
        TransferSessionInfo info{};
        info.llThreadManager = m_llInstance;
        info.llThreadManagerModule = reinterpret_cast<std::int64_t>(m_hLoomwork);
        info.llDeviceParameter = 7;
        info.TranscodingFailtureStrategy = 1;
        const stdfs::path bin = platform::fs::ExecutableFolder();
        Put(info.wszTempFolder, m_root / "data" / "Temp");
        Put(info.wszTranscodePath, bin / "Mixqueue.so");
        Put(info.wszPCTransferPath, bin / "Shuttlebay.so");
        Put(info.wszDevicePath,
            stdfs::path(CORVANA_TEST_MODULE_DIR) / "ferrymix_fake_device" / "Portprobe.so");
        Put(info.wszWebAccessPath, bin / "Skyporter.so");
        Put(info.wszMetadataBaseFolder, m_root / "data");
        Put(info.wszThumbnailBaseFolder, m_root / "data");
        return info;
    }

    // Returns the library's session handle, which the tests take as failed when it is 0. The
    // caller owns it and ends it with api.Destory.
    std::int64_t Create(const TransferSessionInfo& info)
    {
        return api.Create(&info, &CFerrymixHarness::Record, reinterpret_cast<std::int64_t>(this));
    }

    // With the default root, wszSrcRootPath is left all NUL. The target is the folder to copy
    // into, as the tests use it, not the full name of the new file.
    static TransferItemDesc Desc(std::int32_t kind, const stdfs::path& source,
                                 const stdfs::path& target, const stdfs::path& root = {})
    {
        TransferItemDesc desc{};
        desc.lDirection = kind;
        Put(desc.wszSrcFullPath, source);
        Put(desc.wszDesPath, target);
        Put(desc.wszSrcRootPath, root);
        return desc;
    }

    // Waits (generously) until the events satisfy the test.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& done)
    {
        // The predicate is tested before the first wait, so events recorded earlier count too. It
        // runs with m_lock held and must use the list it is given: calling Events() from it would
        // lock the same non-recursive mutex again. After 60 seconds the result is that of a last
        // test.
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return done(m_events); });
    }
    // Returns a copy, so a test can examine it while callbacks go on adding events.
    std::vector<Event> Events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    void ClearEvents()
    {
        std::lock_guard guard(m_lock);
        m_events.clear();
    }
    // A negative id matches every item: Count(events, 0x7101) counts all finished device items,
    // while Count(events, 0x7101, 5) counts those of item 5 only.
    static std::size_t Count(const std::vector<Event>& events, std::int32_t code,
                             std::int64_t id = -1)
    {
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(),
            [&](const Event& e) { return e.code == code && (id < 0 || e.id == id); }));
    }

    // Called (without the harness lock) for every event before it is recorded.
    std::function<void(const Event&)> onEvent;

    FerrymixApi api{};
    LoomworkApi m_loomwork;
    std::int64_t m_llInstance = 0;

private:
    static std::int64_t Record(std::int64_t userData, std::int64_t id, std::int32_t code,
                               std::int32_t value1, std::int32_t, std::int64_t value3)
    {
        auto* self = reinterpret_cast<CFerrymixHarness*>(userData);
        // The last field stays 0 for every code that carries no value read below.
        Event event{id, code, value1, 0};
        if (code == FERRYMIX_EVENT_REMAINING_TIME)
        {
            // The pointed-to record is 64 bits wide here but 32 bits for a device failure, so each
            // code needs its own cast. It is read at once because the sender may keep it on its
            // stack, as the fake facade does.
            event.seconds = *reinterpret_cast<const std::int64_t*>(value3);
        }
        else if (code == 0x7102 && value3 != 0)
        {
            event.seconds = *reinterpret_cast<const std::int32_t*>(value3);
        }
        if (self->onEvent)
        {
            // Runs on the thread that delivers the callback and before the lock is taken, so a
            // handler may call Events() without deadlock, but does not find the current event
            // there yet.
            self->onEvent(event);
        }
        std::lock_guard guard(self->m_lock);
        self->m_events.push_back(event);
        self->m_changed.notify_all();
        return 0;
    }

    stdfs::path m_root;
    HMODULE m_hFerrymix = nullptr;
    HMODULE m_hLoomwork = nullptr;
    // Guards m_events only; onEvent is read without it, so set it before the events it should see
    // can arrive.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};
} // namespace ferrymix_test
