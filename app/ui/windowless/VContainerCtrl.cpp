/*
 * A control without a window of its own that holds child controls and passes layout, theme,
 * painting, mouse messages and events between them and its owner. Children are stored by a running
 * id, and a second map leads from the caller's key to that id. A mouse message records which
 * children want repainting or have queued events; Paint in one of the set modes and FlushEvents
 * then use up those records. They have to run before the next mouse message, which starts the
 * records afresh. Events from children come back through OnEvent and go on to the container's own
 * sink.
 */
#include "app/ui/windowless/VContainerCtrl.h"

#include "platform/ui/gdi_objects.h"

#include <new>

using namespace platform::ui;

void CVContainerScopeProvider::FillScopes(IScopes* pScopes)
{
    if (pScopes)
    {
        pScopes->Add(kScopeKey, m_nKey);
    }
}

CVContainerCtrl::CVContainerCtrl(const RECT& rect) : CVirtualCtrl(rect, 0) {}

CVContainerCtrl::~CVContainerCtrl()
{
    m_mapKeyToId.clear();
    for (auto& [id, child] : m_mapChildren)
    {
        if (child)
        {
            // AddChild stores the pointer without taking a reference, so the caller's reference
            // passes to the container and is given up here.
            child->Release();
        }
    }
    m_mapChildren.clear();
}

BOOL CVContainerCtrl::AddChild(INT nKey, IVirtualCtrl* pChild)
{
    if (!pChild)
    {
        return FALSE;
    }
    // -1 means "no child" in the hover state and in the answer of ForEachChild, so it must not
    // become an id.
    if (m_nNextId == -1)
    {
        m_nNextId = 0;
    }
    const INT id = m_nNextId++;
    // A key used twice keeps leading to its first child; the later one is still laid out, painted
    // and hit by its id.
    m_mapKeyToId.try_emplace(nKey, id);
    m_mapChildren[id] = pChild;
    pChild->m_hTheme = m_hTheme;
    pChild->m_pScopeProvider = new (std::nothrow) CVContainerScopeProvider(nKey);
    pChild->m_pSink = this;
    LayoutChild(pChild);
    return TRUE;
}

int CVContainerCtrl::LayoutChild(IVirtualCtrl* pChild)
{
    if (!pChild)
    {
        return 0;
    }
    const LONG width = m_rect.right - m_rect.left;
    const LONG height = m_rect.bottom - m_rect.top;
    RECT& r = pChild->m_rect;
    // Both sizes are read before any side changes, because the cases below move the sides one
    // after the other.
    const LONG childWidth = r.right - r.left;
    const LONG childHeight = r.bottom - r.top;
    // The low four bits choose the horizontal rule and the next four the vertical one; other
    // values keep the child's own position. In a width of 200, a child of 50 lies at 150 to 200 on
    // the right and at 75 to 125 when centred.
    switch (pChild->m_dwLayout & 0xF)
    {
    case kLayoutLeft:
        r.left = 0, r.right = childWidth;
        break;
    case kLayoutRight:
        r.right = width, r.left = width - childWidth;
        break;
    case kLayoutHCentre:
        r.left = (width - childWidth) / 2, r.right = r.left + childWidth;
        break;
    case kLayoutHFill:
        r.left = 0, r.right = width;
        break;
    default:
        break;
    }
    switch (pChild->m_dwLayout & 0xF0)
    {
    case kLayoutTop:
        r.top = 0, r.bottom = childHeight;
        break;
    case kLayoutBottom:
        r.bottom = height, r.top = height - childHeight;
        break;
    case kLayoutVCentre:
        r.top = (height - childHeight) / 2, r.bottom = r.top + childHeight;
        break;
    case kLayoutVFill:
        r.top = 0, r.bottom = height;
        break;
    default:
        break;
    }
    return 0;
}

void CVContainerCtrl::LayoutChildren()
{
    ForEachChild(nullptr, this,
                 [](IVirtualCtrl* child, void* context) -> DWORD
                 {
                     static_cast<CVContainerCtrl*>(context)->LayoutChild(child);
                     return 0;
                 });
}

