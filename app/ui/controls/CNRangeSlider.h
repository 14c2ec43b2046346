#pragma once

// The range slider (factory type 24): a self-drawn, double-buffered
// time-range selector. A ruler in half-minute steps over a waveform drawn
// from amplitude pairs; two thumbs (green start, red end) that the user
// drags to choose a range, shown as a translucent blue band; a position
// bar with a knob below. The chosen range is the thumbs' left edges in
// pixels from the left of the client area; it changes when the mouse
// button is released.
//
// The waveform record names its array and how many pairs it holds, and a
// record that claims more pairs than its array has is refused, so the
// painting never reads past the caller's array.

#include "app/ui/controls/CWindowedControl.h"

#include <cstddef>

struct RangeSliderCreateParams
{
    INT x;
    INT y;
    INT cx;
    INT cy;
};

// One column of the waveform: pixels above and below its middle line.
struct WaveformPair
{
    INT nUpper;
    INT nLower;
};
// The value of property 6; the caller keeps the record and its array alive.
struct WaveformData
{
    const WaveformPair* pPairs;
    DWORD dwCount;     // the pairs drawn
    DWORD dwArraySize; // the pairs the array holds
};
template <std::size_t N>
WaveformData MakeWaveformData(const WaveformPair (&pairs)[N], DWORD count = N)
{
    return WaveformData{pairs, count, static_cast<DWORD>(N)};
}

enum enumRangeSliderProp
{
    enumRangeSliderProp_Rect = 1,
    enumRangeSliderProp_Value2 = 2,
    enumRangeSliderProp_Font = 3,
    enumRangeSliderProp_Value4 = 4,
    enumRangeSliderProp_PosPercent = 5,
    enumRangeSliderProp_Data = 6,
};

constexpr HRESULT CtrlErr_RangeSlider = 0xB514;
constexpr UINT kRangeSliderCtrlId = 0x21;
constexpr int kThumbWidth = 16;
constexpr int kThumbHeight = 15;

// The built-in waveform: 480 pairs with amplitudes from 0 to 64.
const WaveformData& DefaultWaveform();

class CNRangeSlider : public CWindowedControl
{
public:
    explicit CNRangeSlider(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;

    float CommittedStart() const { return m_fStart; }
    float CommittedEnd() const { return m_fEnd; }
    RECT StartThumb() const { return m_rcStart; }
    RECT EndThumb() const { return m_rcEnd; }
    bool Dragging() const { return m_bDragging; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    void Paint(HDC target);
    void PaintRuler(HDC dc, const RECT& client);
    void PaintWaveform(HDC dc, const RECT& client);
    void PaintPositionBar(HDC dc, const RECT& client);
    void PaintThumb(HDC dc, const RECT& client, const RECT& thumb, COLORREF color);
    void PaintBand(HDC dc, const RECT& client);
    void OnMouse(UINT message, POINT point);

    DWORD m_dwValue2 = 0;
    DWORD m_dwValue4 = 0;
    DWORD m_dwPercent = 0;
    WaveformData m_data{};
    float m_fMin = 0;
    float m_fMax = 0;
    float m_fStart = 0;
    float m_fEnd = 0;
    float m_fCurStart = 0;
    float m_fCurEnd = 0;
    RECT m_rcStart{};
    RECT m_rcEnd{};
    bool m_bDragging = false;
    int m_nThumb = 0; // 0 start, 1 end
    int m_nAnchor = 0;
};
