/*
 * Supplies the fixture shared by the owner-drawn control tests. SetUp shows the host window, Make
 * creates a control in it and names the host as its sink, and Set and Click then drive that
 * control. What the control raises comes back through OnCtrlEvent into the events vector, which
 * tests clear between steps.
 */
#pragma once

// A host window for the owner-drawn controls: a window object (so that
// the controls' notifications are reflected back to them) that records
// the events a control raises through its sink.

#include "app/ui/ownerdrawn/IControl.h"
#include "platform/ui/application.h"
#include "platform/ui/input.h"
#include "platform/ui/window_object.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <vector>

namespace toolkit::testing
{
struct OwnerEvent
{
    DWORD code;
    ULONG_PTR item;
    DWORD state;

    bool operator==(const OwnerEvent&) const = default;
};

class OwnerHost : public platform::ui::WindowObject, public ICtrlEventSink
{
public:
    std::vector<OwnerEvent> events;
    void OnCtrlEvent(DWORD dwSource, DWORD dwCode, void* pData) override
    {
        EXPECT_EQ(dwSource, 1u);
        const auto* event = static_cast<const CtrlItemEvent*>(pData);
        // The fields are copied because the data belongs to the caller. An event without data is
        // recorded with item and state 0.
        events.push_back({dwCode, event ? event->item : 0, event ? event->dwState : 0});
        // Lets a derived host read the raw data as another type while the call still lasts.
        OnEvent(dwCode, pData);
    }
    virtual void OnEvent(DWORD, void*) {}
};

class OwnerDrawnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::ui::EnsureUiApplication();
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", static_cast<DWORD>(platform::ui::WS_POPUP),
                                    0, 0, 300, 200, nullptr, 0));
        platform::ui::ShowWindow(m_host.m_hWnd, platform::ui::SW_SHOWNA);
    }
    void TearDown() override
    {
        // The control goes before its parent window. The pointer is null if no control was made or
        // a test released it.
        if (m_control)
        {
            m_control->Release();
        }
        m_host.DestroyWindow();
    }
    IControl* Make(DWORD type, void* extra = nullptr, RECT rect = RECT{0, 0, 200, 150})
    {
        const ControlCreateInfo info{rect.left, rect.top, rect.right, rect.bottom, 7};
        // The previous pointer is overwritten, so a test that makes a second control must release
        // the first one itself.
        m_control = CreateOwnerDrawnControl(type, m_host.m_hWnd, &info, extra);
        if (m_control)
        {
            m_control->SetEventSink(&m_host);
        }
        return m_control;
    }
    HWND Hwnd() const { return m_control->GetHwnd(); }
    // SetData sees only an address, so T has to be the exact type the id expects. Answers are
    // written into the caller's variable.
    template <class T>
    void Set(DWORD id, T& data)
    {
        EXPECT_EQ(m_control->SetData(id, &data), 0);
    }
    // Works on a copy, so an answer would be lost; use Set for ids that return something.
    template <class T>
    void SetValue(DWORD id, T value)
    {
        Set(id, value);
    }
    static LPARAM At(POINT point)
    {
        return MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    }
    // SendMessageW returns after the message is handled, so events raised while handling it are
    // recorded by then.
    void Click(POINT point)
    {
        platform::ui::SendMessageW(Hwnd(), WM_LBUTTONDOWN, platform::ui::MK_LBUTTON, At(point));
        platform::ui::SendMessageW(Hwnd(), WM_LBUTTONUP, 0, At(point));
    }

    corvana::testing::ScopedRoot m_root;
    OwnerHost m_host;
    IControl* m_control = nullptr;
};
} // namespace toolkit::testing
