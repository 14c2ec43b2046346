/*
 * Shows a waveform under a time ruler, with a position bar and two thumbs that mark a range.
 * Create sets the limits, thumbs and default waveform from the client size. OnMouse moves a thumb
 * by updating its current value and its rectangle together and then invalidates the window; Paint
 * draws everything from that state into a memory bitmap and copies it over at once. The committed
 * values m_fStart and m_fEnd change only when the button is released, so during a drag they are
 * the base that the mouse distance is added to.
 */
#include "app/ui/controls/CNRangeSlider.h"

#include "platform/ui/dc.h"
#include "platform/ui/image.h"
#include "platform/ui/input.h"

#include <algorithm>
#include <array>

using namespace platform::ui;

namespace
{
constexpr LPCWSTR kClassName = u"CorvanaRangeSlider";
// COLORREF keeps red in the lowest byte, so these read as blue, green, red: kBlue is red 0x1F,
// green 0x9D, blue 0xC7.
constexpr COLORREF kWaveBack = 0x424041;
constexpr COLORREF kWaveLine = 0xBDBCBD;
constexpr COLORREF kBarBack = 0xD4D3D1;
constexpr COLORREF kBlue = 0xC79D1F;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kRed = 0x0000FF;
constexpr BYTE kBandAlpha = 125;
constexpr int kRulerBottom = 29; // the waveform starts here
constexpr int kBarHeight = 25;   // from the bottom: the position bar's top
// Also measured from the bottom, so the position bar is 25 - 15 = 10 pixels high.
constexpr int kBarBottom = 15;

std::array<WaveformPair, 480> MakeDefaultPairs()
{
    std::array<WaveformPair, 480> pairs{};
    const WaveformPair first[] = {{10, 35}, {52, 10}, {5, 3}, {7, 20}, {21, 10}, {13, 27}};
    std::copy(std::begin(first), std::end(first), pairs.begin());
    // The rest is a fixed pseudo-random sound: the same picture in every run.
    unsigned seed = 0x2545F491u;
    for (std::size_t i = std::size(first); i < pairs.size(); ++i)
    {
        // The unsigned product wraps by design. The value is taken from the high bits because the
        // low bits of such a generator repeat quickly; the remainder keeps each height between 0
        // and 64.
        seed = seed * 1103515245u + 12345u;
        const int upper = static_cast<int>((seed >> 16) % 65);
        seed = seed * 1103515245u + 12345u;
        const int lower = static_cast<int>((seed >> 16) % 65);
        pairs[i] = WaveformPair{upper, lower};
    }
    return pairs;
}

void RegisterSliderClass()
{
    // The static makes the registration run once per process, however many sliders are created.
    static const bool registered = []
    {
        WNDCLASSEXW info;
        info.lpszClassName = kClassName;
        // The window class itself has only default behaviour; the slider's own handling is in
        // CNRangeSlider::WindowProc.
        info.lpfnWndProc = &DefWindowProcW;
        info.style = CS_HREDRAW | CS_VREDRAW;
        info.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        info.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        return RegisterClassExW(&info) != 0;
    }();
    (void)registered;
}

// Pens and brushes made for one drawing step and selected while it lasts.
class Tools
{
public:
    // Takes over the pen and the brush and deletes them at the end of the scope. A null one leaves
    // the DC's present tool selected.
    Tools(HDC dc, HPEN pen, HBRUSH brush) : m_dc(dc), m_pen(pen), m_brush(brush)
    {
        m_oldPen = pen ? SelectObject(dc, pen) : nullptr;
        m_oldBrush = brush ? SelectObject(dc, brush) : nullptr;
    }
    ~Tools()
    {
        if (m_pen)
        {
            // The old tool goes back first, because a pen or brush must not be deleted while a DC
            // still has it selected.
            SelectObject(m_dc, m_oldPen);
            DeleteObject(m_pen);
        }
        if (m_brush)
        {
            SelectObject(m_dc, m_oldBrush);
            DeleteObject(m_brush);
        }
    }
    // A copy would delete the same pen and brush twice.
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;

private:
    HDC m_dc;
    HPEN m_pen;
    HBRUSH m_brush;
    HGDIOBJ m_oldPen;
    HGDIOBJ m_oldBrush;
};

void Fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// LineTo does not draw the end point, so a line of length 0 leaves no pixel.
void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}
} // namespace

