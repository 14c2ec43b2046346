#pragma once

// A plain child window that keeps one owner-drawn control inside a margin
// of its own colour, passes the focus on to it, and receives its events.
// It owns the hosted control: the control is released when the holder's
// window goes or the holder is told to let go of it.

#include "app/ui/ownerdrawn/IControl.h"
#include "platform/ui/window_object.h"

class CCtrlHolder : public platform::ui::WindowObject, public ICtrlEventSink
{
public:
    ~CCtrlHolder() override;

    void OnCtrlEvent(DWORD dwSource, DWORD dwCode, void* pData) final;

    IControl* Hosted() const { return m_pHosted; }
    RECT InnerRect() const;

protected:
    CCtrlHolder() = default;

    // The hosted control's events; the holder itself drops them.
    virtual void OnHostedEvent(DWORD dwSource, DWORD dwCode, void* pData);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void SetMargins(const RECT& margins);
    void SetMarginColor(COLORREF color);
    void LayOut();
    void ReleaseHosted();

    IControl* m_pHosted = nullptr;
    RECT m_rcMargins{};
    COLORREF m_clrMargin = 0xFFFFFF;
};
