#pragma once

// Paints a covered window grey without its painting code's help: while on,
// it hooks the window, lets it paint its client area or frame in colour,
// then reads back only what was painted (the update box, the frame
// pieces) and passes each pixel through a pixel function. One memory
// device context is made per turn-on and reused for every paint.

#include "app/ui/ownerdrawn/CWindowHooker.h"
#include "app/ui/windowless/PixelFunctions.h"

// The default: a grey darker than the colours it replaces (white is 204).
BYTE GrayPixel(BYTE* red, BYTE* green, BYTE* blue);

class CGrayScaleController : public CWindowHookerEx
{
public:
    CGrayScaleController() = default;
    ~CGrayScaleController() override;

    // 1 when the state changed.
    BOOL SetGray(BOOL bOn, HWND hwnd);
    // While on, greys the part of the box inside the region at once.
    BOOL GrayRegion(const RECT& box, HRGN region);

    BOOL IsOn() const { return m_bOn; }
    void SetPixelFunction(PixelFunction function) { m_pfnPixel = function; }

protected:
    void OnHookedWindowGone() override;

private:
    BOOL OnPaintHook(int nPhase, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL OnNcPaintHook(int nPhase, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    PixelFunction Function() const { return m_pfnPixel ? m_pfnPixel : &GrayPixel; }

    BOOL m_bOn = FALSE;
    HWND m_hCovered = nullptr;
    PixelFunction m_pfnPixel = nullptr;
    HDC m_hMemDC = nullptr;
    RECT m_rcUpdate{};
};
