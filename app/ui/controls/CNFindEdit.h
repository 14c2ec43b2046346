#pragma once

// The search box (factory type 8, reporting type 7): a one-line edit that
// keeps a small icon at its right edge, a search icon while it is empty
// and a clear icon while it holds text; a click on the clear icon empties
// the box and fires the search notification 0x603.

#include "app/ui/controls/CEditBase.h"
#include "app/ui/controls/CIconWnd.h"

struct FindEditCreateParams
{
    DWORD dwResId; // not read
    DWORD dwStyle;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwCtrlId;
};

enum enumFindEditProp
{
    enumFindEditProp_TextLength = 1,
    enumFindEditProp_Text = 2,
    enumFindEditProp_Font = 3,
    enumFindEditProp_Rect = 4,
    enumFindEditProp_Pos = 5,
    enumFindEditProp_Size = 6,
    enumFindEditProp_TextColor = 7,
    enumFindEditProp_BkColor = 8,
    enumFindEditProp_LimitText = 9,
    enumFindEditProp_ReadOnly = 10,
    enumFindEditProp_Sel = 11,
    enumFindEditProp_ReplaceSel = 12,
    enumFindEditProp_LineCount = 13,
    enumFindEditProp_LineIndex = 14,
    enumFindEditProp_LineIndex15 = 15,
    enumFindEditProp_PasswordChar = 16,
    enumFindEditProp_EmptyUndo = 17,
    enumFindEditProp_CanUndo = 18,
    enumFindEditProp_Undo = 19,
    enumFindEditProp_Clear = 20,
    enumFindEditProp_LineText = 24,
};

constexpr UINT kSearchIconId = 189;
constexpr UINT kClearIconId = 191;
constexpr WORD kFindEditSearchCode = 0x603;

class CNFindEdit : public CEditBase
{
public:
    explicit CNFindEdit(CResModule* pResModule);
    ~CNFindEdit() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    HICON ShownIcon() const { return m_iconWnd.GetIcon(); }
    RECT IconRect() const { return m_rcIcon; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void NarrowFormatRect();
    void ShowIcon(HICON icon);

    CIconWnd m_iconWnd;
    HICON m_hSearchIcon = nullptr;
    HICON m_hClearIcon = nullptr;
    RECT m_rcIcon{};
    BOOL m_bTextPresent = FALSE;
};
