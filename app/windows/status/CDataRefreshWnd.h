#pragma once

// The wait window the main window shows while it reloads the phone's data:
// the phone's picture, a fixed message and a moving bar, without a Close
// item. It has no button; the registry closes it after the reload.

#include "app/windows/frame/CFeatureWnd.h"

constexpr UINT kDefaultPhonePicture = 144;

class CDataRefreshWnd : public CFeatureWnd
{
public:
    CDataRefreshWnd(CResModule* pResModule, CPopupWnd* pParent, UINT nPictureId);

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    UINT GetPictureId() const { return m_nPictureId; }

private:
    UINT m_nPictureId;
    CBaseControl* m_pProgressBar = nullptr;
};
