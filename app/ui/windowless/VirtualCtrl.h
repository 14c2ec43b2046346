#pragma once

// Windowless controls: small drawable objects without a window of their
// own, painted into a device context the host owns, fed with the host's
// mouse messages, and able to queue events that the host has delivered
// when the mouse results ask for it. Every object here has exactly one
// owner, which ends it with Release; there is no reference count.

#include "app/ui/windowless/Properties.h"
#include "platform/msg/messages.h"
#include "platform/ui/theme.h"

#include <deque>

class IVirtualCtrl;
class IScopeProvider;

// Mouse results, combined with OR by containers.
constexpr DWORD kVMouseConsumed = 0x1;
constexpr DWORD kVMouseRepaint = 0x2;    // repaint set 1
constexpr DWORD kVMouseRepaintAlt = 0x4; // repaint set 0x101
constexpr DWORD kVMouseEventsQueued = 0x8;

// Paint modes that select a container's repaint sets; others paint all.
constexpr DWORD kVPaintSet = 1;
constexpr DWORD kVPaintSetAlt = 0x101;

// The kinds.
constexpr int kVKindText = 1;
constexpr int kVKindImage = 2;
constexpr int kVKindCheckBox = 3;

// Focus indicator styles.
constexpr DWORD kVFocusNone = 0;
constexpr DWORD kVFocusDotted = 1;
constexpr DWORD kVFocusRounded = 2;

struct PaintContext
{
    HDC target;
    HDC background; // the host's background at the same coordinates, or null
    DWORD dwMode;
    HRGN* pRegion; // holds no region yet and receives the painted one, or null
};

class IVirtualCtrlEvent
{
public:
    virtual ~IVirtualCtrlEvent() = default;
    virtual void Release() = 0;
    virtual IVirtualCtrl* GetSource() = 0;
    virtual DWORD GetCode() = 0;
    virtual IPropertiesQuery* GetProperties() = 0;
    virtual IScopes* GetScopes() = 0;
};

class IVirtualCtrlEventSink
{
public:
    // The sink does not take the event.
    virtual void OnEvent(IVirtualCtrlEvent* pEvent) = 0;

protected:
    ~IVirtualCtrlEventSink() = default;
};

class IScopeProvider
{
public:
    virtual ~IScopeProvider() = default;
    virtual void Release() = 0;
    virtual void FillScopes(IScopes* pScopes) = 0;
};

class IVirtualCtrlDataDisp
{
public:
    virtual void DisplayData(DWORD dwFirst, DWORD dwSecond) = 0;

protected:
    ~IVirtualCtrlDataDisp() = default;
};

class CVCtrlDataDisp : public IVirtualCtrlDataDisp
{
public:
    void DisplayData(DWORD, DWORD) override {}
};

// The common contract and the data every windowless control carries.
class IVirtualCtrl
{
public:
    virtual ~IVirtualCtrl();
    virtual void Release();
    virtual BOOL GetKind(int* pKind) = 0;
    virtual IVirtualCtrlDataDisp* GetDataDisp();
    virtual void Paint(const PaintContext* pContext) = 0;
    virtual DWORD OnMouseMessage(UINT message, WPARAM wParam, const POINT* pPoint) = 0;
    virtual void FlushEvents() = 0;
    // Changes the region (which exists) to what the control paints.
    virtual void GetRegion(HRGN region, HDC dc) = 0;

    RECT m_rect{};
    DWORD m_dwLayout = 0;
    RECT m_rcInset{};
    COLORREF m_clrFrame = 0xFFFFFF;
    BOOL m_bHoverEffect = FALSE;
    DWORD m_dwFocusStyle = kVFocusNone;
    BOOL m_bSharedImages = TRUE;
    platform::ui::HTHEME m_hTheme = nullptr;
    IVirtualCtrlEventSink* m_pSink = nullptr;
    IScopeProvider* m_pScopeProvider = nullptr; // owned
    IVirtualCtrlDataDisp* m_pDataDisp = nullptr;

protected:
    IVirtualCtrl() = default;
};

class CVirtualCtrlEvent : public IVirtualCtrlEvent
{
public:
    explicit CVirtualCtrlEvent(IVirtualCtrl* pSource) : m_pSource(pSource) {}
    void Release() override { delete this; }
    IVirtualCtrl* GetSource() override { return m_pSource; }
    DWORD GetCode() override { return m_dwCode; }
    IPropertiesQuery* GetProperties() override { return &m_properties; }
    IScopes* GetScopes() override { return &m_scopes; }

private:
    IVirtualCtrl* m_pSource;
    DWORD m_dwCode = 0;
    CProperties m_properties;
    CScopes m_scopes;
};

// The base of the kinds: hover, the hover mask and focus indicator that
// the options select, background restoring, and the event queue. The
// hover mask is built once per hover and reused while the mouse stays.
class CVirtualCtrl : public IVirtualCtrl
{
public:
    CVirtualCtrl(const RECT& rect, DWORD dwLayout);
    CVirtualCtrl(const RECT& rect, DWORD dwLayout, BOOL bSharedImages);
    ~CVirtualCtrl() override;

    BOOL GetKind(int* pKind) override;
    IVirtualCtrlDataDisp* GetDataDisp() override;
    void Paint(const PaintContext* pContext) override;
    DWORD OnMouseMessage(UINT message, WPARAM wParam, const POINT* pPoint) override;
    void FlushEvents() override;
    void GetRegion(HRGN region, HDC dc) override;

    virtual void DrawContent(HDC dc);
    virtual DWORD OnHoverChanged(BOOL bHover);
    virtual void DrawFocus(HDC dc, BOOL bOn);
    virtual void DrawHoverShape(HDC dc);

    BOOL QueueEvent(IVirtualCtrlEvent* pEvent);
    BOOL IsHovered() const { return m_bHover; }
    BOOL HoverChanged() const { return m_bHoverChanged; }
    std::size_t QueuedEvents() const { return m_queue.size(); }

protected:
    RECT ContentRect() const;
    // The base's hover bookkeeping of a mouse message; true when it changed
    // the hover and *pResult holds what OnHoverChanged answered.
    bool TrackHover(UINT message, DWORD* pResult);

    BOOL m_bHover = FALSE;
    BOOL m_bHoverChanged = FALSE;
    BOOL m_bRestoreBackground = FALSE;
    HBITMAP m_hHoverMask = nullptr;
    BOOL m_bFocusDrawn = FALSE;

private:
    void BuildHoverMask(HDC target);
    void ApplyHoverMask(HDC target, HDC background);
    void DeleteHoverMask();

    std::deque<IVirtualCtrlEvent*> m_queue;
};
