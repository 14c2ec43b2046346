/*
 * Shows a small two-button dialog and records a Yes in the delete info. ShowDeletePrompt sets up
 * the toolkit and the resources, centres the window and runs the dialog; OnInitWnd builds the
 * controls and fills in their texts, and OnCtrlEvent turns a button click into the dialog's
 * result. The dialog keeps only a pointer to the resources, so they must outlive it.
 */
#include "tools/installer/PromptDialog.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/window.h"
#include "tools/installer/UserData.h"

#include <unistd.h>

using namespace platform::ui;

namespace
{
// Skips a control that was not created, which lets the dialog go on without its question.
void SetText(CBaseControl* control, INT property, std::u16string text)
{
    if (control != nullptr)
    {
        CtrlText value{text.data(), static_cast<INT>(text.size())};
        (void)control->SetProperty(property, &value, 0);
    }
}
} // namespace

CScrubberDlg::CScrubberDlg(const RECT* rect, CResModule* resources, INT32 language)
    : CPopupWnd(nullptr, rect, u"Dialog", TRUE), m_pResources(resources), m_nLanguage(language)
{
}

BOOL CScrubberDlg::OnInitWnd()
{
    const COLORREF white = 0xFFFFFF;
    SetWndProperty(enumWndProp_BkColor, &white);
    static const StaticCreateParams question{0, 0, 26, 28, 340, 40, 0};
    static const NotifyBinding yes[] = {{BN_CLICKED, kPromptYes}, {0, 0}};
    static const NotifyBinding no[] = {{BN_CLICKED, kPromptNo}, {0, 0}};
    static const ButtonCreateParams yesButton{114, 0, 216, 117, 75, 23, 0};
    static const ButtonCreateParams noButton{117, 0, 308, 117, 75, 23, 0};
    m_pQuestion =
        CreateControl(enumCtrlType_Static, &question, nullptr, 0, 0, 0, m_pResources, nullptr);
    m_pYes = CreateControl(enumCtrlType_Button, &yesButton, yes, 0, 0, 0, m_pResources, nullptr);
    m_pNo = CreateControl(enumCtrlType_Button, &noButton, no, 0, 0, 0, m_pResources, nullptr);
    // Without both buttons the question could not be answered, so the setup fails; a missing
    // question control is tolerated.
    if (m_pYes == nullptr || m_pNo == nullptr)
    {
        return FALSE;
    }
    Trace("LanguageID = " + std::to_string(m_nLanguage) +
          ",ProcessID = " + std::to_string(getpid()));
    std::u16string text;
    // Text 1 is the question, 2 the window's title, 3 and 4 the captions of Yes and No. One buffer
    // serves all four, so each is used before the next is fetched.
    GetPromptText(1, m_nLanguage, &text);
    SetText(m_pQuestion, enumStaticProp_Text, text);
    GetPromptText(2, m_nLanguage, &text);
    SetWindowTextW(m_hWnd, text.c_str());
    GetPromptText(3, m_nLanguage, &text);
    SetText(m_pYes, enumButtonProp_Text, text);
    GetPromptText(4, m_nLanguage, &text);
    SetText(m_pNo, enumButtonProp_Text, text);
    Trace(SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE)
              ? "Set topmost"
              : "Fails Setting topMost");
    return TRUE;
}

bool CScrubberDlg::OnCtrlEvent(DWORD dwEventId, DWORD_PTR)
{
    if (dwEventId == kPromptYes)
    {
        Trace("ProcessID = " + std::to_string(getpid()));
        DeleteInfo info;
        // Read first and written back whole, so that only deleteFlag differs from what was read.
        ReadDeleteInfo(&info, false);
        info.deleteFlag = 1;
        // A failed write is only traced: the dialog still ends with Yes, and ShowDeletePrompt
        // still returns true.
        if (!WriteDeleteInfo(info))
        {
            Trace("the answer could not be kept");
        }
        EndDialog(kPromptYes);
        return true;
    }
    if (dwEventId == kPromptNo)
    {
        EndDialog(kPromptNo);
        return true;
    }
    return false;
}

bool CScrubberDlg::OnClose()
{
    return true;
}

bool ShowDeletePrompt(INT32 language)
{
    EnsureUiApplication();
    InitUIMetrics();
    InitDefaultCtrlFonts();
    CResModule resources;
    if (!InitResourceModules(&resources))
    {
        FreeResourceModules(&resources);
        Trace("no resource modules for the confirmation");
        return false;
    }
    RECT rect{0, 0, 400, 190};
    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Half of what the window leaves free: on a 1920 by 1080 desktop, left is 760 and top is 445.
    const int left = (desktop.right - desktop.left - 400) / 2;
    const int top = (desktop.bottom - desktop.top - 190) / 2;
    rect = RECT{left, top, left + 400, top + 190};
    INT_PTR answer = 0;
    {
        // The inner block destroys the dialog before the resources it points to are freed.
        CScrubberDlg dialog(&rect, &resources, language);
        answer = dialog.Show();
    }
    FreeResourceModules(&resources);
    return answer == kPromptYes;
}
