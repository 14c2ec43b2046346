/*
 * Builds a dialog from a fixed table of controls and fills in the texts that are known only at run
 * time. OnInitWnd walks the table once, creates each control and uses the entry's role to remember
 * those it needs again. It then formats the version, program and phone lines from string
 * resources, the installed version and the feature host's answer, and finally places the OK button
 * in the bottom panel. The finished version and phone lines are also kept as members, which the
 * getters return. The button's event ends the dialog in OnCtrlEvent.
 */
#include "app/windows/status/CAboutWnd.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/TextFit.h"
#include "app/ui/support/SystemQueries.h"
#include "app/ui/support/UIMetrics.h"
#include "app/windows/frame/FeatureHost.h"
#include "platform/base/format.h"
#include "platform/ui/window.h"

#include <utility>

namespace
{
constexpr NotifyBinding kOkBinding[] = {{0, kEventAboutOk}, {0, 0}};
constexpr std::size_t kLongestLine = 259;

// Tells OnInitWnd what to do with a control once it is made: keep its pointer, fit its font, or,
// for Other, nothing more.
enum class Role
{
    Other,
    Label,
    Version,
    Program,
    Phone,
    Notice,
    Ok,
    Panel,
};

// One row of the table. pRecord has no type of its own: nType decides which create structure it
// must point to. Role::Label belongs on static entries only, because its case casts pRecord to
// StaticCreateParams.
struct AboutEntry
{
    INT nType;
    const void* pRecord;
    const NotifyBinding* pBindings;
    Role role;
    bool bTitleFont;
};

// The version on the banner's white box, centred in it, clear of its edges.
constexpr DWORD kCentred = 1;
// "Version information" is followed by the versions (the program's and the
// connected phone's), "Copyright" by the makers' notice.
constexpr INT kTextWidth = 295;
const StaticCreateParams kBanner{228, kStaticBitmapStyle, 0, 0, 603, 190, 0};
const StaticCreateParams kLogo{184, kStaticBitmapStyle, 40, 280, 96, 26, 0};
// Spans 311 to 511 across and 145 to 170 down, inside the banner's 603 by 190.
const StaticCreateParams kVersion{0, kCentred, 311, 145, 200, 25, 0};
const StaticCreateParams kLabel1{568, 0, 40, 260, 100, 15, 0};
const StaticCreateParams kLabel2{569, 0, 40, 310, 100, 15, 0};
const StaticCreateParams kLine1{548, 0xC000, 300, 250, kTextWidth, 20, 0};
// The program line ends at 268 + 18 = 286, exactly where the phone line starts, so a second row of
// text would have no room.
const StaticCreateParams kProgram{0, 0, 300, 268, kTextWidth, 18, 0};
const StaticCreateParams kPhone{0, 0, 300, 286, kTextWidth, 18, 0};
const StaticCreateParams kLine2{550, 0, 300, 308, kTextWidth, 20, 0};
const StaticCreateParams kNotice{0, 0, 300, 326, kTextWidth, 18, 0};
const StaticCreateParams kLine3{566, 0, 300, 350, kTextWidth, 20, 0};
constexpr UINT kProgramText = 4771;
constexpr UINT kPhoneText = 4772;
constexpr UINT kNoPhoneText = 4773;
constexpr UINT kNoVersionText = 4774;
// Position within kPanel, not within the window; the same four numbers are given again when the
// panel takes the button over, and the two places must agree.
const ButtonCreateParams kOk{114, 0, 460, 10, 100, 25, 0};
// A solid band without a frame: a panel of kind 0 paints nothing.
const PanelCreateParams kPanel{1, 0xDEDFE0, 0xDEDFE0, 0, 390, 609, 52, 1};

// The order is the order of creation, and so bears on which control lies above which. A new row
// that OnInitWnd must find again needs a role of its own.
const AboutEntry kEntries[] = {
    {enumCtrlType_Static, &kBanner, nullptr, Role::Other, false},
    {enumCtrlType_Static, &kLogo, nullptr, Role::Other, false},
    {enumCtrlType_Static, &kVersion, nullptr, Role::Version, true},
    {enumCtrlType_Static, &kLabel1, nullptr, Role::Label, false},
    {enumCtrlType_Static, &kLabel2, nullptr, Role::Label, false},
    {enumCtrlType_Static, &kLine1, nullptr, Role::Other, false},
    {enumCtrlType_Static, &kProgram, nullptr, Role::Program, false},
    {enumCtrlType_Static, &kPhone, nullptr, Role::Phone, false},
    {enumCtrlType_Static, &kLine2, nullptr, Role::Other, false},
    {enumCtrlType_Static, &kNotice, nullptr, Role::Notice, false},
    {enumCtrlType_Static, &kLine3, nullptr, Role::Other, false},
    {enumCtrlType_Button, &kOk, kOkBinding, Role::Ok, false},
    {enumCtrlType_Panel, &kPanel, nullptr, Role::Panel, false},
};

// Limits a text to kLongestLine UTF-16 units: 300 units become 259, while 259 or fewer come back
// unchanged.
std::u16string Cut(std::u16string text)
{
    if (text.size() > kLongestLine)
    {
        text.resize(kLongestLine);
    }
    return text;
}
} // namespace

