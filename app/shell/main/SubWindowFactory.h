#pragma once

// The one factory of the feature windows the main window opens, keyed by
// the window-type bit the window registry keeps them under: at most one
// window of a type, each on the registry's main window. The caller shows
// the window modally, reads its results and deletes it; the window
// registers itself while it is shown.

#include "platform/base/wintypes.h"

class CPopupWnd;
class CResModule;

// Null while a window of the type is registered, without a registered main
// window, for a type the factory does not make (the about window and the
// message box are made where they are shown) and when the window cannot be
// allocated. pParam is read for the backup/restore progress window (the
// action, an INT32), the data-refresh and mode-switch windows (the phone
// picture id, an INT32) and the multiple-storage window (a MsgBoxParams).
CPopupWnd* CreateFeatureWindow(DWORD dwType, const void* pParam, CResModule* pResModule);
