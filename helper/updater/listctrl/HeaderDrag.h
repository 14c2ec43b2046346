#pragma once

// What the user sees while dragging a header item to another place: the
// item's picture following the pointer and the red arrows marking where
// it would go. The drag itself runs in the list's mouse capture (it never
// leaves the list); these two popups only show it, never take the pointer
// or the focus.

#include "helper/updater/listctrl/ListCtrl.h"

namespace listctrl
{
// A disabled popup cut to two red arrows, one pointing down onto the
// header from above and one up from below, the header's height apart.
class CDropArrows : public platform::ui::WindowObject
{
public:
    static constexpr COLORREF kRed = RGB(255, 0, 0);
    static constexpr int kWidth = 12;

    ~CDropArrows() override;
    // For a header `height` pixels high; false when the window cannot be made.
    bool Create(HWND owner, int height);
    // The arrow tips on the insertion line through the screen point.
    void Show(POINT screen);
    void Hide();
    int Length() const { return m_length; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    int m_length = 0;
    HBRUSH m_brush = nullptr;
};

// The picture of the dragged header item, held with the pointer at its
// centre; the parts in the key colour are cut away.
class CDragImage : public platform::ui::WindowObject
{
public:
    ~CDragImage() override;
    // Takes the picture over, even when the window cannot be made (false).
    bool Create(HWND owner, HBITMAP picture, COLORREF key);
    void MoveTo(POINT screen);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HBITMAP m_picture = nullptr;
    SIZE m_size{};
};
} // namespace listctrl
