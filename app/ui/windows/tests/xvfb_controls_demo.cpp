// A popup window with an edit, a list box and a range slider on a real
// display, driven from outside by the display test. Once it is up it
// prints "shown" and the three controls' screen rectangles (x y width
// height each). A line "state" on its input makes it print
// "state edit=<text> list=<selected row> focus=<edit|list|slider|other>
// start=<the slider's chosen start>"; a line "quit" ends it with 0.

#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNListBox.h"
#include "app/ui/controls/CNRangeSlider.h"
#include "app/ui/windows/tests/demo_support.h"
#include "platform/base/text.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "testing/com/must.h"

#include <cstdio>
#include <string>

using namespace platform::ui;

namespace
{
// Carries the state request to the window's own message handling, where the controls are read.
constexpr UINT kStateMessage = WM_USER + 1;

class ControlsWindow : public CPopupWnd
{
public:
    explicit ControlsWindow(CResModule* module)
        : CPopupWnd(nullptr, &kRect, u"Xvfb controls", TRUE), m_pModule(module)
    {
        toolkit::testing::MakePlainPopup(*this);
    }

    BOOL OnInitWnd() override
    {
        static const EditCreateParams edit{0, 0, 10, 10, 150, 24, 0};
        static const ListBoxCreateParams list{LBS_NOTIFY, 10, 50, 150, 80, 12};
        static const RangeSliderCreateParams slider{180, 10, 170, 140};
        m_pEdit = CreateControl(enumCtrlType_Edit, &edit, nullptr, 0, 0, 0, m_pModule, nullptr);
        m_pList = CreateControl(enumCtrlType_ListBox, &list, nullptr, 0, 0, 0, m_pModule, nullptr);
        m_pSlider = static_cast<CNRangeSlider*>(
            CreateControl(enumCtrlType_RangeSlider, &slider, nullptr, 0, 0, 0, m_pModule, nullptr));
        // A missing control fails the window's start, so the later handlers can use the three
        // pointers without checking them.
        if (!m_pEdit || !m_pList || !m_pSlider)
        {
            return FALSE;
        }
        for (const WCHAR* item : {u"one", u"two", u"three"})
        {
            CORVANA_MUST(m_pList->SetProperty(enumListBoxProp_AddString, item, 0));
        }
        // Set after the items are added, because it refers to one by index; the first state line
        // therefore reports list=0 unless input has changed it.
        const INT first = 0;
        CORVANA_MUST(m_pList->SetProperty(enumListBoxProp_CurSel, &first, 0));
        return TRUE;
    }

    void OnDeferredStart() override
    {
        std::string line = "shown";
        // The cast gives the braced list a single element type, which the loop needs to deduce it.
        // The order here is the order of the printed rectangles: edit, list, slider, four numbers
        // each.
        for (CBaseControl* control : {m_pEdit, m_pList, static_cast<CBaseControl*>(m_pSlider)})
        {
            line += " " + toolkit::testing::ScreenRectText(control->GetSafeHwnd());
        }
        std::printf("%s\n", line.c_str());
        // Output to a pipe is usually held in a buffer, so without the flush the reader could wait
        // for a line that has already been printed.
        std::fflush(stdout);
    }

    bool OnUserMessage(UINT message, WPARAM, LPARAM) override
    {
        if (message != kStateMessage)
        {
            return false;
        }
        // Room for 64 characters, all zero at the start; the struct passes the pointer and that
        // capacity to the edit.
        WCHAR text[64] = {};
        CtrlText buffer{text, 64};
        CORVANA_MUST(m_pEdit->GetProperty(enumEditProp_Text, &buffer, 0));
        INT selected = -1;
        CORVANA_MUST(m_pList->GetProperty(enumListBoxProp_CurSel, &selected, 0));
        const HWND focus = GetFocus();
        const char* focused = focus == m_pEdit->GetSafeHwnd()     ? "edit"
                              : focus == m_pList->GetSafeHwnd()   ? "list"
                              : focus == m_pSlider->GetSafeHwnd() ? "slider"
                                                                  : "other";
        std::printf("state edit=%s list=%d focus=%s start=%d\n",
                    platform::base::Utf16ToUtf8(text).c_str(), selected, focused,
                    static_cast<int>(m_pSlider->CommittedStart()));
        std::fflush(stdout);
        return true;
    }

    // Ends the message loop with exit code 0 and answers false, so the window is not closed by the
    // request itself.
    bool OnClose() override
    {
        PostQuitMessage(0);
        return false;
    }

private:
    // Holds the slider, which ends at 180 + 170 = 350 of 360 across and 10 + 140 = 150 of 160
    // down.
    static constexpr RECT kRect{0, 0, 360, 160};
    CResModule* m_pModule;
    CBaseControl* m_pEdit = nullptr;
    CBaseControl* m_pList = nullptr;
    CNRangeSlider* m_pSlider = nullptr;
};
} // namespace

int main()
{
    return toolkit::testing::RunDemo<ControlsWindow>(
        [](HWND hwnd, const std::string& line)
        {
            if (line == "state")
            {
                // Posting hands the request to the thread that owns the window, so the controls
                // are read there, whichever thread runs this callback. Lines other than state are
                // ignored at this point.
                PostMessageW(hwnd, kStateMessage, 0, 0);
            }
        });
}
