#pragma once

// The tree of the owner-drawn family: a tree view with full-row selection,
// expand buttons, root lines and two-state check boxes. A click on a box
// can set the whole subtree below it (propagate down) and a parent whose
// other children all agree (propagate up); checking by data id or by the
// keyboard does neither and raises no event. It can expand a parent when a
// child is inserted, and expand or collapse whole subtrees on request.

#include "app/ui/ownerdrawn/CCtrlBase.h"
#include "platform/ui/controls/tree_view.h"

// The tree's data ids (TreeItemData unless said otherwise).
enum : DWORD
{
    kTreeItemHeight = 257,     // height (signed low 16 bits)
    kTreeIndent = 258,         // indent in pixels
    kTreePropagateDown = 259,  // BOOL
    kTreePropagateUp = 260,    // BOOL
    kTreeExpandOnInsert = 261, // BOOL
    kTreeShowButtons = 262,    // BOOL
    kTreeShowChecks = 263,     // BOOL
    kTreeInsert = 513,         // parent, insert-after, out item
    kTreeDelete = 514,         // the handle itself
    kTreeDeleteAll = 515,      // none
    kTreeCount = 516,          // out: count (a DWORD)
    kTreeSetCheck = 517,
    kTreeGetCheck = 518,
    kTreeSetText = 519,
    kTreeSetValue = 521,
    kTreeGetValue = 522,
    kTreeSelected = 523,     // out: item (a ULONG_PTR)
    kTreeRelated = 524,      // item, relation code, out item
    kTreeExpand = 525,       // item, expand code, recursive
    kTreeEnsureVisible = 526 // the handle itself; 0xFFFF0004 the first top-level item
};

class CTreeCtrlEx : public platform::ui::WindowObject, public CCtrlBase
{
public:
    CTreeCtrlEx() : CCtrlBase(this) {}
    ~CTreeCtrlEx() override;

    LPCWSTR GetWndClassName() override;
    DWORD GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation) override;
    int SetData(DWORD dwId, void* pData) override;

protected:
    virtual void OnItemSelectChanged(platform::ui::HTREEITEM hItem, BOOL bState);
    virtual void OnItemCheckChanged(platform::ui::HTREEITEM hItem, BOOL bState);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void SetTreeData(DWORD dwId, TreeItemData& data);
    void OnCheckClick();
    void ExpandSubtree(platform::ui::HTREEITEM hItem, UINT code, bool recursive);
    platform::ui::HTREEITEM Next(platform::ui::HTREEITEM hItem, UINT relation) const;
    BOOL GetCheck(platform::ui::HTREEITEM hItem) const;
    void SetCheck(platform::ui::HTREEITEM hItem, BOOL bChecked);
    void SetSubtreeCheck(platform::ui::HTREEITEM hItem, BOOL bChecked);

    BOOL m_bPropagateDown = FALSE;
    BOOL m_bPropagateUp = FALSE;
    BOOL m_bExpandOnInsert = FALSE;
    POINT m_ptLastClick{};
};
