#pragma once

// Visual styles: the two looks of the standard controls, the themed one
// (the default) and the classic one, and the theme functions the suite's
// own controls draw their parts with. A theme handle stands for one class
// of parts ("BUTTON", "LISTVIEW", "HEADER", "TREEVIEW", "PROGRESS",
// "COMBOBOX"); the part and state numbers are the platform's. Both looks
// are ours: the themed one is flat with light blue selections, the classic
// one has raised and sunken 3D edges and selections in the highlight
// colour.
//
// Every part a control or a caller draws, in either look, can be written
// to a journal, so that a test can tell which part in which state was
// drawn where without reading pixels.

#include "platform/base/export.h"
#include "platform/ui/gdi_types.h"

#include <string>
#include <vector>

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
struct HTHEME__;
using HTHEME = HTHEME__*;

BOOL IsAppThemed();
BOOL IsThemeActive();
// The user's choice of look; a change sends WM_THEMECHANGED to every
// window of the process and repaints them.
void SetAppThemed(BOOL themed);

constexpr DWORD OTD_FORCE_RECT_SIZING = 0x1;
constexpr DWORD OTD_NONCLIENT = 0x2;
// The first class of a ";"-separated list that the themes know; null while
// the classic look is on or for a list of unknown classes.
HTHEME OpenThemeData(HWND hwnd, LPCWSTR classList);
HTHEME OpenThemeDataEx(HWND hwnd, LPCWSTR classList, DWORD flags);
HRESULT CloseThemeData(HTHEME theme);
HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect,
                            const RECT* clip);
constexpr int TS_MIN = 0;
constexpr int TS_TRUE = 1;
constexpr int TS_DRAW = 2;
HRESULT GetThemePartSize(HTHEME theme, HDC dc, int part, int state, const RECT* rect, int sizeKind,
                         SIZE* size);
BOOL IsThemePartDefined(HTHEME theme, int part, int state);

// "BUTTON"
constexpr int BP_PUSHBUTTON = 1;
constexpr int BP_RADIOBUTTON = 2;
constexpr int BP_CHECKBOX = 3;
constexpr int PBS_NORMAL = 1;
constexpr int PBS_HOT = 2;
constexpr int PBS_PRESSED = 3;
constexpr int PBS_DISABLED = 4;
constexpr int PBS_DEFAULTED = 5;
constexpr int RBS_UNCHECKEDNORMAL = 1;
constexpr int RBS_CHECKEDNORMAL = 5;
constexpr int CBS_UNCHECKEDNORMAL = 1;
constexpr int CBS_UNCHECKEDHOT = 2;
constexpr int CBS_UNCHECKEDPRESSED = 3;
constexpr int CBS_UNCHECKEDDISABLED = 4;
constexpr int CBS_CHECKEDNORMAL = 5;
constexpr int CBS_CHECKEDHOT = 6;
constexpr int CBS_CHECKEDPRESSED = 7;
constexpr int CBS_CHECKEDDISABLED = 8;
constexpr int CBS_MIXEDNORMAL = 9;
constexpr int CBS_MIXEDHOT = 10;
constexpr int CBS_MIXEDPRESSED = 11;
constexpr int CBS_MIXEDDISABLED = 12;
// "LISTVIEW"
constexpr int LVP_LISTITEM = 1;
constexpr int LISS_NORMAL = 1;
constexpr int LISS_HOT = 2;
constexpr int LISS_SELECTED = 3;
constexpr int LISS_DISABLED = 4;
constexpr int LISS_SELECTEDNOTFOCUS = 5;
constexpr int LISS_HOTSELECTED = 6;
// "HEADER"
constexpr int HP_HEADERITEM = 1;
constexpr int HIS_NORMAL = 1;
constexpr int HIS_HOT = 2;
constexpr int HIS_PRESSED = 3;
// "TREEVIEW"
constexpr int TVP_TREEITEM = 1;
constexpr int TVP_GLYPH = 2;
constexpr int TREIS_NORMAL = 1;
constexpr int TREIS_HOT = 2;
constexpr int TREIS_SELECTED = 3;
constexpr int TREIS_DISABLED = 4;
constexpr int TREIS_SELECTEDNOTFOCUS = 5;
constexpr int TREIS_HOTSELECTED = 6;
constexpr int GLPS_CLOSED = 1;
constexpr int GLPS_OPENED = 2;
// "PROGRESS": the bar's track and its filled part, both of state 0 (the
// chunk is drawn over the part of the track that is done).
constexpr int PP_BAR = 1;
constexpr int PP_CHUNK = 3;
// "COMBOBOX": the drop-down button with its arrow.
constexpr int CP_DROPDOWNBUTTON = 1;
constexpr int CBXS_NORMAL = 1;
constexpr int CBXS_HOT = 2;
constexpr int CBXS_PRESSED = 3;
constexpr int CBXS_DISABLED = 4;

// One part drawn: its theme class, part, state, rectangle (logical
// coordinates of the device context), the look, and the window of the
// device context (null for a memory context).
struct ThemePartDrawn
{
    std::u16string themeClass;
    int part = 0;
    int state = 0;
    RECT rect{};
    bool themed = false;
    HWND window = nullptr;
};
// Starts a new journal of the parts drawn on this thread; the stop hands
// it over and ends it.
void StartThemeJournal();
std::vector<ThemePartDrawn> StopThemeJournal();
} // namespace platform::ui
CORVANA_PLATFORM_API_END
