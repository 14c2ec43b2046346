#pragma once

// The combo box (factory type 6): a drop-down choice whose list widens
// itself to its widest item. The width each item needs is measured once,
// when it is added, and kept: fitting the list after a change costs no
// more than the change (a new font measures every item again).

#include "app/ui/controls/CWindowedControl.h"

#include <set>
#include <vector>

struct ComboBoxCreateParams
{
    DWORD dwStyle;
    INT x;
    INT y;
    INT cx;
    INT cy;
};

// The values of the item properties.
struct ComboItemTextValue
{
    INT nIndex;
    WCHAR* pBuffer;
    INT nLength; // out, get 9
};
struct ComboItemHeightValue
{
    INT nIndex;
    INT nHeight; // low 16 bits when set
};
struct ComboInsertValue
{
    INT nIndex; // -1: at the end
    const WCHAR* pText;
};

enum enumComboBoxProp
{
    enumComboBoxProp_Font = 1,
    enumComboBoxProp_Count = 2,
    enumComboBoxProp_CurSel = 3,
    enumComboBoxProp_TopIndex = 4,
    enumComboBoxProp_HorzExtent = 5,
    enumComboBoxProp_DroppedWidth = 6,
    enumComboBoxProp_EditSel = 7,
    enumComboBoxProp_ItemTextLength = 9,
    enumComboBoxProp_ItemText = 10,
    enumComboBoxProp_ItemHeight = 11,
    enumComboBoxProp_DroppedState = 12,
    enumComboBoxProp_AddItem = 14,
    enumComboBoxProp_DeleteItem = 15,
    enumComboBoxProp_InsertItem = 16,
    enumComboBoxProp_ResetContent = 17,
    enumComboBoxProp_Clear = 18,
    enumComboBoxProp_Copy = 19,
    enumComboBoxProp_Cut = 20,
    enumComboBoxProp_Paste = 21,
};

constexpr HRESULT CtrlErr_ComboBox = 0xB190;
constexpr COLORREF kComboBk = 0xF0F0F0;

class CNComboBox : public CWindowedControl
{
public:
    explicit CNComboBox(CResModule* pResModule);
    ~CNComboBox() override;

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;
    // How many item texts were measured since creation (each once).
    std::size_t MeasuredItems() const { return m_nMeasured; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;

private:
    // The items' widths follow the list: one added, one gone, all again.
    void ItemAdded(LRESULT index);
    void ItemDeleted(INT index);
    void MeasureAll();
    int Measure(INT index);
    void FitDroppedWidth();

    BOOL m_bAutoWidth = FALSE;
    HBRUSH m_hBkBrush = nullptr;
    std::vector<int> m_widths; // by item
    std::multiset<int> m_byWidth;
    std::size_t m_nMeasured = 0;
};
