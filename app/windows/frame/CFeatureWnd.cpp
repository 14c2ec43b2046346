/*
 * Builds feature windows from a constant table whose rows give size, caption and registration by
 * window type. The constructor looks up the row for its type, hands caption and size to the dialog
 * base, then enters the window in the registry if the row asks for it; the destructor looks up the
 * same row to undo that. The remaining methods are helpers for colours, texts, the icon and the
 * taskbar style.
 */
#include "app/windows/frame/CFeatureWnd.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "platform/ui/window.h"

#include <array>

using namespace platform::ui;

namespace
{
// These are the wParam values WM_SETICON takes to choose which icon is replaced.
constexpr WPARAM kIconSmall = 0;
constexpr WPARAM kIconBig = 1;
constexpr UINT kProgramIcon = 101;

// The 800 x 600 windows are the fitness-device wizard's.
constexpr std::array<FeatureWindowSpec, 25> kTable{{
    {enumWndType_DeviceDisconnected, "CDeviceDisconnectedWnd", 670, 584, 103, nullptr, true, true},
    {enumWndType_RingtoneEdit, "CRingtoneEditWnd", 600, 300, 582, nullptr, false, true},
    {enumWndType_Sync, "CSyncWindow", 484, 320, 543, nullptr, false, true},
    {enumWndType_BRProcess, "CBRProcessWindow", 484, 320, 432, nullptr, false, true},
    {enumWndType_About, "CAboutWnd", 609, 470, 0, u"Corvana Tessaly", false, true},
    {enumWndType_SyncHistory, "CSyncHistoryWindow", 470, 400, 266, nullptr, false, true},
    {enumWndType_BR, "CBRWindow", 500, 340, 432, nullptr, false, true},
    {enumWndType_MsgBox, "CMsgBoxWnd", 0, 0, 0, nullptr, false, false},
    {enumWndType_CheckForUpdate, "CCheckForUpdateWnd", 484, 320, 214, nullptr, false, true},
    {enumWndType_CheckForDeviceUpdate, "CCheckForDeviceUpdateWnd", 415, 205, 589, nullptr, false,
     true},
    {enumWndType_DataRefresh, "CDataRefreshWnd", 380, 230, 103, nullptr, false, true},
    {enumWndType_DeviceSwitching, "CDeviceSwitchingWnd", 670, 584, 103, nullptr, true, true},
    {enumWndType_MultipleStorage, "CMultipeStorageWindow", 0, 0, 286, nullptr, false, true},
    {enumWndType_SignIn, "CSignInWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_SignUp, "CSignUpWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_WiFiSetting, "CWiFiSettingWnd", 445, 455, 735, nullptr, false, true},
    {enumWndType_SetupWiFi, "CSetupWiFiWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_SignInProcess, "CSignInProcessWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_SignUpProcess, "CSignUpProcessWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_CreateFinish, "CCreateFinishWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_ReplaceID, "CReplaceIDWnd", 800, 600, 635, nullptr, true, true},
    {enumWndType_Reserved400000, "", 0, 0, 0, nullptr, true, false},
    {enumWndType_OpenStridex, "COpenStridexWnd", 445, 215, 720, nullptr, false, true},
    {enumWndType_ReplaceIDProcess, "CReplaceIDProcessWnd", 800, 600, 635, nullptr, false, true},
    // The wizard's last page has no bit of its own and is not registered.
    {0, "CSetupFinishWnd", 800, 600, 635, nullptr, false, false},
}};

// A caption id of 0 selects the fixed caption, so the about row yields its literal while the
// message box row, with neither, yields an empty string. An unknown type or a text that fails to
// load is empty too.
std::u16string CaptionOf(const FeatureWindowSpec* spec, CResModule* pResModule)
{
    if (!spec)
    {
        return {};
    }
    if (spec->nCaptionId == 0)
    {
        return spec->pszFixedCaption ? spec->pszFixedCaption : u"";
    }
    return LoadWholeString(pResModule, spec->nCaptionId).value_or(u"");
}
} // namespace

// Compares the whole value, not single bits, so a combination of several rows' bits finds nothing.
// Type 0 finds the wizard's last page, the one row without a bit.
const FeatureWindowSpec* FindFeatureWindow(DWORD dwType)
{
    for (const FeatureWindowSpec& spec : kTable)
    {
        if (spec.dwType == dwType)
        {
            return &spec;
        }
    }
    return nullptr;
}

