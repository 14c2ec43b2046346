/*
 * Declares the records that callers pass as untyped pointers to create the scroll bar and to set
 * its range or position, and the control that casts them back according to the property id.
 */
#pragma once

// The scroll bar (factory types 11 and 12, reporting 12): a thin wrapper
// of the platform's scroll-bar control.

#include "app/ui/controls/CWindowedControl.h"

struct ScrollBarCreateParams
{
    DWORD dwStyle;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwCtrlId;
};

struct ScrollRangeValue
{
    INT nMin;
    INT nMax;
    DWORD bRedraw; // set only
};
// Used for setting only: reading the position writes a single INT, not this record.
struct ScrollPosValue
{
    INT nPos;
    DWORD bRedraw;
};

enum enumScrollBarProp
{
    enumScrollBarProp_ScrollInfo = 1,
    enumScrollBarProp_Range = 2,
    enumScrollBarProp_Pos = 3,
};

constexpr HRESULT CtrlErr_ScrollBar = 0xB384;

class CNScrollBar : public CWindowedControl
{
public:
    explicit CNScrollBar(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;
};
