#pragma once

// The static control (factory type 9): a text, a bitmap or an icon from the
// resource module, optionally with the hand cursor and hover tracking
// (style bit 0x10000), or with a tooltip that repeats its text (both
// ellipsis bits 0x4000 and 0x8000).

#include "app/ui/controls/CWindowedControl.h"

#include <string>

struct StaticCreateParams
{
    DWORD dwResId; // text or image id
    DWORD dwStyle;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwTransparentBitmap;
};

enum enumStaticProp
{
    enumStaticProp_TextLength = 1,
    enumStaticProp_Text = 2,
    enumStaticProp_TextColor = 3,
    enumStaticProp_Font = 4,
    enumStaticProp_Rect = 5,
    enumStaticProp_Pos = 6,
    enumStaticProp_Size = 7,
    enumStaticProp_BkColor = 8,
    enumStaticProp_Icon = 9,
    enumStaticProp_Bitmap = 10,
    enumStaticProp_Unsupported = 11,
};

constexpr HRESULT CtrlErr_Static = 0xB0C8;
constexpr DWORD kStaticHoverStyle = 0x10000;
// A bitmap from the resource module; a text centred in the control.
constexpr DWORD kStaticBitmapStyle = 0xE;
constexpr DWORD kStaticCentredStyle = 0x1;

class CNStatic : public CWindowedControl
{
public:
    explicit CNStatic(CResModule* pResModule);
    ~CNStatic() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    bool IsHovering() const { return m_bHovering; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    bool MakeToolTip(const std::u16string& text);
    void Paint();

    platform::ui::WindowObject m_toolTip;
    BOOL m_bToolTip = FALSE;
    COLORREF m_clrText = 0;
    BOOL m_bCustomBk = FALSE;
    HBRUSH m_hCustomBrush = nullptr;
    BOOL m_bHover = FALSE;
    bool m_bHovering = false;
    HCURSOR m_hCursor = nullptr;
    BOOL m_bTransparentBitmap = FALSE;
    HBITMAP m_hBitmap = nullptr;
    HICON m_hIcon = nullptr;
};