const WaveformData& DefaultWaveform()
{
    // Both statics last until the program ends, so the pointer in the returned data stays valid.
    // The pairs have to come first, as the data points into them.
    static const std::array<WaveformPair, 480> pairs = MakeDefaultPairs();
    static const WaveformData data{pairs.data(), static_cast<DWORD>(pairs.size()),
                                   static_cast<DWORD>(pairs.size())};
    return data;
}

CNRangeSlider::CNRangeSlider(CResModule* pResModule)
    : CWindowedControl(pResModule, enumCtrlType_RangeSlider, CtrlErr_RangeSlider, {})
{
}

BOOL CNRangeSlider::Create(HWND hParent, const CtrlCreateParams* pParams)
{
    const auto* params = static_cast<const RangeSliderCreateParams*>(pParams);
    if (!params)
    {
        return FALSE;
    }
    RegisterSliderClass();
    if (!CreateEx(0, kClassName, u"", static_cast<DWORD>(WS_CHILD | WS_VISIBLE | WS_TABSTOP),
                  params->x, params->y, params->cx, params->cy, hParent, kRangeSliderCtrlId))
    {
        return FALSE;
    }
    RECT client;
    // The thumbs are laid out from the real client area, which can be measured only once the
    // window exists.
    GetClientRect(m_hWnd, &client);
    const int W = client.right;
    const int H = client.bottom;
    m_fMin = 0.0f;
    // Range values are the left edges of the thumbs in pixels, so the largest one leaves room for
    // a whole thumb.
    m_fMax = static_cast<float>(W - kThumbWidth);
    m_fStart = m_fCurStart = 0.0f;
    m_fEnd = m_fCurEnd = m_fMax;
    m_rcStart = RECT{0, H - kThumbHeight, kThumbWidth, H};
    m_rcEnd = RECT{W - kThumbWidth, H - kThumbHeight, W, H};
    m_dwValue4 = 323;
    m_data = DefaultWaveform();
    // Last: the font redraws the control at once, which needs the thumbs.
    ApplyDefaultCtrlFont(*this, enumRangeSliderProp_Font);
    return TRUE;
}

HRESULT CNRangeSlider::OnSetProperty(INT nId, const void* pValue)
{
    const auto word = [pValue] { return *static_cast<const DWORD*>(pValue); };
    switch (nId)
    {
    case enumRangeSliderProp_Value2:
        m_dwValue2 = word();
        return S_OK;
    case enumRangeSliderProp_Font:
        return SetFontProperty(m_hWnd, m_font, pValue, true, m_hrFailure);
    case enumRangeSliderProp_Value4:
        m_dwValue4 = word();
        return S_OK;
    case enumRangeSliderProp_PosPercent:
        m_dwPercent = word();
        return S_OK;
    case enumRangeSliderProp_Data:
    {
        const auto& data = *static_cast<const WaveformData*>(pValue);
        // PaintWaveform reads dwCount pairs without a further check, so a count beyond the array,
        // such as 500 for 480 pairs, is refused here. A null array is accepted with a count of 0
        // and shows an empty waveform.
        if (data.dwCount > data.dwArraySize || (!data.pPairs && data.dwCount > 0))
        {
            return m_hrFailure;
        }
        // This copies the pointer and not the pairs, so the caller's array must stay valid until
        // other data is set or the control is gone.
        m_data = data;
        return S_OK;
    }
    default:
        return CtrlErr_BadArgument;
    }
}

HRESULT CNRangeSlider::OnGetProperty(INT nId, void* pValue)
{
    if (nId == enumRangeSliderProp_Rect)
    {
        return GetRectProperty(m_hWnd, pValue, m_hrFailure);
    }
    return CtrlErr_BadArgument;
}

