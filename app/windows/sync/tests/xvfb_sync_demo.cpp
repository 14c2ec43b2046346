// Shows the sync window mid-sync on the display it is given: a sync of the
// fitness device, whose engine here reports a sync in full swing (prepared,
// music going to the phone, 5 of 12 files, 1 min 23 s left, 42 %) and runs
// until it is cancelled. Prints the window's outer size and every text that
// does not fit its control, takes a screenshot and closes the window, which
// cancels the sync. With --empty-phone the engine then asks the question of
// a phone that reports no contacts although 3 were synced with it, and the
// report, screenshot and close are the question box's (its answer printed
// as "answer N"), before the window closes. With --book-notice the engine
// tells instead that the address book chosen for contacts is not on this
// computer now, with --phone-full that the phone is full and 241 files were
// not copied, and the report, screenshot and close are that box's:
//   xvfb_sync_demo [--empty-phone | --book-notice | --phone-full] <screenshot.png>

#include "app/settings/ProgramLinks.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/frame/tests/xvfb_report.h"
#include "app/windows/sync/CSyncWindow.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace
{
class FitnessPhone : public IDeviceMgtLink
{
public:
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return nullptr; }
    bool GetIsSupportedDualVolumes() override { return false; }
    bool HasExternalDrive() override { return false; }
    bool IsQuillonPhone() override { return true; }
    bool SetCurrentDrive(const DriveInfo&) override { return false; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }
};

class BusyEngine : public CBaseSyncEngine
{
public:
    using CBaseSyncEngine::CBaseSyncEngine;
    bool Init() override { return true; }
    bool Start() override
    {
        SetPrepared();
        SetCurrentItem(1, enumSyncKind_Music);
        SetTotalCount(12);
        SetDoneCount(5);
        SetTimeValue(83);
        SetProgress(42);
        if (s_bAskEmptyPhone)
        {
            const SyncQuestion question{enumSyncQuestion_EmptyPhone, 3};
            BYTE answer = DefaultAnswerOf(question.bKind);
            Notify(enumSyncCallback_YesNo, reinterpret_cast<std::intptr_t>(&question),
                   reinterpret_cast<std::intptr_t>(&answer));
            std::printf("answer %d\n", answer);
            std::fflush(stdout);
        }
        if (s_bTellBook)
        {
            const SyncNotice notice{1, u"Desktop address book", nullptr};
            Notify(enumSyncCallback_Notice, reinterpret_cast<std::intptr_t>(&notice));
        }
        if (s_bTellPhoneFull)
        {
            SyncNotice notice;
            notice.lKind = kSyncNoticePhoneFull;
            notice.lFiles = 241;
            notice.pszFiles = u"song059.mp3, song060.mp3, song061.mp3";
            Notify(enumSyncCallback_Notice, reinterpret_cast<std::intptr_t>(&notice));
        }
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_bStop; });
        return true;
    }
    bool Cancel() override
    {
        std::lock_guard lock(m_lock);
        m_bStop = true;
        m_changed.notify_all();
        return true;
    }
    void OnFinished() override {}

    static inline bool s_bAskEmptyPhone = false;
    static inline bool s_bTellBook = false;
    static inline bool s_bTellPhoneFull = false;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bStop = false;
};
} // namespace

// The question box, reported once it is on the screen; the window closes
// once the box has gone.
void ReportTheQuestion(CSyncWindow& window, const std::string& shot)
{
    static CSyncWindow* shown = nullptr;
    static std::string picture;
    shown = &window;
    picture = shot;
    platform::ui::SetTimer(nullptr, 0, 100,
                           [](HWND, UINT, UINT_PTR id, DWORD)
                           {
                               CMsgBoxWnd* box = shown->GetOpenBox();
                               if (!box || !box->IsInitialised())
                               {
                                   return;
                               }
                               platform::ui::KillTimer(nullptr, id);
                               feature_windows_test::ReportOnceOnScreen(
                                   *box, picture,
                                   [](CPopupWnd&)
                                   {
                                       platform::ui::SetTimer(nullptr, 0, 300,
                                                              [](HWND, UINT, UINT_PTR later, DWORD)
                                                              {
                                                                  platform::ui::KillTimer(nullptr,
                                                                                          later);
                                                                  shown->EndDialog(0);
                                                              });
                                   });
                           });
}

int main(int argc, char** argv)
{
    const std::string option = argc == 3 ? argv[1] : "";
    const bool question =
        option == "--empty-phone" || option == "--book-notice" || option == "--phone-full";
    if (argc != 2 && !question)
    {
        std::fprintf(stderr, "usage: xvfb_sync_demo [--empty-phone | --book-notice | --phone-full] "
                             "<screenshot.png>\n");
        return 2;
    }
    const std::string shot = argv[argc - 1];
    BusyEngine::s_bAskEmptyPhone = option == "--empty-phone";
    BusyEngine::s_bTellBook = option == "--book-notice";
    BusyEngine::s_bTellPhoneFull = option == "--phone-full";
    CResModule resources;
    if (!feature_windows_test::PrepareDisplayProgram(resources))
    {
        return 1;
    }
    FitnessPhone phone;
    SetDeviceMgtLink(&phone);
    SetSyncEngineFactory(enumSyncTask_Fitness,
                         [](const SyncTask&, SyncCallback callback,
                            std::uintptr_t user) -> std::shared_ptr<CBaseSyncEngine>
                         { return std::make_shared<BusyEngine>(callback, user); });
    auto window = std::make_unique<CSyncWindow>(&resources, nullptr);
    if (question)
    {
        ReportTheQuestion(*window, shot);
    }
    else
    {
        feature_windows_test::ReportOnceOnScreen(
            *window, shot,
            [](CPopupWnd& shown)
            {
                auto& sync = static_cast<CSyncWindow&>(shown);
                std::printf("state %d pos %d\n", sync.GetState(), sync.GetProgressPos());
                std::fflush(stdout);
            });
    }
    const INT_PTR result = window->Show();
    window.reset();
    SetDeviceMgtLink(nullptr);
    FreeResourceModules(&resources);
    return result == 0 ? 0 : 1;
}
