/*
 * Supplies the shared behaviour of windowless controls: hover tracking, layered painting and a
 * queue of owned events. Mouse messages go through TrackHover, which records a change that the
 * next Paint consumes. Paint then restores the background, applies the hover mask and focus
 * indicator, and lets the virtual DrawContent draw on top. Events wait in the queue until
 * FlushEvents hands them to the sink, and those still waiting at destruction are released
 * undelivered.
 */
#include "app/ui/windowless/VirtualCtrl.h"

#include "app/ui/ownerdrawn/DCSaver.h"
#include "platform/ui/dc.h"
#include "platform/ui/gdi_objects.h"

#include <algorithm>

using namespace platform::ui;

namespace
{
// One instance serves every control through GetDataDisp, so a caller must not delete what it gets.
CVCtrlDataDisp g_dataDisp;
constexpr DWORD kMaskCopy = 0xAACC0020; // mask 1: the source, 0: the target kept
} // namespace

IVirtualCtrl::~IVirtualCtrl() = default;

// The object has to come from new, and the pointer is dead after this call.
void IVirtualCtrl::Release()
{
    delete this;
}

IVirtualCtrlDataDisp* IVirtualCtrl::GetDataDisp()
{
    return nullptr;
}

// The fields belong to the interface class, so they are assigned in the body; a derived
// constructor cannot name them in its initialiser list.
CVirtualCtrl::CVirtualCtrl(const RECT& rect, DWORD dwLayout)
{
    m_rect = rect;
    m_dwLayout = dwLayout;
}

CVirtualCtrl::CVirtualCtrl(const RECT& rect, DWORD dwLayout, BOOL bSharedImages)
    : CVirtualCtrl(rect, dwLayout)
{
    m_bSharedImages = bSharedImages;
}

CVirtualCtrl::~CVirtualCtrl()
{
    for (IVirtualCtrlEvent* event : m_queue)
    {
        if (event)
        {
            event->Release();
        }
    }
    m_queue.clear();
    DeleteHoverMask();
    // The scope provider is owned, whereas m_pSink is only borrowed and has to be left alone.
    if (m_pScopeProvider)
    {
        m_pScopeProvider->Release();
    }
}

// A base control has no kind: it answers FALSE and leaves the caller's variable untouched.
BOOL CVirtualCtrl::GetKind(int*)
{
    return FALSE;
}

IVirtualCtrlDataDisp* CVirtualCtrl::GetDataDisp()
{
    return &g_dataDisp;
}

// Makes room for the hover frame: with insets of 2, a rectangle (10, 10, 110, 30) shrinks to (12,
// 12, 108, 28) while hovered with the effect on.
RECT CVirtualCtrl::ContentRect() const
{
    if (m_bHover && m_bHoverEffect)
    {
        return RECT{m_rect.left + m_rcInset.left, m_rect.top + m_rcInset.top,
                    m_rect.right - m_rcInset.right, m_rect.bottom - m_rcInset.bottom};
    }
    return m_rect;
}

void CVirtualCtrl::Paint(const PaintContext* pContext)
{
    if (!pContext)
    {
        return;
    }
    HDC target = pContext->target;
    // The flag is read and cleared together, so one enter or leave is treated as a change by a
    // single Paint.
    const BOOL changed = m_bHoverChanged;
    m_bHoverChanged = FALSE;
    if (m_bRestoreBackground && pContext->background)
    {
        BitBlt(target, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
               m_rect.bottom - m_rect.top, pContext->background, m_rect.left, m_rect.top, SRCCOPY);
    }
    if (changed)
    {
        if (m_bHover)
        {
            if (m_bHoverEffect)
            {
                BuildHoverMask(target);
                ApplyHoverMask(target, pContext->background);
            }
            DrawFocus(target, TRUE);
        }
        else if (m_bHoverEffect)
        {
            // Leaving uses the mask one last time and then frees it, so the next hover builds a
            // new one for the rectangle of that moment.
            ApplyHoverMask(target, pContext->background);
            DeleteHoverMask();
        }
    }
    else if (m_bHover)
    {
        if (m_bHoverEffect)
        {
            ApplyHoverMask(target, pContext->background);
        }
        DrawFocus(target, TRUE);
    }
    {
        // DrawContent may leave colours and modes changed, as the text control does, so it runs
        // inside the saver's scope.
        CDCSaver saver(target);
        DrawContent(target);
    }
    // The region is a new GDI object that passes to the caller, who has to delete it.
    if (pContext->pRegion)
    {
        *pContext->pRegion = CreateRectRgnIndirect(&m_rect);
    }
}

// A move while already hovered returns false and leaves *pResult alone, so moving about inside the
// control causes no repaint. A leave is reported even if no hover was recorded.
bool CVirtualCtrl::TrackHover(UINT message, DWORD* pResult)
{
    if (message == WM_MOUSEMOVE && !m_bHover)
    {
        m_bHoverChanged = m_bHover = TRUE;
        *pResult = OnHoverChanged(TRUE);
        return true;
    }
    if (message == WM_MOUSELEAVE)
    {
        m_bHover = FALSE;
        m_bHoverChanged = TRUE;
        *pResult = OnHoverChanged(FALSE);
        return true;
    }
    return false;
}

