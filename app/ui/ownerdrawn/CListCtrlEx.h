#pragma once

// The plain list of the owner-drawn family: a report-view list without a
// header, full-row selection and a check box in front of every row, rows
// of a height the host chooses, and selection and check events for the
// host's sink. A check change is told whatever made it (a click, the
// space key, a data id); an inserted row raises none.

#include "app/ui/ownerdrawn/CCtrlBase.h"
#include "platform/ui/controls/list_view.h"

// The list's data ids (ListItemData unless said otherwise).
enum : DWORD
{
    kListShowChecks = 257,   // BOOL
    kListInsertColumn = 515, // column index, width
    kListDeleteColumn = 516,
    kListColumnWidth = 517,
    kListInsertItem = 518,
    kListDeleteItem = 519,
    kListDeleteAll = 520, // none
    kListCount = 521,     // out: count (a DWORD)
    kListSetCheck = 522,
    kListGetCheck = 523,
    kListSetText = 524,
    kListSetValue = 526,
    kListGetValue = 527,
    kListClearSelection = 528, // none: no row stays selected
};

class CListCtrlEx : public platform::ui::WindowObject, public CCtrlBase
{
public:
    CListCtrlEx() : CCtrlBase(this) {}
    ~CListCtrlEx() override;

    LPCWSTR GetWndClassName() override;
    DWORD GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation) override;
    BOOL ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd) override;
    int SetData(DWORD dwId, void* pData) override;
    void OnCreateStage(BOOL bCreated, void* pExtra) override;

protected:
    virtual void OnItemSelectChanged(int nItem, BOOL bState);
    virtual void OnItemCheckChanged(int nItem, BOOL bState);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void SetListData(DWORD dwId, ListItemData& data);

    platform::ui::HIMAGELIST m_hRowHeight = nullptr;
};

// Shared by the list and the grid: the extended style changed by bits.
BOOL ModifyListExtendedStyle(HWND hwnd, DWORD dwRemove, DWORD dwAdd);
