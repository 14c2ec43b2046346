// Shows the sync window mid-sync on the display it is given: a sync of the
// fitness device, whose engine here reports a sync in full swing (prepared,
// music going to the phone, 5 of 12 files, 1 min 23 s left, 42 %) and runs
// until it is cancelled. Prints the window's outer size and every text that
// does not fit its control, takes a screenshot and closes the window, which
// cancels the sync:
//   xvfb_sync_demo <screenshot.png>

#include "app/settings/ProgramLinks.h"
#include "app/windows/frame/tests/xvfb_report.h"
#include "app/windows/sync/CSyncWindow.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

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

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bStop = false;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: xvfb_sync_demo <screenshot.png>\n");
        return 2;
    }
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
    feature_windows_test::ReportOnceOnScreen(*window, argv[1],
                                             [](CFeatureWnd& shown)
                                             {
                                                 auto& sync = static_cast<CSyncWindow&>(shown);
                                                 std::printf("state %d pos %d\n", sync.GetState(),
                                                             sync.GetProgressPos());
                                                 std::fflush(stdout);
                                             });
    const INT_PTR result = window->Show();
    window.reset();
    SetDeviceMgtLink(nullptr);
    FreeResourceModules(&resources);
    return result == 0 ? 0 : 1;
}
