#pragma once

// The tab control (factory type 13): one page (a CNDialog) per tab, laid
// out under the tabs, switched by a click and by CTRL+TAB and
// CTRL+SHIFT+TAB while the tab control has the keyboard (hot keys of the
// program, held only while it has the focus), hosting other controls on
// its pages. It owns its pages, not what they host.

#include "app/ui/controls/CNDialog.h"

#include <cstddef>
#include <memory>
#include <vector>

// The creation record: the rectangle, the tab count, then one label string
// id per tab (a record of N tabs is TabCtrlCreateParams<N>).
struct TabCtrlCreateHeader
{
    INT x;
    INT y;
    INT cx;
    INT cy;
    WORD wTabCount;
};
template <std::size_t N>
struct TabCtrlCreateParams
{
    TabCtrlCreateHeader header;
    DWORD dwLabelIds[N];
};

// The values of the page properties (page index in the low 16 bits).
struct TabPageColorValue
{
    DWORD dwPage;
    COLORREF clrBk;
};
struct TabItemTextValue
{
    DWORD dwTab;
    DWORD dwStringId;
};
struct TabPageHostValue
{
    DWORD dwPage;
    CBaseControl* pCtrl;
    INT x;
    INT y;
    INT cx;
    INT cy;
};
struct TabItemRectValue
{
    DWORD dwTab;
    RECT rect; // out
};
struct TabPageFrameValue
{
    DWORD dwPage;
    INT x;
    INT y;
    INT cx;
    INT cy;
    COLORREF clrFill;
    DWORD dwFill; // 0: the frame is filled with 0xF0F0F0
};
struct TabBorderPenValue
{
    DWORD dwOn;
    COLORREF clrPen;
};

enum enumTabCtrlProp
{
    enumTabCtrlProp_Value = 1,
    enumTabCtrlProp_Font = 2,
    enumTabCtrlProp_PageBkColor = 3,
    enumTabCtrlProp_ItemText = 4,
    enumTabCtrlProp_Page = 5,
    enumTabCtrlProp_ItemRect = 6,
    enumTabCtrlProp_ItemSize = 7,
    enumTabCtrlProp_ItemCount = 8,
    enumTabCtrlProp_CurSel = 9,
    enumTabCtrlProp_CurFocus = 10,
    enumTabCtrlProp_PageFrame = 11,
    enumTabCtrlProp_BorderPen = 12,
};

constexpr HRESULT CtrlErr_TabCtrl = 0xB320;
constexpr COLORREF kTabStripColor = 0xF0F0F0;

class CNTabCtrl : public CWindowedControl
{
public:
    explicit CNTabCtrl(CResModule* pResModule);
    ~CNTabCtrl() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    BOOL SetCovered(BOOL bCovered) override;

    std::size_t CurrentPage() const { return m_nCurrent; }
    CNDialog* Page(std::size_t index) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    void LayOutPages();
    void SwitchTo(std::size_t index);
    void Paint();

    DWORD m_dwValue = 0;
    HPEN m_hBorderPen = nullptr;
    BOOL m_bBorder = FALSE;
    std::size_t m_nCurrent = 0;
    std::vector<std::unique_ptr<CNDialog>> m_pages;
};