CAboutWnd::CAboutWnd(CResModule* pResModule, CPopupWnd* pParent)
    : CFeatureWnd(pParent, pResModule, enumWndType_About)
{
}

// Works in a fixed order: controls first, then the texts, then the panel, since the later steps
// use the pointers collected in the loop.
BOOL CAboutWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    SetProgramIcon();
    const COLORREF white = 0xFFFFFF;
    for (const AboutEntry& entry : kEntries)
    {
        CBaseControl* control = CreateControl(entry.nType, entry.pRecord, entry.pBindings, 0, 0, 0,
                                              m_pResModule, nullptr);
        if (!control)
        {
            // A control that could not be made is left out and the window still opens. Its member
            // stays null and m_nControls does not count it.
            continue;
        }
        ++m_nControls;
        if (entry.nType == enumCtrlType_Static)
        {
            static_cast<void>(control->SetProperty(enumStaticProp_BkColor, &white, 0));
            const LOGFONTW& font =
                entry.bTitleFont ? g_lfBold12[g_nFontIndex] : g_lfRegular10[g_nFontIndex];
            static_cast<void>(control->SetProperty(enumStaticProp_Font, &font, 0));
        }
        switch (entry.role)
        {
        case Role::Version:
            m_pVersion = control;
            break;
        case Role::Program:
            m_pProgram = control;
            break;
        case Role::Phone:
            m_pPhone = control;
            break;
        case Role::Notice:
            m_pNotice = control;
            break;
        case Role::Ok:
            m_pOk = control;
            static_cast<void>(
                control->SetProperty(enumButtonProp_Font, &g_lfRegular12[g_nFontIndex], 0));
            static_cast<void>(MakeDefaultButton(control));
            break;
        case Role::Panel:
            m_pPanel = control;
            break;
        case Role::Label:
        {
            // A label keeps to its one line, as the notices do.
            const auto* label = static_cast<const StaticCreateParams*>(entry.pRecord);
            // Fits the label's own resource text to the width in its record, 100 for both labels.
            FitStaticFont(control, g_lfRegular10[g_nFontIndex], ResText(label->dwResId), label->cx);
            break;
        }
        case Role::Other:
            break;
        }
    }
    // The version line lies on the banner, made before it.
    if (m_pVersion)
    {
        namespace ui = platform::ui;
        // Changes only the stacking order: the zeros for position and size are ignored because of
        // the NOMOVE and NOSIZE flags.
        ui::SetWindowPos(m_pVersion->GetSafeHwnd(), ui::HWND_TOP, 0, 0, 0, 0,
                         ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    }
    // The installation's record names the version; a program that was not
    // installed (run where it was built) shows the version it was built as.
    WCHAR version[MAX_PATH] = u"" CORVANA_PROGRAM_VERSION;
    GetInstalledVersion(version);
    IFeatureHost* host = GetFeatureHost();
    const std::optional<std::u16string> phone =
        host != nullptr ? host->PhoneSoftwareVersion() : std::nullopt;
    // Three cases: no host or no value means no phone is connected, an empty string means a phone
    // whose version is unknown, and anything else is shown as it is. Testing for empty alone would
    // merge the first two.
    const std::u16string phoneVersion = !phone           ? ResText(kNoPhoneText)
                                        : phone->empty() ? ResText(kNoVersionText)
                                                         : *phone;
    // Both the pattern and its argument are cut before formatting and the result is cut once more,
    // because two texts within the limit can together exceed it: a pattern of 200 units with a
    // version of 100 comes to nearly 300 and ends at 259.
    m_strPhoneLine =
        Cut(platform::base::Format(Cut(ResText(kPhoneText)).c_str(), Cut(phoneVersion).c_str()));
    const std::pair<CBaseControl*, std::u16string> lines[] = {
        {m_pProgram, Cut(platform::base::Format(Cut(ResText(kProgramText)).c_str(), version))},
        {m_pPhone, m_strPhoneLine},
        {m_pNotice, u"\u00A9 2011 Corvana Mobile and Corvana Software"}};
    for (const auto& [control, text] : lines)
    {
        // A line keeps to its one line in the narrower face rather than
        // wrapping under the next one.
        FitStaticFont(control, g_lfRegular10[g_nFontIndex], text, kTextWidth);
        SetCtrlText(control, enumStaticProp_Text, text);
    }
    if (m_pPanel)
    {
        const COLORREF colors[2] = {0xDEDFE0, 0xDEDFE0};
        static_cast<void>(m_pPanel->SetProperty(enumPanelProp_Colors, colors, 0));
        if (m_pOk)
        {
            // The panel starts at 390, so an offset of 10 puts the button at 400 in the window,
            // within the panel's 52 rows.
            PanelHostValue host{m_pOk, 460, 10, 100, 25};
            static_cast<void>(m_pPanel->SetProperty(enumPanelProp_HostWindow, &host, 0));
        }
    }
    m_strVersion = Cut(platform::base::Format(Cut(ResText(567)).c_str(), version));
    SetCtrlText(m_pVersion, enumStaticProp_Text, m_strVersion);
    return TRUE;
}

// Only the OK event is handled here; any other goes to the base class and its answer is returned.
bool CAboutWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    if (dwEventId == kEventAboutOk)
    {
        EndDialog(0);
        return true;
    }
    return CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
}
