#pragma once

// The contract of the owner-drawn controls (the grid, the check-box list
// and the check-box tree): the interface their hosts drive them through,
// the one operation through which they report events, and the records
// the hosts hand them. The hosts (CNGrid, CNListEx, CNTreeEx) command a
// control by data ids through SetData.

#include "app/ui/windowless/PixelFunctions.h"
#include "platform/ui/gdi_types.h"

// The control's rectangle in the host's client coordinates, and its id.
struct ControlCreateInfo
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    DWORD dwCtrlId;
};

// The data of an item event, valid only while the sink is called: the
// list row, tree item handle or grid row, and the new state (1 or 0).
struct CtrlItemEvent
{
    ULONG_PTR item;
    DWORD dwState;
};

// The row an item event names, or -1 for no event.
inline int RowOf(DWORD_PTR dwValue)
{
    const auto* event = reinterpret_cast<const CtrlItemEvent*>(dwValue);
    return event ? static_cast<int>(event->item) : -1;
}

// Records the data ids carry (pointer fields are pointer-sized).
struct ListItemData
{
    INT nItem;
    INT nSubItem;
    ULONG_PTR value; // a text pointer or the item's data value, by id
    ULONG_PTR reserved;
    DWORD dwMask;  // bit 0: the state field is meant
    DWORD dwState; // bit 0: checked
};

struct TreeItemData
{
    ULONG_PTR hItem;
    ULONG_PTR value;  // a text, a data value, a relation code or an insert-after handle
    ULONG_PTR value2; // a second value or the result
    DWORD dwMask;
    DWORD dwState;
};

struct GridCellData
{
    INT nRow;
    INT nColumn;
    ULONG_PTR value;
    ULONG_PTR value2;
};

class ICtrlEventSink
{
public:
    virtual void OnCtrlEvent(DWORD dwSource, DWORD dwCode, void* pData) = 0;

protected:
    ~ICtrlEventSink() = default;
};

class IControl
{
public:
    virtual BOOL Create(HWND hHost, const ControlCreateInfo* pInfo, void* pExtra) = 0;
    virtual void Release() = 0;
    virtual HWND GetHwnd() = 0;
    // Query 0 reaches SetData, any other QueryData.
    virtual int AccessData(int nQuery, DWORD dwId, void* pData) = 0;
    virtual int SetEventSink(ICtrlEventSink* pSink) = 0;
    virtual int OnEventBound(DWORD dwSource, DWORD dwCode) = 0;
    virtual ~IControl() = default;
    virtual LPCWSTR GetWndClassName() = 0;
    virtual DWORD GetDefaultStyle(BOOL bExtended, BOOL bAfterCreation) = 0;
    virtual BOOL ModifyStyle(BOOL bExtended, DWORD dwRemove, DWORD dwAdd) = 0;
    virtual int QueryData(DWORD dwId, void* pData) = 0;
    virtual int SetData(DWORD dwId, void* pData) = 0;
    virtual void OnCreateStage(BOOL bCreated, void* pExtra) = 0;
};

// The data ids every owner-drawn control takes.
constexpr DWORD kDataEnable = 1001;        // BOOL
constexpr DWORD kDataCovered = 1002;       // BOOL
constexpr DWORD kDataPixelFunction = 1003; // the PixelFunction itself; null: the default
constexpr DWORD kDataFont = 1004;          // LOGFONTW

// The owner-drawn controls by kind: 1 grid, 2 check-box list, 3 tree.
constexpr DWORD kOwnerDrawnGrid = 1;
constexpr DWORD kOwnerDrawnList = 2;
constexpr DWORD kOwnerDrawnTree = 3;

// A created control of the kind, or null (a kind that is not made, or a
// failed creation, which releases the control).
IControl* CreateOwnerDrawnControl(DWORD dwType, HWND hHost, const ControlCreateInfo* pInfo,
                                  void* pExtra);
