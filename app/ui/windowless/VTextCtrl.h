#pragma once

// A windowless text: one text drawn with its own font and colours,
// transparent over the host's background unless told otherwise.

#include "app/ui/windowless/VirtualCtrl.h"

#include <string>

class CVTextCtrl : public CVirtualCtrl
{
public:
    // A format of 0 draws one centred line with an ellipsis at its end.
    CVTextCtrl(const RECT& rect, DWORD dwLayout, LPCWSTR text, const COLORREF* pTextColor,
               const COLORREF* pBackColor, const LOGFONTW* pFont, UINT uFormat);
    ~CVTextCtrl() override;

    BOOL GetKind(int* pKind) override;
    void GetRegion(HRGN region, HDC dc) override;
    void DrawContent(HDC dc) override;
    void DrawHoverShape(HDC dc) override;

    void SetText(LPCWSTR text) { m_strText = text ? text : u""; }
    void SetFont(const LOGFONTW* pFont);

    std::u16string m_strText;
    COLORREF m_clrText = 0;
    COLORREF m_clrBack = 0xFFFFFF;
    HFONT m_hFont = nullptr;
    BOOL m_bTransparent = TRUE;
    BOOL m_bFillBackground = FALSE;
    UINT m_uFormat;
    const UINT m_uExtraFormat = 0x800; // DT_NOPREFIX
    SIZE m_sizeExtent{};
    BOOL m_bExtentStale = TRUE;
};
