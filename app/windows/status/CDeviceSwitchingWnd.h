#pragma once

// The window that stands in for the main window while the phone's USB
// mode is switched: the phone's picture, a moving bar and a wait text, a
// taskbar button of its own and no way to close it by hand. It ends when
// the window registry asks it to; any other close counts as the phone
// going away (the device manager's removal handling runs once).

#include "app/windows/frame/CFeatureWnd.h"

class CDeviceSwitchingWnd : public CFeatureWnd
{
public:
    CDeviceSwitchingWnd(CResModule* pResModule, CPopupWnd* pParent, UINT nPictureId);

    // The wait text of loading the phone's data.
    void SetWaitText();

    BOOL OnInitWnd() override;
    bool OnClose() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    CBaseControl* GetStatusText() const { return m_pStatus; }

private:
    UINT m_nPictureId;
    bool m_bCloseRequested = false;
    CBaseControl* m_pStatus = nullptr;
};