// Calls back for the listed ids, or for all children in id order when the list is null. The kStop
// bit ends the walk and returns that child's id; -1 means nobody stopped it. The kRemove bit only
// drops the child from the map, so releasing it is up to the callback.
INT CVContainerCtrl::ForEachChild(const std::set<INT>* pIds, void* pContext, ChildCallback callback)
{
    if (!callback)
    {
        return -1;
    }
    auto visit = [&](std::map<INT, IVirtualCtrl*>::iterator it, bool& stop)
    {
        const DWORD bits = callback(it->second, pContext);
        stop = (bits & kStop) != 0;
        return (bits & kRemove) ? m_mapChildren.erase(it) : std::next(it);
    };
    if (!pIds)
    {
        for (auto it = m_mapChildren.begin(); it != m_mapChildren.end();)
        {
            // Read before the visit, since a removal there makes the iterator invalid.
            const INT id = it->first;
            bool stop = false;
            it = visit(it, stop);
            if (stop)
            {
                return id;
            }
        }
        return -1;
    }
    for (INT id : *pIds)
    {
        auto it = m_mapChildren.find(id);
        if (it == m_mapChildren.end())
        {
            // An id may outlast its child, for example after a removal, and is passed over.
            continue;
        }
        bool stop = false;
        visit(it, stop);
        if (stop)
        {
            return id;
        }
    }
    return -1;
}

IVirtualCtrl* CVContainerCtrl::FindChild(INT nId)
{
    auto found = m_mapChildren.find(nId);
    return found == m_mapChildren.end() ? nullptr : found->second;
}

IVirtualCtrl* CVContainerCtrl::ChildFromKey(INT nKey)
{
    auto found = m_mapKeyToId.find(nKey);
    return found == m_mapKeyToId.end() ? nullptr : FindChild(found->second);
}

void CVContainerCtrl::SetTheme(HTHEME hTheme)
{
    m_hTheme = hTheme;
    for (auto& [id, child] : m_mapChildren)
    {
        child->m_hTheme = hTheme;
    }
}

// Each child gets a region slot of its own, and only if the caller collects regions. What the
// child puts there is merged into the caller's region and deleted.
void CVContainerCtrl::PaintOne(IVirtualCtrl* pChild, const PaintContext& context)
{
    HRGN childRegion = nullptr;
    const bool collect = context.pRegion && *context.pRegion;
    PaintContext childContext{context.target, context.background, context.dwMode,
                              collect ? &childRegion : nullptr};
    pChild->Paint(&childContext);
    if (childRegion)
    {
        CombineRgn(*context.pRegion, *context.pRegion, childRegion, RGN_OR);
        DeleteObject(childRegion);
    }
}

void CVContainerCtrl::Paint(const PaintContext* pContext)
{
    if (!pContext)
    {
        return;
    }
    // The two set modes paint only the children noted by the last mouse message, and an empty set
    // paints none. In other modes the null pointer means all children.
    std::set<INT>* used = pContext->dwMode == kVPaintSet      ? &m_repaint
                          : pContext->dwMode == kVPaintSetAlt ? &m_repaintAlt
                                                              : nullptr;
    // Starts empty so that each child can be merged in; the finished region is the caller's to
    // delete.
    if (pContext->pRegion)
    {
        *pContext->pRegion = CreateRectRgn(0, 0, 0, 0);
    }
    struct Walk
    {
        CVContainerCtrl* self;
        const PaintContext* context;
    } walk{this, pContext};
    ForEachChild(used, &walk,
                 [](IVirtualCtrl* child, void* context) -> DWORD
                 {
                     auto* w = static_cast<Walk*>(context);
                     w->self->PaintOne(child, *w->context);
                     return 0;
                 });
    if (used)
    {
        used->clear();
    }
}

void CVContainerCtrl::PaintChild(const PaintContext* pContext, INT nKey)
{
    // An unknown key returns before the region is made, so the caller's slot stays as it was. The
    // repaint sets are left alone.
    auto found = m_mapKeyToId.find(nKey);
    if (!pContext || found == m_mapKeyToId.end())
    {
        return;
    }
    IVirtualCtrl* child = FindChild(found->second);
    if (pContext->pRegion)
    {
        *pContext->pRegion = CreateRectRgn(0, 0, 0, 0);
    }
    if (child)
    {
        PaintOne(child, *pContext);
    }
}

