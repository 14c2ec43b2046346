#pragma once

// The process-wide values every window and control reads: the hot-key ids
// of tab switching, two frame metrics, the choice of interface face, the
// ready-made font pairs and the layout values of the fixed-size windows.
// InitUIMetrics computes them once, at the start of the program before any
// window exists (the fonts after the system generation and the interface
// face they depend on); they are read-only afterwards.
// Also the three painting helpers of the popup window base and the controls.

#include "platform/ui/gdi_types.h"

extern ATOM HOTKEY_CTRL_TAB;
extern ATOM HOTKEY_CTRL_SHIFT_TAB;
extern int g_nFrameCx;
extern int g_nCaptionCy;
extern int g_nFontIndex; // 0 "Segoe UI", 1 "Tahoma"
extern BYTE g_bWinXP;

// Each pair: element 0 "Segoe UI", element 1 "Tahoma"; take g_nFontIndex.
extern LOGFONTW g_lfRegular9[2];
extern LOGFONTW g_lfRegular10[2];
extern LOGFONTW g_lfBold10[2];
extern LOGFONTW g_lfRegular12[2];
extern LOGFONTW g_lfBold12[2];
extern LOGFONTW g_lfRegular13[2];
extern LOGFONTW g_lfBold13[2];
extern LOGFONTW g_lfRegular16[2];
extern LOGFONTW g_lfBold16[2];
extern LOGFONTW g_lfRegular18[2];
extern LOGFONTW g_lfBold18[2];

// Computes every value above (again on a later call).
void InitUIMetrics();

bool IsUIFontInstalled();
// Whether the screen has a font family of the face and character set asked for.
bool IsFontFaceInstalled(const LOGFONTW& font);
// The pixel height of a point size on the screen (one less without "Segoe UI").
int FontPointsToHeight(int points);

// The client size of a fixed-size window of an outer size:
// W = X - 2 * g_nFrameCx, H = Y - g_nCaptionCy - g_nFrameCx.
SIZE FixedWindowClientSize(int outerWidth, int outerHeight);

// The control rectangles that fixed-size feature windows derive from their
// client size (x, y, width, height as left, top, right, bottom is not:
// right and bottom hold the width and height).
enum class DerivedLayout
{
    BRProcessProgress,
    SyncProgress,
    CheckForDeviceUpdateText,
    CheckForDeviceUpdateProgress,
    CheckForDeviceUpdatePanel,
    DataRefreshPanel,
    DataRefreshText,
    DeviceDisconnectedStatic,
    DeviceSwitchingProgress,
    SyncHistoryEdit,
    SyncHistoryButton,
};
struct LayoutBox
{
    int x;
    int y;
    int width;
    int height;

    bool operator==(const LayoutBox&) const = default;
};
LayoutBox GetDerivedLayout(DerivedLayout which);

// A rectangle with a one-pixel frame in `frame` and an inside in `fill`.
bool DrawFilledRect(HDC dc, int left, int top, int right, int bottom, COLORREF fill,
                    COLORREF frame);
// The grey of a colour at a brightness percentage (luma weights 299, 587, 114).
COLORREF GrayOfColor(COLORREF color, int percent);
// Copies a rectangle of the device context into a 32-bit bitmap and back.
bool RoundTripThroughDib(const RECT* rect, HDC dc);
