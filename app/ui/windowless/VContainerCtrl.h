#pragma once

// The windowless control that holds others: it owns its children, aligns
// them inside its rectangle, routes the mouse to the child under it (the
// previous one gets a mouse-leave), remembers which children asked for a
// repaint or queued events on the latest message, and forwards their
// events to its own sink after adding the key that names the child
// (scope 1). Children and the container share one coordinate space whose
// origin the owner puts at the container's top-left corner. Children are
// visited in the order they were added; there is no single-child removal.

#include "app/ui/windowless/VirtualCtrl.h"

#include <map>
#include <set>

constexpr INT kScopeKey = 1;

// Layout flags: horizontal in the low nibble, vertical in the next.
constexpr DWORD kLayoutLeft = 0x1;
constexpr DWORD kLayoutRight = 0x2;
constexpr DWORD kLayoutHCentre = 0x4;
constexpr DWORD kLayoutHFill = 0x8;
constexpr DWORD kLayoutTop = 0x10;
constexpr DWORD kLayoutBottom = 0x20;
constexpr DWORD kLayoutVCentre = 0x40;
constexpr DWORD kLayoutVFill = 0x80;

class CVContainerScopeProvider : public IScopeProvider
{
public:
    explicit CVContainerScopeProvider(INT nKey) : m_nKey(nKey) {}
    void Release() override { delete this; }
    void FillScopes(IScopes* pScopes) override;

private:
    INT m_nKey;
};

class CVContainerCtrl : public CVirtualCtrl, public IVirtualCtrlEventSink
{
public:
    // Callback bits: stop here, and take the child out of the map.
    static constexpr DWORD kStop = 0x1;
    static constexpr DWORD kRemove = 0x2;
    using ChildCallback = DWORD (*)(IVirtualCtrl* pChild, void* pContext);

    explicit CVContainerCtrl(const RECT& rect);
    ~CVContainerCtrl() override;

    BOOL AddChild(INT nKey, IVirtualCtrl* pChild);
    int LayoutChild(IVirtualCtrl* pChild);
    void LayoutChildren();
    INT ForEachChild(const std::set<INT>* pIds, void* pContext, ChildCallback callback);
    IVirtualCtrl* FindChild(INT nId);
    IVirtualCtrl* ChildFromKey(INT nKey);
    void PaintChild(const PaintContext* pContext, INT nKey);
    void SetTheme(platform::ui::HTHEME hTheme);

    void Paint(const PaintContext* pContext) override;
    DWORD OnMouseMessage(UINT message, WPARAM wParam, const POINT* pPoint) override;
    void FlushEvents() override;
    void GetRegion(HRGN region, HDC dc) override;
    void OnEvent(IVirtualCtrlEvent* pEvent) override;

    const std::set<INT>& RepaintSet(DWORD dwMode) const
    {
        return dwMode == kVPaintSetAlt ? m_repaintAlt : m_repaint;
    }
    const std::set<INT>& EventSet() const { return m_events; }
    INT HoverChild() const { return m_nHoverChild; }

private:
    void PaintOne(IVirtualCtrl* pChild, const PaintContext& context);

    std::map<INT, INT> m_mapKeyToId;
    INT m_nNextId = 0;
    std::map<INT, IVirtualCtrl*> m_mapChildren;
    INT m_nHoverChild = -1;
    std::set<INT> m_repaint;
    std::set<INT> m_repaintAlt;
    std::set<INT> m_events;
};
