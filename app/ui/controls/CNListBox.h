#pragma once

// The list box (factory type 21): single or multiple selection, the
// platform's list operations as numbered properties.

#include "app/ui/controls/CWindowedControl.h"

struct ListBoxCreateParams
{
    DWORD dwStyle;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwCtrlId;
};

// The values of the item properties: an index and a second word (the
// selection state, a length or a height), or an index and a text.
struct ListBoxItemValue
{
    INT nIndex;
    INT nValue;
};
struct ListBoxTextValue
{
    INT nIndex;
    WCHAR* pText;
};

enum enumListBoxProp
{
    enumListBoxProp_Value = 1,
    enumListBoxProp_Font = 2,
    enumListBoxProp_Rect = 3,
    enumListBoxProp_Pos = 4,
    enumListBoxProp_Size = 5,
    enumListBoxProp_Count = 6,
    enumListBoxProp_TopIndex = 7,
    enumListBoxProp_CurSel = 8,
    enumListBoxProp_Sel = 9,
    enumListBoxProp_SelCount = 10,
    enumListBoxProp_AnchorIndex = 11,
    enumListBoxProp_TextLength = 12,
    enumListBoxProp_Text = 13,
    enumListBoxProp_ColumnWidth = 14,
    enumListBoxProp_ItemHeight = 15,
    enumListBoxProp_AddString = 16,
    enumListBoxProp_DeleteString = 17,
    enumListBoxProp_InsertString = 18,
    enumListBoxProp_ResetContent = 19,
};

constexpr HRESULT CtrlErr_ListBox = 0xB3E8;

class CNListBox : public CWindowedControl
{
public:
    explicit CNListBox(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    // The failure code for the list's error answers (LB_ERR, LB_ERRSPACE).
    [[nodiscard]] HRESULT Checked(LRESULT answer) const;

    DWORD m_dwValue = 0;
};
