/*
 * Shows a phone picture, a message and a moving progress bar while something else does the work.
 * The constructor keeps the picture's id and removes the close item; OnInitWnd computes the
 * positions from the client width, creates the controls and places the picture in its panel.
 * Nothing in the class closes the window or reacts to events.
 */
#include "app/windows/status/CDataRefreshWnd.h"

#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/UIMetrics.h"

namespace
{

struct RefreshRecords
{
    PanelCreateParams panel{0, 0xFFFFFF, 0xFFFFFF, 0, 10, 96, 96, 1};
    StaticCreateParams message{539, 1, 10, 116, 0, 20, 0};
    ProgressBarCreateParams bar{2, 10, 146, 0, 20, 0};
    StaticCreateParams picture{kDefaultPhonePicture, kStaticBitmapStyle, 0, 0, 96, 96, 0};
};
} // namespace

CDataRefreshWnd::CDataRefreshWnd(CResModule* pResModule, CPopupWnd* pParent, UINT nPictureId)
    : CFeatureWnd(pParent, pResModule, enumWndType_DataRefresh), m_nPictureId(nPictureId)
{
    const BOOL noClose = TRUE;
    SetWndProperty(enumWndProp_NoClose, &noClose);
}

BOOL CDataRefreshWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    SetBackground(0xFFFFFF);
    // Shared by all windows of this class and kept between openings, so each value that depends on
    // the window or the picture has to be set again below before its control is made.
    static RefreshRecords records;
    const int W = ClientWidth();
    // Centres the 96 wide panel: a client width of 400 gives x = 152. The message and the bar
    // instead keep a margin of 10 on both sides.
    records.panel.x = (W - 96) / 2;
    records.message.cx = W - 20;
    records.bar.cx = W - 20;
    records.picture.dwResId = m_nPictureId;
    auto make = [this](INT type, const void* record)
    { return CreateControl(type, record, nullptr, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* panel = make(enumCtrlType_Panel, &records.panel);
    if (CBaseControl* message = make(enumCtrlType_Static, &records.message))
    {
        static_cast<void>(
            message->SetProperty(enumStaticProp_Font, &g_lfRegular12[g_nFontIndex], 0));
    }
    m_pProgressBar = make(enumCtrlType_ProgressBar, &records.bar);
    if (m_pProgressBar)
    {
        const ProgressMarqueeValue marquee{1, 30};
        static_cast<void>(m_pProgressBar->SetProperty(enumProgressBarProp_Marquee, &marquee, 0));
    }
    CBaseControl* picture = make(enumCtrlType_Static, &records.picture);
    SetStaticBackgrounds(0xFFFFFF);
    // The picture can be placed only when both controls exist; otherwise this step is skipped and
    // the window opens all the same.
    if (panel && picture)
    {
        const COLORREF colors[2] = {0xFFFFFF, 0xFFFFFF};
        static_cast<void>(panel->SetProperty(enumPanelProp_Colors, colors, 0));
        PanelHostValue host{picture, 0, 0, 96, 96};
        static_cast<void>(panel->SetProperty(enumPanelProp_HostWindow, &host, 0));
    }
    return TRUE;
}

// The base class sees the event, but its answer is dropped and the event is reported as handled.
bool CDataRefreshWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    CFeatureWnd::OnCtrlEvent(dwEventId, dwValue);
    return true;
}
