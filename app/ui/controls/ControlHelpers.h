#pragma once

// What every control shares: its notification map and the dispatch of
// WM_COMMAND notifications to bound events, the default control font, the
// grey painting of a covered control, and the property kinds that mean the
// same in every class (rectangle, position, size, font, text).

#include "app/ui/controls/CBaseControl.h"

#include <map>

using NotifyMap = std::map<DWORD, DWORD>;

// For WM_COMMAND: sends WM_TSY_CONTROL_EVENT (bound event id, lParam) to
// the target for the first key equal to the notification code (compared as
// 16-bit values); 0 when the target's answer was nonzero, else 1. Other
// messages give 1.
DWORD FireCtrlEvent(UINT message, WPARAM wParam, LPARAM lParam, HWND hTarget, const NotifyMap& map);

// A WM_COMMAND that reached a host of other controls (a panel, a tab
// control, a child dialog): the hosted control that sent it handles it; a
// child made straight into the host by its window is not on the host's
// list, so its command goes on up to the window whose control it is.
LRESULT RouteChildCommand(HWND hHost, CBaseControl* pHostedSender, WPARAM wParam, LPARAM lParam);

// The hosted control whose window sent a WM_COMMAND, or null.
template <typename Hosted>
CBaseControl* FindCommandSender(const Hosted& hosted, LPARAM lParam)
{
    for (const auto& control : hosted)
    {
        if (control->GetSafeHwnd() == reinterpret_cast<HWND>(lParam))
        {
            return &*control;
        }
    }
    return nullptr;
}

// The interface face's record, "Segoe UI" or else "Tahoma", at 12 points;
// null when neither face is installed. Fonts are enumerated once.
const LOGFONTW* GetDefaultCtrlFont();
// Sets the candidates' height; part of the toolkit's start-up.
void InitDefaultCtrlFonts();
// Gives a new control the default font, when there is one, through its
// font property. A font that cannot be made leaves the control in the
// system's font: its creation does not fail for it.
void ApplyDefaultCtrlFont(CBaseControl& control, INT nFontProperty);

// Repaints the control's client area in grey (GrayOfColor at 100 percent).
BOOL GreyOutWindow(HWND hWnd);

[[nodiscard]] bool SetCtrlFont(const LOGFONTW* pFont, HFONT& font);
void SendSetFont(HFONT font, HWND hWnd);
HFONT GetCtrlFontObject(HWND hWnd);
void RedrawAll(HWND hWnd);

// The common property kinds; each answers 0 or the class's failure code.
// Rectangles are x, y, width, height in the parent's client coordinates.
[[nodiscard]] HRESULT SetRectProperty(HWND hWnd, const void* pValue, HRESULT failure);
[[nodiscard]] HRESULT SetPosProperty(HWND hWnd, const void* pValue, HRESULT failure);
[[nodiscard]] HRESULT SetSizeProperty(HWND hWnd, const void* pValue, HRESULT failure);
[[nodiscard]] HRESULT GetRectProperty(HWND hWnd, void* pValue, HRESULT failure);
[[nodiscard]] HRESULT SetFontProperty(HWND hWnd, HFONT& font, const void* pValue, bool redrawParent,
                                      HRESULT failure);
[[nodiscard]] HRESULT GetFontProperty(HWND hWnd, void* pValue, HRESULT failure);
[[nodiscard]] HRESULT SetTextProperty(HWND hWnd, const void* pValue, HRESULT failure);
[[nodiscard]] HRESULT GetTextProperty(HWND hWnd, void* pValue, HRESULT failure);
[[nodiscard]] HRESULT GetTextLengthProperty(HWND hWnd, void* pValue);
