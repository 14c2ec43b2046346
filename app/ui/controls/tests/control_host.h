/*
 * Gives control tests their surroundings: a real owner window, loaded resources and a factory call
 * that cleans up after itself. Make hands a record to CreateCtrl, keeps ownership of the result
 * and registers it with the owner, so a notification sent to the owner finds its control and the
 * event that the control raises ends in the owner's list. SetUp prepares application, metrics,
 * fonts and resources before it creates the window; TearDown removes the controls first, then the
 * window, then the resources.
 */
#pragma once

// A parent window for control tests: routes WM_COMMAND to the control it
// concerns (as the popup window base does) and records the control events
// it receives. Loads the shipped resource modules.

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"
#include "testing/scoped_root.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace toolkit::testing
{
struct ControlEvent
{
    WPARAM eventId;
    LPARAM value;

    // Lets a test compare a whole list of events with one EXPECT_EQ.
    bool operator==(const ControlEvent&) const = default;
};

class HostWindow : public platform::ui::WindowObject
{
public:
    // Borrowed pointers, added by ControlTest::Make; m_made owns the objects.
    std::vector<CBaseControl*> controls;
    std::vector<ControlEvent> events;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
        {
            for (CBaseControl* control : controls)
            {
                // A control without a window, such as the menu control, has a null handle here and
                // so matches a message whose lParam is 0.
                if (control->GetSafeHwnd() == reinterpret_cast<HWND>(lParam))
                {
                    control->OnParentMessage(message, wParam, lParam);
                }
            }
            return 0;
        }
        if (message == WM_TSY_CONTROL_EVENT)
        {
            events.push_back({wParam, lParam});
            return 1;
        }
        return WindowObject::WindowProc(message, wParam, lParam);
    }
};

class ControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ui::EnsureUiApplication();
        InitUIMetrics();
        InitDefaultCtrlFonts();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(InitResourceModules(&m_resources));
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", static_cast<DWORD>(platform::ui::WS_POPUP),
                                    0, 0, 300, 200, nullptr, 0));
    }
    void TearDown() override
    {
        for (auto& control : m_made)
        {
            control->Destroy();
        }
        m_made.clear();
        m_host.DestroyWindow();
        FreeResourceModules(&m_resources);
    }

    CBaseControl* Make(DWORD type, const void* params, CResModule* module = nullptr)
    {
        // A null module is replaced by the shared one, so a test of creation without a module has
        // to call CreateCtrl directly. A failed creation registers nothing and returns null.
        CBaseControl* control =
            CreateCtrl(type, params, m_host.m_hWnd, module ? module : &m_resources);
        if (control)
        {
            m_made.emplace_back(control);
            m_host.controls.push_back(control);
        }
        return control;
    }
    // A control made from a record that lives only for the call.
    template <class Record>
    CBaseControl* MakeWith(DWORD type, const Record& record)
    {
        return Make(type, &record);
    }
    QImage Render() { return platform::ui::RenderWindow(m_host.m_hWnd); }

    corvana::testing::ScopedRoot m_root;
    CResModule m_resources;
    HostWindow m_host;

private:
    std::vector<std::unique_ptr<CBaseControl>> m_made;
};
} // namespace toolkit::testing
