// The main window's part of the fitness phone: the sign-in check once the
// phone's pages are up and its storage question answered, the Wi-Fi
// settings command and the prompt for the device's web site after a sync.

#include "app/shell/fitness/QuillonWrapper.h"
#include "app/shell/main/DeviceMgt.h"
#include "app/shell/main/MainWnd.h"
#include "app/shell/main/RemoteCommandController.h"
#include "app/shell/main/ShellMessages.h"
#include "app/ui/support/DeviceMgtLogger.h"
#include "app/ui/windows/CWndMgt.h"
#include "app/windows/fitness/CWiFiSettingWnd.h"
#include "app/windows/fitness/WizardPages.h"
#include "platform/ui/window.h"

#include <memory>
#include <new>

void CMainWnd::CheckQuillon()
{
    CQuillonWrapper* fitness = CQuillonWrapper::GetInstance();
    if (CDeviceMgt::GetInstance()->IsQuillonPhone() && fitness && !fitness->IsNetworkInRange())
    {
        std::unique_ptr<CSignInWnd> signIn(new (std::nothrow) CSignInWnd(this, m_pResModule));
        if (signIn)
        {
            static_cast<void>(signIn->Show());
        }
    }
    if (HasCurrentDevice())
    {
        LogDeviceMgtInfo(u"Add enumCommandType_CompleteUIPreparation!");
        CRemoteCommandController::GetInstance()->AddCommand(enumCommandType_CompleteUIPreparation,
                                                            kEndOfCommands);
    }
    else
    {
        LogDeviceMgtInfo(u"Device connected , don't add enumCommandType_CompleteUIPreparation!");
    }
}

void CMainWnd::OnPagesShown()
{
    LogDeviceMgtInfo(u"Start TSY_SHOW_MUTIPLE_DLG_MESSAGE!");
    CWndMgt::GetInstance()->EndSwitchingWnd();
    m_bPagesShownPending = false;
    if (CheckMultipleStorage())
    {
        StartLoadDataThread(enumDataLoad_RefreshDualVolumes);
    }
    else
    {
        // A Sync clicked meanwhile waited for this: no refresh follows.
        StartWaitingSync(u"The pages are shown: the waiting sync starts");
    }
    CQuillonWrapper* fitness = CQuillonWrapper::GetInstance();
    if (!CDeviceMgt::GetInstance()->IsQuillonPhone() || !fitness)
    {
        return;
    }
    // A device without an account signs in; one whose account knows another
    // device replaces it; a set-up device opens nothing.
    std::unique_ptr<CPopupWnd> window;
    switch (fitness->DeviceState())
    {
    case 0:
        window.reset(new (std::nothrow) CSignInWnd(this, m_pResModule));
        break;
    case 1:
        window.reset(new (std::nothrow) CReplaceIDWnd(this, m_pResModule));
        break;
    default:
        break;
    }
    if (window)
    {
        static_cast<void>(window->Show());
    }
}

void CMainWnd::ShowWiFiSettings()
{
    std::unique_ptr<CWiFiSettingWnd> window(new (std::nothrow) CWiFiSettingWnd(this, m_pResModule));
    if (window)
    {
        static_cast<void>(window->Show());
    }
}

void CMainWnd::OfferFitnessWebSite()
{
    std::unique_ptr<CPopupWnd> window(CreateSubWindow(enumWndType_OpenStridex, nullptr));
    if (window)
    {
        static_cast<void>(window->Show());
    }
}

void CMainWnd::AfterSyncOfFitnessPhone()
{
    CQuillonWrapper* fitness = CQuillonWrapper::GetInstance();
    if (CDeviceMgt::GetInstance()->IsQuillonPhone() && fitness && fitness->GetOpenActiveFlag())
    {
        platform::ui::PostMessageW(m_hWnd, WM_TSY_AFTER_SYNC_QUILLON, 0, 0);
    }
}
