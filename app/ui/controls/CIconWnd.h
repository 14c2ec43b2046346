#pragma once

// A bare static window that paints one small icon on the window colour;
// its owner sets and frees the icon.

#include "platform/ui/window_object.h"

class CIconWnd : public platform::ui::WindowObject
{
public:
    BOOL Create(HWND hParent, const RECT& rect);
    void SetIcon(HICON icon);
    HICON GetIcon() const { return m_hIcon; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HICON m_hIcon = nullptr;
};
