#pragma once

// The panel (factory type 23): a background in one of six paint kinds that
// can take over other controls as its children. It routes their
// WM_COMMAND to them and passes their events (WM_TSY_CONTROL_EVENT and
// every message above WM_USER) on to its own parent; it never owns them.

#include "app/ui/controls/CWindowedControl.h"

#include <vector>

struct PanelCreateParams
{
    DWORD dwKind;
    COLORREF clrFirst;
    COLORREF clrSecond;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwNoBorder;
};

// The value of properties 6 and 7: the control and its rectangle in panel
// client coordinates.
struct PanelHostValue
{
    CBaseControl* pCtrl;
    INT x;
    INT y;
    INT cx;
    INT cy;
};

enum enumPanelProp
{
    enumPanelProp_Rect = 1,
    enumPanelProp_Pos = 2,
    enumPanelProp_Size = 3,
    enumPanelProp_Colors = 4,
    enumPanelProp_Style = 5,
    enumPanelProp_HostWindow = 6,
    enumPanelProp_HostCtrl = 7,
};

constexpr HRESULT CtrlErr_Panel = 0xB4B0;

class CNPanel : public CWindowedControl
{
public:
    explicit CNPanel(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    // The panel keeps the base's operation: it sends no notifications.
    DWORD OnParentMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    const std::vector<CBaseControl*>& Hosted() const { return m_hosted; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    void Paint(HDC dc, const RECT& client);
    [[nodiscard]] HRESULT Host(const PanelHostValue& value, bool reparent);

    DWORD m_dwKind = 0;
    COLORREF m_clrFirst = 0;
    COLORREF m_clrSecond = 0;
    BOOL m_bNoBorder = FALSE;
    std::vector<CBaseControl*> m_hosted;
};
