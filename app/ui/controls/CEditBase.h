#pragma once

// What the edit and the find edit share: one set of text-box operations
// that each class numbers in its own way (a table from property id to
// operation), the text and background colours, and the failure code
// 0xB12C.

#include "app/ui/controls/CWindowedControl.h"

#include <initializer_list>
#include <utility>
#include <vector>

// The value of the line-index and line-text properties.
struct EditLineIndexValue
{
    INT nLine;
    INT nIndex; // out
};
struct EditLineTextValue
{
    INT nLine;
    WCHAR* pBuffer;
    WORD wCapacity;
};

constexpr HRESULT CtrlErr_Edit = 0xB12C;

enum class EditOp
{
    TextLength,
    Text,
    Font,
    Rect,
    Pos,
    Size,
    TextColor,
    BkColor,
    LimitText,
    ReadOnly,
    Sel,
    ReplaceSel,
    LineCount,
    LineIndex,
    LineScroll,
    PasswordChar,
    EmptyUndo,
    CanUndo,
    Undo,
    Clear,
    LineText,
    CueShown,
};

// One property of a class: its id and operation, and whether it can be
// set and read.
struct EditProperty
{
    INT nId;
    EditOp op;
    bool set;
    bool get;
};

class CEditBase : public CWindowedControl
{
public:
    ~CEditBase() override;

protected:
    CEditBase(CResModule* pResModule, std::initializer_list<DWORD> codes,
              std::vector<EditProperty> properties, HBRUSH defaultBrush);

    [[nodiscard]] HRESULT OnSetProperty(INT nId, const void* pValue) override;
    [[nodiscard]] HRESULT OnGetProperty(INT nId, void* pValue) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The text as the user sees it; the edit hides its cue here.
    [[nodiscard]] virtual HRESULT SetText(const void* pValue);
    [[nodiscard]] virtual HRESULT GetText(void* pValue);
    [[nodiscard]] virtual HRESULT GetTextLength(void* pValue);
    [[nodiscard]] virtual HRESULT GetLineText(void* pValue);
    virtual bool CueShown() const { return false; }

    COLORREF m_clrText = 0;

private:
    const EditProperty* Find(INT nId) const;

    const std::vector<EditProperty> m_properties;
    BOOL m_bCustomBk = FALSE;
    HBRUSH m_hCustomBrush = nullptr;
    HBRUSH m_hDefaultBrush; // owned unless it is a system colour's
};

// The keys after which an edit repaints itself: those that can change its text.
bool KeyChangesText(WPARAM key);
