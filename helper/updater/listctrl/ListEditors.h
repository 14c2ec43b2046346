#pragma once

// The list control's child windows: the in-place editors laid over a cell
// (an edit box, a combo box and a date-time picker) and the title tip that
// shows a cut-off cell text whole. Each belongs to one list, is made on its
// first use and made again by every Show; an editor ends its edit when it
// loses the focus and tells the list with LISTN_ENDEDIT, Escape keeping the
// cell as it was.

#include "helper/updater/listctrl/ListCtrl.h"

namespace listctrl
{
// A vertical gradient over the rectangle.
void PaintGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom);

// What the three editors share: the cell they edit, its flags, the key
// that closed them and the record that ends the edit.
class CListEditor : public platform::ui::WindowObject
{
public:
    explicit CListEditor(CListImpl& list) : m_list(list) {}

protected:
    void Begin(int item, int position, UINT flags);
    // True when the character was used up here: a closing key, or one the
    // numeric filter refused or turned into a sign change of `field`.
    bool OnCharacter(HWND field, WPARAM c);
    void SendEnd(const std::u16string& text, const SYSTEMTIME* date);

    CListImpl& m_list;
    int m_item = -1;
    int m_position = -1;
    UINT m_flags = 0;
    WORD m_key = 0;
};

class CListEdit : public CListEditor
{
public:
    using CListEditor::CListEditor;
    bool Show(HWND parent, int item, int position, const RECT& cell, UINT flags,
              const std::u16string& text);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CListCombo : public CListEditor
{
public:
    explicit CListCombo(CListImpl& list);
    ~CListCombo() override;
    bool Show(HWND parent, int item, int position, const RECT& cell, UINT flags,
              const std::u16string& text, bool bThemed, const std::vector<std::u16string>& list);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    class Field;
    friend class Field;
    void End();
    // Double-buffered: the list's cell under it, then the chosen entry on
    // the highlight and the drop button.
    void Paint(HDC dc, const RECT& area);
    void PaintButton(HDC dc);
    // The pointer over the combo: hot, and pressed while the primary
    // button is held.
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<Field> m_field;
    bool m_bEnded = false;
    bool m_bThemed = false;
    bool m_bHover = false;
    bool m_bTracking = false;
    bool m_bButtonDown = false;
    POINT m_pointer{};
    platform::ui::HTHEME m_theme = nullptr;
    RECT m_itemRect{};
    RECT m_buttonRect{};
};

class CListDate : public CListEditor
{
public:
    using CListEditor::CListEditor;
    bool Show(HWND parent, int item, int position, const RECT& cell, UINT flags,
              const SYSTEMTIME& date);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // Sends the picker's date to the list and hides the picker, once.
    void Finish();

    bool m_bEnded = false;
};

// A borderless popup over a cell with the cell's whole text; it holds the
// mouse while shown and passes clicks on to the cell below.
class CTitleTip : public platform::ui::WindowObject
{
public:
    static constexpr COLORREF kOuterBorder = RGB(220, 220, 220);
    static constexpr COLORREF kInnerBorder = RGB(245, 245, 245);
    static constexpr COLORREF kGradientTop = RGB(250, 250, 250);
    static constexpr COLORREF kGradientBottom = RGB(235, 235, 235);

    ~CTitleTip() override;
    bool Create(CListImpl& owner, bool bThemed);
    // Shown only when the text is wider than the rectangle (screen
    // coordinates of the cell's text) less one pixel.
    bool Show(const RECT& rect, const std::u16string& text, const std::u16string& toolTip);
    void Hide();
    bool IsShown() const;
    HWND ToolTip() const { return m_toolTip; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    void OnMouse(UINT message, WPARAM wParam, LPARAM lParam);

    CListImpl* m_owner = nullptr;
    bool m_bThemed = false;
    HFONT m_font = nullptr;
    std::u16string m_text;
    HWND m_toolTip = nullptr;
};
} // namespace listctrl
