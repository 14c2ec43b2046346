/*
 * Builds the feature window that belongs to a window-type bit, or returns null. Two checks on the
 * window registry come first: a registered window of the same type ends the call, and so does a
 * registry without a main window. Only then does a switch pick the class to construct, and for a
 * few types a value read through pParam goes into the constructor too.
 */
#include "app/shell/main/SubWindowFactory.h"

#include "app/ui/windows/CWndMgt.h"
#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/fitness/COpenStridexWnd.h"
#include "app/windows/ringtone/CRingtoneEditWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "app/windows/status/CDeviceDisconnectedWnd.h"
#include "app/windows/status/CDeviceSwitchingWnd.h"
#include "app/windows/status/CMultipeStorageWindow.h"
#include "app/windows/sync/CSyncHistoryWindow.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/update/CCheckForDeviceUpdateWnd.h"
#include "app/windows/update/CCheckForUpdateWnd.h"

#include <new>

CPopupWnd* CreateFeatureWindow(DWORD dwType, const void* pParam, CResModule* res)
{
    CWndMgt* registry = CWndMgt::GetInstance();
    if (registry->HasWindowOfType(dwType))
    {
        return nullptr;
    }
    CPopupWnd* main = registry->m_pMainWnd.load();
    if (main == nullptr)
    {
        return nullptr;
    }
    // Reads pParam only when called, so types that need no number leave the pointer untouched and
    // a MsgBoxParams is not misread as an INT32. A null pointer gives 0.
    const auto number = [pParam] { return pParam ? *static_cast<const INT32*>(pParam) : 0; };
    switch (dwType)
    {
    case enumWndType_DeviceDisconnected:
        return new (std::nothrow) CDeviceDisconnectedWnd(res, main);
    case enumWndType_RingtoneEdit:
        return new (std::nothrow) CRingtoneEditWnd(main, res);
    case enumWndType_Sync:
        return new (std::nothrow) CSyncWindow(res, main);
    case enumWndType_BRProcess:
        return new (std::nothrow) CBRProcessWindow(res, main, number());
    case enumWndType_SyncHistory:
        return new (std::nothrow) CSyncHistoryWindow(res, main);
    case enumWndType_BR:
        return new (std::nothrow) CBRWindow(res, main);
    case enumWndType_CheckForUpdate:
        return new (std::nothrow) CCheckForUpdateWnd(res, main);
    case enumWndType_CheckForDeviceUpdate:
        return new (std::nothrow) CCheckForDeviceUpdateWnd(res, main);
    case enumWndType_DataRefresh:
        return new (std::nothrow) CDataRefreshWnd(res, main, static_cast<UINT>(number()));
    case enumWndType_DeviceSwitching:
        return new (std::nothrow) CDeviceSwitchingWnd(res, main, static_cast<UINT>(number()));
    case enumWndType_OpenStridex:
        return new (std::nothrow) COpenStridexWnd(main, res);
    case enumWndType_MultipleStorage:
        // Gets neither the main window nor the resource module, just the MsgBoxParams, so a null
        // pParam makes nothing here, where the types that take a number go on with 0.
        return pParam ? new (std::nothrow)
                            CMultipeStorageWindow(static_cast<const MsgBoxParams*>(pParam))
                      : nullptr;
    default:
        return nullptr;
    }
}
