/*
 * Declares the progress bar control with its creation parameters, property ids and value
 * structures. A caller passes a property id together with the value type that belongs to it.
 */
#pragma once

// The progress bar (factory type 10): plain, smooth (kind 1) or marquee
// (kind 2).

#include "app/ui/controls/CWindowedControl.h"

struct ProgressBarCreateParams
{
    DWORD dwKind;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwCtrlId;
};

struct ProgressRangeValue
{
    INT nLow;
    INT nHigh;
};
struct ProgressMarqueeValue
{
    DWORD dwOn;
    DWORD dwIntervalMs;
};

// StyleKind, Range and Pos can be set and read; the other ids can only be set.
enum enumProgressBarProp
{
    // Takes one of the kind constants below; any other number means plain.
    enumProgressBarProp_StyleKind = 1,
    enumProgressBarProp_Range = 2,
    enumProgressBarProp_Pos = 3,
    enumProgressBarProp_Step = 4,
    enumProgressBarProp_DeltaPos = 5,
    enumProgressBarProp_Marquee = 6,
    enumProgressBarProp_StepIt = 7,
    enumProgressBarProp_BkColor = 8,
};

constexpr HRESULT CtrlErr_ProgressBar = 0xB2BC;
constexpr DWORD kProgressSmooth = 1;
constexpr DWORD kProgressMarquee = 2;

class CNProgressBar : public CWindowedControl
{
public:
    explicit CNProgressBar(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    // The last kind set, kept so that marquee calls can be refused for other kinds.
    DWORD m_dwKind = 0;
};
