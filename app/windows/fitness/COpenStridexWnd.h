#pragma once

// The prompt after a sync with a fitness phone: open the fitness product's
// web site, or close; a check box stops the prompt from coming back (kept
// in the profile's settings when the prompt is left through one of its
// buttons; the caption's close stores nothing).

#include "app/windows/fitness/QuillonWndBase.h"

constexpr DWORD kEventStridexClose = 2595;
constexpr DWORD kEventStridexOpen = 2596;

class COpenStridexWnd : public CQuillonWnd
{
public:
    COpenStridexWnd(CPopupWnd* pParent, CResModule* pResModule);

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    CBaseControl* CheckBox() const { return m_pCheck; }

private:
    CBaseControl* m_pCheck = nullptr;
};
