#pragma once

// The about window: the product's banner, its installed version, the
// versions of the program and of the connected phone's software, the
// makers' notice, with one button that closes it.

#include "app/windows/frame/CFeatureWnd.h"

constexpr DWORD kEventAboutOk = 1793;

class CAboutWnd : public CFeatureWnd
{
public:
    CAboutWnd(CResModule* pResModule, CPopupWnd* pParent);

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    const std::u16string& GetVersionLine() const { return m_strVersion; }
    const std::u16string& GetPhoneLine() const { return m_strPhoneLine; }
    int GetControlCount() const { return m_nControls; }

private:
    int m_nControls = 0;
    std::u16string m_strVersion;
    std::u16string m_strPhoneLine;
    CBaseControl* m_pVersion = nullptr;
    CBaseControl* m_pPanel = nullptr;
    CBaseControl* m_pOk = nullptr;
    CBaseControl* m_pProgram = nullptr;
    CBaseControl* m_pPhone = nullptr;
    CBaseControl* m_pNotice = nullptr;
};
