#pragma once

// A session of the dialog manager on the test's thread: the manager's
// modal run is the test's user-interface loop, a script runs on the
// kick-off thread and reaches the user-interface thread through OnUi.

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "testing/scoped_root.h"
#include "update/dialogs/FWLDialogManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace Firmlift::testing
{
class DialogSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        std::filesystem::copy_file(
            std::filesystem::path(std::getenv("CORVANA_BIN_DIR")) / "FWLLang.xml", LangFile());
        platform::ui::EnsureUiApplication();
        platform::ui::WNDCLASSEXW info;
        info.lpszClassName = u"FirmliftDialogTestCall";
        info.lpfnWndProc = &CallProc;
        platform::ui::RegisterClassExW(&info);
        m_call = platform::ui::CreateWindowExW(0, u"FirmliftDialogTestCall", u"", 0, 0, 0, 1, 1,
                                               nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { platform::ui::DestroyWindow(m_call); }

    std::filesystem::path LangFile() const { return m_root.ProgramFolder() / "FWLLang.xml"; }
    void WriteFile(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Runs the script on the kick-off thread of a session; the session
    // ends when it returns.
    void RunSession(const std::function<void(CFWLDialogManager&)>& script)
    {
        m_manager = std::make_unique<CFWLDialogManager>(nullptr,
                                                        [this](int event)
                                                        {
                                                            std::lock_guard guard(m_lock);
                                                            m_events.push_back(event);
                                                        });
        CFWLDialogManager& manager = *m_manager;
        manager.DoModal(
            [&]
            {
                script(manager);
                manager.Close();
            });
    }

    // Runs the function on the user-interface thread and waits for it.
    void OnUi(const std::function<void()>& function)
    {
        platform::ui::SendMessageW(m_call, WM_USER, 0, reinterpret_cast<LPARAM>(&function));
    }

    // Shows the dialog of the state and runs the function with it on screen.
    void WithDialog(CFWLDialogManager& manager, int stateId,
                    const std::function<void(CFWLDialog&)>& function)
    {
        manager.RefreshUI(stateId);
        OnUi([&] { function(*manager.Dialog(manager.CurrentKey())); });
    }

    std::vector<int> TakeEvents()
    {
        std::lock_guard guard(m_lock);
        return std::exchange(m_events, {});
    }

    corvana::testing::ScopedRoot m_root{true};
    std::unique_ptr<CFWLDialogManager> m_manager;

private:
    static LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_USER)
        {
            // What the script posted before comes first.
            MSG posted;
            for (int i = 0; i < 1000 && platform::ui::PeekMessageW(&posted, nullptr, 0, 0,
                                                                   platform::ui::PM_REMOVE);
                 ++i)
            {
                platform::ui::TranslateMessage(&posted);
                platform::ui::DispatchMessageW(&posted);
            }
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        }
        return platform::ui::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND m_call = nullptr;
    std::mutex m_lock;
    std::vector<int> m_events;
};
} // namespace Firmlift::testing