// The count is optional. The returned pointer refers to static constant data, so callers must not
// free it.
const FeatureWindowSpec* FeatureWindowTable(std::size_t* pCount)
{
    if (pCount)
    {
        *pCount = kTable.size();
    }
    return kTable.data();
}

// The caption is a temporary string that lives only until the base constructor returns.
CFeatureWnd::CFeatureWnd(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType,
                         DWORD dwStyleFlags)
    : CDlgWindow(pParent, CaptionOf(FindFeatureWindow(dwType), pResModule).c_str(), pResModule,
                 FindFeatureWindow(dwType) ? FindFeatureWindow(dwType)->nWidth : 0,
                 FindFeatureWindow(dwType) ? FindFeatureWindow(dwType)->nHeight : 0, dwStyleFlags),
      m_dwFeatureType(dwType)
{
    const FeatureWindowSpec* spec = FindFeatureWindow(dwType);
    // A missing row or a zero size falls back to 370 x 230 here, although the base was given 0.
    // The message box row therefore has a client area computed from 370 x 230.
    m_nWidth = spec && spec->nWidth ? spec->nWidth : 370;
    m_nHeight = spec && spec->nHeight ? spec->nHeight : 230;
    // XOR adds the bit only while it is still clear; type 0 leaves the mask unchanged.
    m_dwTypeMask ^= dwType;
    if (spec && spec->bRegistered)
    {
        static_cast<void>(CWndMgt::GetInstance()->Register(this, dwType));
    }
}

CFeatureWnd::~CFeatureWnd()
{
    // The table is constant, so this test gives the same answer as in the constructor.
    const FeatureWindowSpec* spec = FindFeatureWindow(m_dwFeatureType);
    if (spec && spec->bRegistered)
    {
        CWndMgt::GetInstance()->Unregister(m_dwFeatureType);
    }
}

int CFeatureWnd::ClientWidth() const
{
    return m_nWidth - 2 * g_nFrameCx;
}

// The caption takes the place of the top border, so just one frame thickness is subtracted, for
// the bottom.
int CFeatureWnd::ClientHeight() const
{
    return m_nHeight - g_nCaptionCy - g_nFrameCx;
}

void CFeatureWnd::SetBackground(COLORREF color)
{
    SetWndProperty(enumWndProp_BkColor, &color);
}

void CFeatureWnd::SetStaticBackgrounds(COLORREF color)
{
    ForEachControl(
        [color](const CtrlRecord& record)
        {
            if (record.nType == enumCtrlType_Static)
            {
                static_cast<void>(record.pCtrl->SetProperty(enumStaticProp_BkColor, &color, 0));
            }
        });
}

void CFeatureWnd::SetCtrlText(CBaseControl* pCtrl, INT nProperty, const std::u16string& text)
{
    if (pCtrl)
    {
        // CtrlText needs a writable pointer, hence the copy, which lasts only until this function
        // returns.
        std::u16string copy = text;
        CtrlText value{copy.data(), static_cast<INT>(copy.size())};
        static_cast<void>(pCtrl->SetProperty(nProperty, &value, 0));
    }
}

std::u16string CFeatureWnd::ResText(UINT nId) const
{
    return LoadWholeString(m_pResModule, nId).value_or(u"");
}

// Needs an existing window handle. Both icon slots get the same 16 x 16 icon; without an image
// module or icon nothing is sent.
bool CFeatureWnd::SetProgramIcon()
{
    if (!m_pResModule || !m_pResModule->m_hImageModule)
    {
        return false;
    }
    HICON icon = m_pResModule->LoadIcon(kProgramIcon, 16, 16);
    if (!icon)
    {
        return false;
    }
    SendMessageW(m_hWnd, WM_SETICON, kIconBig, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, kIconSmall, reinterpret_cast<LPARAM>(icon));
    return true;
}

void CFeatureWnd::ShowInTaskbar()
{
    const LONG style = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    // Tool windows are kept off the taskbar, so that bit must go as the other is set: 0x80 becomes
    // 0x40000, and other bits survive.
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, (style & ~WS_EX_TOOLWINDOW) | WS_EX_APPWINDOW);
}