DWORD CVirtualCtrl::OnMouseMessage(UINT message, WPARAM, const POINT*)
{
    DWORD result = 0;
    TrackHover(message, &result);
    return result;
}

void CVirtualCtrl::FlushEvents()
{
    while (!m_queue.empty())
    {
        IVirtualCtrlEvent* event = m_queue.front();
        // The event leaves the queue before the sink sees it, so a sink that queues or flushes
        // again cannot meet it twice. Events queued during delivery go out in the same loop.
        m_queue.pop_front();
        if (event)
        {
            if (m_pSink)
            {
                m_pSink->OnEvent(event);
            }
            event->Release();
        }
    }
}

void CVirtualCtrl::GetRegion(HRGN region, HDC)
{
    SetRectRgn(region, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom);
}

void CVirtualCtrl::DrawContent(HDC dc)
{
    const RECT content = ContentRect();
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &content, white);
    DeleteObject(white);
}

DWORD CVirtualCtrl::OnHoverChanged(BOOL)
{
    return 0;
}

void CVirtualCtrl::DrawFocus(HDC dc, BOOL bOn)
{
    if (m_dwFocusStyle == kVFocusDotted)
    {
        // DrawFocusRect inverts pixels, so switching off a rectangle that was never drawn would
        // make one appear.
        if (!m_bFocusDrawn && !bOn)
        {
            return;
        }
        m_bFocusDrawn = bOn;
        DrawFocusRect(dc, &m_rect);
    }
    else if (m_dwFocusStyle == kVFocusRounded && bOn)
    {
        HPEN pen = CreatePen(PS_SOLID, 1, m_clrFrame);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        // The null brush leaves the inside of the rounded frame unpainted.
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        RoundRect(dc, m_rect.left, m_rect.top, m_rect.right, m_rect.bottom,
                  std::max(m_rcInset.left, m_rcInset.right),
                  std::max(m_rcInset.top, m_rcInset.bottom));
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
}

void CVirtualCtrl::DrawHoverShape(HDC dc)
{
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;
    // Leaves only the frame open to the fill: for 100 by 20 with insets of 2, (2, 2, 98, 18) is
    // clipped out. Coordinates start at 0 because the target is a bitmap of the control's size.
    ExcludeClipRect(dc, m_rcInset.left, m_rcInset.top, width - m_rcInset.right,
                    height - m_rcInset.bottom);
    const RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(GetTextColor(dc));
    FillRect(dc, &all, brush);
    DeleteObject(brush);
}

void CVirtualCtrl::BuildHoverMask(HDC target)
{
    if (m_hHoverMask)
    {
        return;
    }
    const int width = m_rect.right - m_rect.left;
    const int height = m_rect.bottom - m_rect.top;
    HDC colourDC = CreateCompatibleDC(target);
    HBITMAP colour = CreateCompatibleBitmap(target, width, height);
    HGDIOBJ oldColour = SelectObject(colourDC, colour);
    // These two colours steer the mask: DrawHoverShape fills with the text colour, and the copy to
    // one bit per pixel turns the background colour into 1 and other colours into 0.
    SetBkColor(colourDC, 0);
    SetTextColor(colourDC, 0xFFFFFF);
    {
        CDCSaver saver(colourDC);
        DrawHoverShape(colourDC);
    }
    // The background colour (black) becomes 1, the shape 0.
    HDC maskDC = CreateCompatibleDC(target);
    m_hHoverMask = CreateBitmap(width, height, 1, 1, nullptr);
    HGDIOBJ oldMask = SelectObject(maskDC, m_hHoverMask);
    BitBlt(maskDC, 0, 0, width, height, colourDC, 0, 0, SRCCOPY);
    // The mask must be out of the DC before MaskBlt can use it.
    SelectObject(maskDC, oldMask);
    DeleteDC(maskDC);
    SelectObject(colourDC, oldColour);
    DeleteObject(colour);
    DeleteDC(colourDC);
}

// Inside the frame the mask is 1 and the background is copied; on the frame it is 0 and the target
// stays. Without a mask or background nothing happens.
void CVirtualCtrl::ApplyHoverMask(HDC target, HDC background)
{
    if (!m_hHoverMask || !background)
    {
        return;
    }
    MaskBlt(target, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
            background, m_rect.left, m_rect.top, m_hHoverMask, 0, 0, kMaskCopy);
}

void CVirtualCtrl::DeleteHoverMask()
{
    if (m_hHoverMask)
    {
        DeleteObject(m_hHoverMask);
        m_hHoverMask = nullptr;
    }
}

// Takes ownership of the event. Null is ignored, yet the answer is still TRUE.
BOOL CVirtualCtrl::QueueEvent(IVirtualCtrlEvent* pEvent)
{
    if (pEvent)
    {
        m_queue.push_back(pEvent);
    }
    return TRUE;
}
