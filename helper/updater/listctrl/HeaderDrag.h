#pragma once

// The red arrows that show where a dragged header item would go. They are
// a disabled popup cut to the arrows' shape, so they never take the
// pointer, the focus or the drag.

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
} // namespace listctrl
