#pragma once

// The confirmation the suite's removal asks: "delete all your private
// data?" in the installation's language, Yes and No, over the toolkit.

#include "app/ui/windows/CPopupWnd.h"

#include <string>

constexpr DWORD kPromptYes = 1;
constexpr DWORD kPromptNo = 2;

class CScrubberDlg : public CPopupWnd
{
public:
    CScrubberDlg(const RECT* rect, CResModule* resources, INT32 language);

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnClose() override;

    CBaseControl* GetYesButton() const { return m_pYes; }
    CBaseControl* GetNoButton() const { return m_pNo; }
    CBaseControl* GetQuestion() const { return m_pQuestion; }

protected:
    bool ClosingEndsProgram() const override { return false; }

private:
    CResModule* m_pResources;
    INT32 m_nLanguage;
    CBaseControl* m_pQuestion = nullptr;
    CBaseControl* m_pYes = nullptr;
    CBaseControl* m_pNo = nullptr;
};