DWORD CVContainerCtrl::OnMouseMessage(UINT message, WPARAM wParam, const POINT* pPoint)
{
    DWORD own = 0;
    TrackHover(message, &own);
    INT hit = -1;
    if (message != WM_MOUSELEAVE && pPoint)
    {
        hit = ForEachChild(
            nullptr, const_cast<POINT*>(pPoint),
            [](IVirtualCtrl* child, void* context) -> DWORD
            {
                const POINT& p = *static_cast<const POINT*>(context);
                const RECT& r = child->m_rect;
                // Right and bottom are exclusive, so children that touch do not both match. Where
                // children overlap, the lowest id wins because the walk stops there.
                return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom ? kStop : 0;
            });
    }
    DWORD old = 0;
    // The child being left hears of it before the new one gets the message. WM_MOUSELEAVE leaves
    // hit at -1, so it reaches the old child through this branch as well.
    if (m_nHoverChild != -1 && hit != m_nHoverChild)
    {
        if (IVirtualCtrl* child = FindChild(m_nHoverChild))
        {
            old = child->OnMouseMessage(WM_MOUSELEAVE, wParam, pPoint);
        }
    }
    DWORD now = 0;
    if (hit != -1)
    {
        if (IVirtualCtrl* child = FindChild(hit))
        {
            now = child->OnMouseMessage(message, wParam, pPoint);
        }
    }
    m_repaint.clear();
    m_repaintAlt.clear();
    m_events.clear();
    // If the pointer stayed on one child, old is 0 and only now counts. An id of -1 comes with no
    // bits and so is not noted.
    const std::pair<INT, DWORD> answers[2] = {{m_nHoverChild, old}, {hit, now}};
    for (const auto& [id, bits] : answers)
    {
        if (bits & kVMouseRepaint)
        {
            m_repaint.insert(id);
        }
        if (bits & kVMouseRepaintAlt)
        {
            m_repaintAlt.insert(id);
        }
        if (bits & kVMouseEventsQueued)
        {
            m_events.insert(id);
        }
    }
    m_nHoverChild = hit;
    // The merged bits let an outer container note this one in its own sets.
    return own | old | now;
}

void CVContainerCtrl::FlushEvents()
{
    // Taken out first, so that a handler sending a new mouse message can fill m_events without
    // disturbing this walk.
    const std::set<INT> pending = std::move(m_events);
    m_events.clear();
    ForEachChild(&pending, nullptr,
                 [](IVirtualCtrl* child, void*) -> DWORD
                 {
                     child->FlushEvents();
                     return 0;
                 });
}

void CVContainerCtrl::GetRegion(HRGN region, HDC dc)
{
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    for (auto& [id, child] : m_mapChildren)
    {
        HRGN part = CreateRectRgn(0, 0, 0, 0);
        child->GetRegion(part, dc);
        CombineRgn(all, all, part, RGN_OR);
        DeleteObject(part);
    }
    HRGN own = CreateRectRgnIndirect(&m_rect);
    // Children may reach beyond the container; only the part of their union inside its rectangle
    // counts.
    CombineRgn(region, own, all, RGN_AND);
    DeleteObject(own);
    DeleteObject(all);
}

void CVContainerCtrl::OnEvent(IVirtualCtrlEvent* pEvent)
{
    IVirtualCtrl* source = pEvent ? pEvent->GetSource() : nullptr;
    if (!source || !source->m_pScopeProvider)
    {
        return;
    }
    if (IScopes* scopes = pEvent->GetScopes())
    {
        // The source's key is added before the event goes on, so the sink already finds it in the
        // scopes. Events without a source or a scope provider stop here.
        source->m_pScopeProvider->FillScopes(scopes);
    }
    if (m_pSink)
    {
        m_pSink->OnEvent(pEvent);
    }
}
