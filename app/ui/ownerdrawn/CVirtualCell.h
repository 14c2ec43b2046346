#pragma once

// A cell of the grid: a windowless container holding the cell's controls,
// and the records the host and the grid exchange about them. A cell names
// itself in its events by the stable ids of its row and column, which the
// grid turns into the positions they have when the event happens.

#include "app/ui/windowless/VContainerCtrl.h"

constexpr INT kScopeRow = 4096;
constexpr INT kScopeColumn = 4097;

// What the grid tells its sink about a cell's check box.
struct CellEventRecord
{
    DWORD dwWords; // 3
    DWORD dwKind;  // the kind of the control that raised it (3)
    DWORD dwCode;  // the windowless event's code
};

struct GridCellEvent
{
    INT nRow;
    INT nColumn;
    INT nKey; // the key the host gave the control
    CellEventRecord* pRecord;
};

// Change mask bits of a cell-control record.
constexpr DWORD kCellChangeText = 0x100; // text kind; image kind: the image operation
constexpr DWORD kCellChangeTextColor = 0x200;
constexpr DWORD kCellChangeBack = 0x400; // text kind; check box: the state
constexpr DWORD kCellChangeFont = 0x800;
constexpr DWORD kCellChangeFormat = 0x1000;

constexpr DWORD kImageHandleIcon = 1;
constexpr DWORD kImageHandleBitmap = 2;

// The host's record of one control in a cell.
struct CellCtrlDesc
{
    DWORD dwMask;
    DWORD dwKind; // 1 text, 2 image, 3 check box
    RECT rect;
    DWORD dwLayout;
    union
    {
        struct
        {
            LPCWSTR pszText;
            DWORD dwUnused;
            COLORREF clrText;
            COLORREF clrBack;
            LOGFONTW font;
            UINT uFormat;
        } text;
        struct
        {
            DWORD dwOperation;
            INT nIndex; // in and out
            DWORD dwHandleKind;
            void* hImage;
            BOOL bShared;
        } image;
        struct
        {
            DWORD dwStyle;
            HBITMAP hImages[12];
            DWORD dwValue;
            DWORD dwStateMask;
            BOOL bShared;
        } check;
    };
};

class IVirtualCellEventSink
{
public:
    virtual void OnCellEvent(IScopes* pScopes, CellEventRecord* pRecord) = 0;

protected:
    ~IVirtualCellEventSink() = default;
};

// Adds the column, then the row (their stable ids).
class CSubItemScopeProvider : public IScopeProvider
{
public:
    CSubItemScopeProvider(INT nRowId, INT nColumnId) : m_nRowId(nRowId), m_nColumnId(nColumnId) {}
    void Release() override { delete this; }
    void FillScopes(IScopes* pScopes) override;

private:
    INT m_nRowId;
    INT m_nColumnId;
};

class CVirtualCell : public IVirtualCtrlEventSink
{
public:
    CVirtualCell(IVirtualCellEventSink* pGrid, INT nRowId, INT nColumnId);
    virtual ~CVirtualCell();

    void OnEvent(IVirtualCtrlEvent* pEvent) override;
    CVContainerCtrl& Container() { return m_container; }
    // Sets the container's rectangle and lays its controls out again.
    void Resize(LONG width, LONG height);

private:
    CVContainerCtrl m_container{RECT{}};
    IVirtualCellEventSink* m_pGrid;
    CSubItemScopeProvider* m_pScopes;
};

// Makes the control a record describes (null for an unknown kind), and
// applies or reads back a record's changes on an existing control.
IVirtualCtrl* MakeCellControl(const CellCtrlDesc& desc);
void ChangeCellControl(IVirtualCtrl* pControl, const CellCtrlDesc& desc);
void ReadCellControl(IVirtualCtrl* pControl, CellCtrlDesc& desc);
