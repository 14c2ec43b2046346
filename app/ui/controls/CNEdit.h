#pragma once

// The edit control (factory type 7): one line or many, with text and
// background colours, a grey cue text that stands in the empty box until
// it gets the focus, and a password mode that survives the cue.
//
// While the cue shows, the box holds no text of the user's: its text reads
// as empty, and the cue leaves at the focus whatever the box shows, so a
// text typed by the user is kept even when it equals the cue.

#include "app/ui/controls/CEditBase.h"

#include <string>

struct EditCreateParams
{
    DWORD dwCueTextId;
    DWORD dwStyle;
    INT x;
    INT y;
    INT cx;
    INT cy;
    DWORD dwCue; // nonzero: show the cue text
};

enum enumEditProp
{
    enumEditProp_TextLength = 1,
    enumEditProp_Text = 2,
    enumEditProp_Font = 3,
    enumEditProp_Rect = 4,
    enumEditProp_Pos = 5,
    enumEditProp_Size = 6,
    enumEditProp_TextColor = 7,
    enumEditProp_BkColor = 8,
    enumEditProp_LimitText = 9,
    enumEditProp_ReadOnly = 10,
    enumEditProp_Sel = 11,
    enumEditProp_ReplaceSel = 12,
    enumEditProp_LineCount = 13,
    enumEditProp_LineIndex = 14,
    enumEditProp_LineIndex15 = 15,
    enumEditProp_LineScroll = 16,
    enumEditProp_PasswordChar = 17,
    enumEditProp_EmptyUndo = 18,
    enumEditProp_CanUndo = 19,
    enumEditProp_Undo = 20,
    enumEditProp_Clear = 21,
    enumEditProp_LineText = 25,
    enumEditProp_CueShown = 26,
};

constexpr COLORREF kCueTextColor = 0x808080;
constexpr WCHAR kPasswordChar = u'*';

class CNEdit : public CEditBase
{
public:
    explicit CNEdit(CResModule* pResModule);

    BOOL Create(HWND hParent, const CtrlCreateParams* pParams) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    [[nodiscard]] HRESULT SetText(const void* pValue) override;
    [[nodiscard]] HRESULT GetText(void* pValue) override;
    [[nodiscard]] HRESULT GetTextLength(void* pValue) override;
    [[nodiscard]] HRESULT GetLineText(void* pValue) override;
    bool CueShown() const override { return m_bCueShown; }

private:
    void ShowCue();
    void HideCue();

    BOOL m_bCue = FALSE;
    BOOL m_bPassword = FALSE;
    bool m_bCueShown = false;
    std::u16string m_strCue;
};
