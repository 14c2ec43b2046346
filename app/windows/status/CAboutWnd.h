#pragma once

// The about window: the product's banner, its installed version and a few
// fixed information lines, with one button that closes it.

#include "app/windows/frame/CFeatureWnd.h"

constexpr DWORD kEventAboutOk = 1793;

class CAboutWnd : public CFeatureWnd
{
public:
    CAboutWnd(CResModule* pResModule, CPopupWnd* pParent);

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    const std::u16string& GetVersionLine() const { return m_strVersion; }
    int GetControlCount() const { return m_nControls; }

private:
    int m_nControls = 0;
    std::u16string m_strVersion;
    CBaseControl* m_pVersion = nullptr;
    CBaseControl* m_pPanel = nullptr;
    CBaseControl* m_pOk = nullptr;
    CBaseControl* m_pNotice1 = nullptr;
    CBaseControl* m_pNotice2 = nullptr;
};
