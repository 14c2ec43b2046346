#pragma once

// The windowed-control contract: every child control of a skinned window is
// made by type number (CreateCtrl), driven through this interface by
// numbered properties, and reports user actions to its parent window as
// WM_TSY_CONTROL_EVENT (event id, control window) for the notification
// codes bound to event ids.
//
// Property operations answer 0 for success, CtrlErr_BadArgument (2) for an
// unknown id or a missing value, and otherwise the class's failure code.
// A null value is accepted only with nullValueOk exactly 1.

#include "platform/ui/gdi_types.h"

class CResModule;

constexpr UINT WM_TSY_CONTROL_EVENT = 0x0400 + 255;
constexpr HRESULT CtrlErr_BadArgument = 2;

enum enumCtrlType : DWORD
{
    enumCtrlType_Button = 1,
    enumCtrlType_ButtonAlias3 = 3,
    enumCtrlType_ButtonAlias4 = 4,
    enumCtrlType_MultiColorPlotButton = 5,
    enumCtrlType_ComboBox = 6,
    enumCtrlType_Edit = 7,
    enumCtrlType_FindEdit = 8,
    enumCtrlType_Static = 9,
    enumCtrlType_ProgressBar = 10,
    enumCtrlType_ScrollBarAlias11 = 11,
    enumCtrlType_ScrollBar = 12,
    enumCtrlType_TabCtrl = 13,
    enumCtrlType_Dialog = 14,
    enumCtrlType_MenuCtrl = 15,
    enumCtrlType_Grid = 19,
    enumCtrlType_ListEx = 20,
    enumCtrlType_ListBox = 21,
    enumCtrlType_TreeEx = 22,
    enumCtrlType_Panel = 23,
    enumCtrlType_RangeSlider = 24,
};

// A (notification code, event id) pair; lists of them end with event id 0.
struct NotifyBinding
{
    DWORD dwCode;
    DWORD dwEventId;
};

// The value of the text properties: set takes the text (and its length),
// get the caller's buffer and its capacity in characters.
struct CtrlText
{
    WCHAR* pText;
    INT nLength;
};

// Creation records hand their own layouts (one per control type) to
// Create; see each control's header.
using CtrlCreateParams = void;

class CBaseControl
{
public:
    virtual ~CBaseControl();
    virtual BOOL Create(HWND hParent, const CtrlCreateParams* pParams);
    virtual BOOL Destroy();
    virtual BOOL BindNotifyEvent(DWORD dwCode, DWORD dwEventId, DWORD dwReserved);
    virtual DWORD OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam);
    [[nodiscard]] virtual HRESULT SetProperty(INT nId, const void* pValue, ULONGLONG nullValueOk);
    [[nodiscard]] virtual HRESULT GetProperty(INT nId, void* pValue, ULONGLONG nullValueOk);
    virtual HWND GetSafeHwnd();
    virtual BOOL Enable(BOOL bEnable);
    virtual BOOL SetCovered(BOOL bCovered);
    virtual BOOL ReservedOp(DWORD dwValue);
    virtual BOOL Show(BOOL bShow);
    virtual BOOL IsVisible();
    virtual BOOL HasFocus();
    virtual void SetFocus();
    virtual DWORD GetCtrlType();
};

// The factory: null for a null parent or record, a type it does not make,
// or a Create that fails (the object is then deleted).
CBaseControl* CreateCtrl(DWORD dwType, const CtrlCreateParams* pParams, HWND hParent,
                         CResModule* pResModule);