// Each of the six groups is one long line with its label followed by 28 short lines, all 3 pixels
// apart. A group is therefore 29 * 3 = 87 pixels wide: the labels stand at x = 8, 95, 182 and so
// on from the left edge.
void CNRangeSlider::PaintRuler(HDC dc, const RECT& client)
{
    const int T = client.top;
    int x = client.left + 5;
    for (int i = 0; i < 6; ++i)
    {
        x += 3;
        // "%d:%02d" of the minutes and seconds: 0:00, 0:30, 1:00 ... 2:30.
        const int seconds = (i % 2) * 30;
        // For i = 3 the minutes are 3 / 2 = 1 and the seconds (3 % 2) * 30 = 30, which gives 1:30.
        const WCHAR label[] = {static_cast<WCHAR>(u'0' + i / 2), u':',
                               static_cast<WCHAR>(u'0' + seconds / 10),
                               static_cast<WCHAR>(u'0' + seconds % 10), 0};
        const int n = 4;
        RECT box{x - 10, T, x + 16, T + 17};
        DrawTextW(dc, label, n, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        Line(dc, x, T + kRulerBottom, x, T + 15);
        for (int tick = 0; tick < 28; ++tick)
        {
            x += 3;
            Line(dc, x, T + kRulerBottom, x, T + 22);
        }
    }
}

void CNRangeSlider::PaintWaveform(HDC dc, const RECT& client)
{
    const int top = client.top + kRulerBottom;
    const int bottom = client.bottom - kBarHeight;
    {
        // The inner scope takes the background brush out of the DC before the line pen goes in.
        // The outline comes from the black pen that Paint selected.
        Tools tools(dc, nullptr, CreateSolidBrush(kWaveBack));
        Rectangle(dc, client.left, top, client.right, bottom);
    }
    Tools tools(dc, CreatePen(PS_SOLID, 1, kWaveLine), nullptr);
    // Each pair takes one pixel column, with the upper value drawn up from the middle and the
    // lower one down. In a control 154 pixels high the area runs from 29 to 129 and the middle is
    // 79; the pair {10, 35} then covers 10 pixels above and 35 below.
    const int middle = (top + bottom) / 2;
    for (DWORD i = 0; i < m_data.dwCount; ++i)
    {
        const int x = client.left + 5 + static_cast<int>(i);
        if (x >= client.right)
        {
            break; // the rest lies beyond the control
        }
        Line(dc, x, middle, x, middle - m_data.pPairs[i].nUpper);
        Line(dc, x, middle, x, middle + m_data.pPairs[i].nLower);
    }
}

void CNRangeSlider::PaintPositionBar(HDC dc, const RECT& client)
{
    const int top = client.bottom - kBarHeight;
    const int bottom = client.bottom - kBarBottom;
    Fill(dc, RECT{client.left, top, client.right, bottom}, kBarBack);
    // Multiplying before dividing keeps the precision: at 25 percent of 410 pixels the blue part
    // ends at 10250 / 100 = 102.
    const int end = client.left + static_cast<int>((client.right - client.left) *
                                                   static_cast<LONG>(m_dwPercent) / 100);
    Fill(dc, RECT{client.left, top, end, bottom}, kBlue);
    const int radius = (bottom - top) / 2;
    Tools tools(dc, nullptr, CreateSolidBrush(kWaveBack));
    // The knob is a circle as wide as the bar is high, centred on the end of the blue part: with
    // the end at 100 it spans 95 to 105.
    Ellipse(dc, end - radius, top, end - radius + (bottom - top), bottom);
}

void CNRangeSlider::PaintThumb(HDC dc, const RECT& client, const RECT& thumb, COLORREF color)
{
    const int centre = thumb.left + kThumbWidth / 2;
    {
        // The coloured tools last for the marker line and the triangle only. The body after this
        // scope is drawn with the black pen and brush that Paint selected.
        Tools tools(dc, CreatePen(PS_SOLID, 2, color), CreateSolidBrush(color));
        Line(dc, centre, client.top + kRulerBottom, centre, client.bottom - kBarHeight);
        const POINT triangle[] = {{thumb.left + 8, thumb.bottom - 15},
                                  {thumb.left + 4, thumb.bottom - 10},
                                  {thumb.right - 4, thumb.bottom - 10}};
        Polygon(dc, triangle, 3);
    }
    const POINT body[] = {{thumb.left + 4, thumb.top + 5}, {thumb.left, thumb.bottom - 5},
                          {thumb.left, thumb.bottom},      {thumb.right, thumb.bottom},
                          {thumb.right, thumb.bottom - 5}, {thumb.right - 4, thumb.top + 5}};
    Polygon(dc, body, 6);
}

// Tints the waveform between the centres of the two thumbs. Paint calls this last, so the tint
// lies over the waveform that is already in the bitmap.
void CNRangeSlider::PaintBand(HDC dc, const RECT& client)
{
    const int startCentre = m_rcStart.left + kThumbWidth / 2;
    const int endCentre = m_rcEnd.left + kThumbWidth / 2;
    const int width = endCentre - startCentre;
    const int height = (client.bottom - kBarHeight) - (client.top + kRulerBottom);
    // Without an area there is nothing to blend, and no bitmap should be made with an empty size.
    if (width <= 0 || height <= 0)
    {
        return;
    }
    HDC band = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(band, bitmap);
    Fill(band, RECT{0, 0, width, height}, kBlue);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, kBandAlpha, AC_SRC_ALPHA};
    AlphaBlend(dc, startCentre + 1, client.top + kRulerBottom, width, height, band, 0, 0, width,
               height, blend);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(band, old);
    DeleteObject(bitmap);
    DeleteDC(band);
}

