#pragma once

// The button control (factory types 1, 3 and 4): push buttons, check boxes,
// radio buttons and icon or bitmap buttons made from resource ids, with an
// optional one-pixel rounded border (kind 0) and a tooltip.

#include "app/ui/controls/CWindowedControl.h"

#include <string>

// The creation record of types 1, 3 and 4.
struct ButtonCreateParams
{
    DWORD dwResId; // text, icon or bitmap id
    DWORD dwKind;  // 0 to 9
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwBorder; // kind 0 only
};

enum enumButtonProp
{
    enumButtonProp_Flag = 1,
    enumButtonProp_TextLength = 2,
    enumButtonProp_Text = 3,
    enumButtonProp_Font = 4,
    enumButtonProp_TextColor = 5,
    enumButtonProp_BkColor = 6,
    enumButtonProp_Rect = 7,
    enumButtonProp_Pos = 8,
    enumButtonProp_Size = 9,
    enumButtonProp_Style = 10,
    enumButtonProp_Check = 11,
    enumButtonProp_ToolTip = 13,
    enumButtonProp_Icon = 14,
    enumButtonProp_Bitmap = 15,
    enumButtonProp_Unsupported = 16,
    enumButtonProp_ImageList = 17,
    enumButtonProp_TextMargin = 18,
    enumButtonProp_BorderColor = 19,
};

constexpr HRESULT CtrlErr_Button = 0xB001;

class CNButton : public CWindowedControl
{
public:
    explicit CNButton(CResModule* pResModule);
    ~CNButton() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    [[nodiscard]] HRESULT SetToolTip(const WCHAR* text);
    [[nodiscard]] HRESULT SetImage(UINT id, bool icon);
    void DrawBorder();

    platform::ui::WindowObject m_toolTip;
    BOOL m_bToolTipCreated = FALSE;
    std::u16string m_strToolTip;
    BOOL m_bCustomBk = FALSE;
    HBRUSH m_hCustomBrush = nullptr;
    COLORREF m_clrCustomBk = 0;
    HBRUSH m_hDefaultBrush = nullptr;
    COLORREF m_clrText = 0;
    DWORD m_dwKind = 0;
    BOOL m_bHandCursor = FALSE;
    HCURSOR m_hCursor = nullptr;
    BOOL m_bBorder = FALSE;
    COLORREF m_clrBorder = RGB(168, 170, 172);
    HANDLE m_hImage = nullptr;
    bool m_bImageIsIcon = false;
};

// Makes the push button the window's default one: the button Return
// presses while the focus is on no other push button. False for no button.
bool MakeDefaultButton(CBaseControl* pButton);
