// What the tests of the main window's commands share: a program that
// records its arguments (a launcher's or the opener's), the offscreen main
// window the command windows open on, the current phone as the device panel
// asks it, and the device manager's link set for a scope.
#pragma once

#include "app/settings/ProgramLinks.h"
#include "app/windows/frame/tests/recording_main_window.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tsy_commands_test
{
namespace stdfs = std::filesystem;

// A program that writes its argument count and arguments, one a line.
inline stdfs::path ArgumentRecorder(const stdfs::path& folder, const char* name)
{
    const stdfs::path program = folder / name;
    std::ofstream(program) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } "
                              "> \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n";
    stdfs::permissions(program, stdfs::perms::owner_all);
    return program;
}

// The file's text once it is there; empty when it did not come.
inline std::string ReadWhenThere(const stdfs::path& file)
{
    corvana::testing::WaitUntil([&] { return stdfs::exists(file); }, std::chrono::seconds(3));
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The device manager's link the settings layer asks, set for the object's
// life and cleared when it goes, however the test leaves its scope: the
// next test never finds it on a phone object that has gone.
class ScopedDeviceMgtLink
{
public:
    explicit ScopedDeviceMgtLink(IDeviceMgtLink* link) { SetDeviceMgtLink(link); }
    ~ScopedDeviceMgtLink() { SetDeviceMgtLink(nullptr); }
    ScopedDeviceMgtLink(const ScopedDeviceMgtLink&) = delete;
    ScopedDeviceMgtLink& operator=(const ScopedDeviceMgtLink&) = delete;
};

class CommandWindows : public toolkit::testing::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_main.Open());
    }

    corvana::testing::ScopedRoot m_root;
    feature_windows_test::RecordingHost m_host;
    feature_windows_test::RecordingMainWnd m_main;
};

// The current phone as the panel asks the device manager: a fitness phone or not.
class PanelPhone : public IDeviceMgtLink
{
public:
    std::shared_ptr<const DeviceEntry> GetCurrentDevice() override { return m_device; }
    bool GetIsSupportedDualVolumes() override { return false; }
    bool HasExternalDrive() override { return false; }
    bool IsQuillonPhone() override { return fitness; }
    bool SetCurrentDrive(const DriveInfo&) override { return true; }
    void* GetFacadeModule() override { return nullptr; }
    void* GetFacadeSession() override { return nullptr; }

    bool fitness = false;

private:
    std::shared_ptr<const DeviceEntry> m_device = std::make_shared<DeviceEntry>();
};
} // namespace tsy_commands_test
