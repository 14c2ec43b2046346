#pragma once

// A page of the tab control (reporting type 14, made only by the tab
// control): a child window that hosts other controls, passes their
// notifications on and their events up, paints a plain or coloured
// background with an optional framed box, and carries the covered state
// down to what it hosts. It owns nothing it hosts. It has no properties.

#include "app/ui/controls/CWindowedControl.h"

#include <vector>

class CNDialog : public CWindowedControl
{
public:
    explicit CNDialog(CResModule* pResModule);
    ~CNDialog() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    BOOL SetCovered(BOOL bCovered) override;

    // What the tab control sets on its pages.
    void SetBackground(COLORREF color);
    void Host(CBaseControl* pCtrl);
    void SetFrame(const RECT& rect, COLORREF fill);

    const std::vector<CBaseControl*>& Hosted() const { return m_hosted; }
    COLORREF Background() const { return m_clrBk; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    void Erase(HDC dc);

    BOOL m_bBackground = FALSE;
    HBRUSH m_hBkBrush = nullptr;
    COLORREF m_clrBk = 0;
    std::vector<CBaseControl*> m_hosted;
    BOOL m_bFrame = FALSE;
    RECT m_rcFrame{};
    COLORREF m_clrFrameFill = 0;
    HBRUSH m_hFrameBrush = nullptr;
};