void CNRangeSlider::Paint(HDC target)
{
    RECT client;
    GetClientRect(m_hWnd, &client);
    HDC memory = CreateCompatibleDC(target);
    // Made to match the target and not the memory DC: a new memory DC holds a monochrome bitmap,
    // and one matching it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    Fill(memory, client, GetBkColor(target));
    // A new memory DC does not take over the window's settings, so font, pen, brush and text mode
    // are all set here. The black pen also draws the ruler lines.
    HGDIOBJ oldFont = SelectObject(memory, m_font ? m_font : GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ oldPen = SelectObject(memory, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(BLACK_BRUSH));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, 0);
    // The order matters: the waveform background covers the lower end of the ruler lines, and the
    // thumbs' marker lines must come after the waveform to stay visible.
    PaintRuler(memory, client);
    PaintWaveform(memory, client);
    PaintPositionBar(memory, client);
    PaintThumb(memory, client, m_rcStart, kGreen);
    PaintThumb(memory, client, m_rcEnd, kRed);
    PaintBand(memory, client);
    BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The DC's first objects go back before the bitmap is deleted; the control's font is only
    // deselected, since m_font is still needed.
    SelectObject(memory, oldBrush);
    SelectObject(memory, oldPen);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void CNRangeSlider::OnMouse(UINT message, POINT point)
{
    // The right and bottom edges do not count as inside, so two thumbs that touch share no point.
    auto inside = [&point](const RECT& r)
    { return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom; };
    switch (message)
    {
    case WM_LBUTTONDOWN:
        platform::ui::SetFocus(m_hWnd);
        InvalidateRect(m_hWnd, nullptr, TRUE);
        if (!m_bDragging && (inside(m_rcStart) || inside(m_rcEnd)))
        {
            m_bDragging = true;
            m_nThumb = inside(m_rcStart) ? 0 : 1;
            // The drag is measured from the point of the press, so the thumb does not jump to put
            // its edge under the mouse.
            m_nAnchor = point.x;
            // With the capture, moves and the release still arrive when the mouse leaves the
            // control.
            SetCapture(m_hWnd);
        }
        return;
    case WM_MOUSEMOVE:
    {
        if (!m_bDragging)
        {
            return;
        }
        // The thumb always follows the mouse, also back to where it was
        // pressed: the range committed on release is where the thumb shows.
        const float dx = static_cast<float>(point.x - m_nAnchor);
        if (m_nThumb == 0)
        {
            // With m_fStart = 40, a press at x = 45 and the mouse now at 60, the thumb goes to 40
            // + 15 = 55. It is stopped one thumb width before the end thumb, and the lower limit
            // is applied last so that it wins.
            m_fCurStart = std::max(std::min(m_fStart + dx, m_fCurEnd - kThumbWidth), m_fMin);
            m_rcStart.left = static_cast<LONG>(m_fCurStart);
            m_rcStart.right = m_rcStart.left + kThumbWidth;
        }
        else
        {
            // The same for the end thumb, mirrored: it keeps one thumb width from the start thumb,
            // and the upper limit wins.
            m_fCurEnd = std::min(std::max(m_fEnd + dx, m_fCurStart + kThumbWidth), m_fMax);
            m_rcEnd.left = static_cast<LONG>(m_fCurEnd);
            m_rcEnd.right = m_rcEnd.left + kThumbWidth;
        }
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return;
    }
    case WM_LBUTTONUP:
        if (!m_bDragging)
        {
            return;
        }
        m_bDragging = false;
        ReleaseCapture();
        if (m_nThumb == 0)
        {
            // Commits the whole-pixel position that is shown, which becomes the base of the next
            // drag.
            m_fStart = m_fCurStart = static_cast<float>(m_rcStart.left);
        }
        else
        {
            m_fEnd = m_fCurEnd = static_cast<float>(m_rcEnd.left);
        }
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return;
    default:
        return;
    }
}

LRESULT CNRangeSlider::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        // The macros keep the sign, which is needed because captured mouse positions left of or
        // above the control are negative.
        OnMouse(message, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting covers everything
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_hWnd, &paint);
        Paint(dc);
        EndPaint(m_hWnd, &paint);
        // Comes after the copy to the window, which would otherwise paint over the greying.
        if (m_bCovered)
        {
            GreyOutWindow(m_hWnd);
        }
        return 0;
    }
    default:
        return CWindowedControl::WindowProc(message, wParam, lParam);
    }
}
