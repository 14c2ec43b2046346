#pragma once

// The multiple-storage alert: a message box that tells the user about the
// phone's two volumes and lets them choose the one to work with by two
// radio buttons; confirming switches the program to that volume's profile.
// The opener reads the result (1 OK), the switched flag and the chosen
// volume (1 internal, 0 removable).

#include "app/ui/windows/CMsgBoxWnd.h"

class CMultipeStorageWindow : public CMsgBoxWnd
{
public:
    explicit CMultipeStorageWindow(const MsgBoxParams* pParams);
    ~CMultipeStorageWindow() override;

    BOOL OnInitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;

    bool IsSwitched() const { return m_bSwitched; }
    int GetChosenVolume() const { return m_nChosenVolume; }
    CBaseControl* GetInternalButton() const { return m_pInternal; }
    CBaseControl* GetRemovableButton() const { return m_pRemovable; }

private:
    void ApplyChoice();

    bool m_bInternalPresent = false;
    bool m_bRemovablePresent = false;
    bool m_bCurrentIsInternal = false;
    CBaseControl* m_pInternal = nullptr;
    CBaseControl* m_pRemovable = nullptr;
    int m_nChosenVolume = 1;
    bool m_bSwitched = false;
};
