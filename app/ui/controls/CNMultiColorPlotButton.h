#pragma once

// The multi-colour bar (factory type 5): an owner-drawn button made of
// segments whose widths are percentages of its width (the last one takes
// the rest) and whose halves are filled with vertical gradients.

#include "app/ui/controls/CWindowedControl.h"

#include <vector>

struct MultiColorPlotButtonCreateParams
{
    INT x;
    INT y;
    INT cx;
    INT cy;
    WORD wSegments;
    DWORD dwCtrlId;
};

// The value of property 1.
struct PlotSegmentValue
{
    DWORD dwIndex; // low 16 bits
    float fPercent;
    COLORREF clrUpperStart;
    COLORREF clrUpperEnd;
    COLORREF clrLowerStart;
    COLORREF clrLowerEnd;
    COLORREF clrBorder;
};

class CNMultiColorPlotButton : public CWindowedControl
{
public:
    explicit CNMultiColorPlotButton(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;

    struct Segment
    {
        WORD wIndex = 0;
        float fPercent = 0.0f;
        COLORREF clrUpperStart = 0;
        COLORREF clrUpperEnd = 0;
        COLORREF clrLowerStart = 0;
        COLORREF clrLowerEnd = 0;
        COLORREF clrBorder = 0;
    };
    // The segments' widths on an item of the given width.
    std::vector<int> SegmentWidths(int width) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    void DrawItem(const platform::ui::DRAWITEMSTRUCT& item);

    std::vector<Segment> m_segments;
};
