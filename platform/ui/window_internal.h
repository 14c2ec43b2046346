#pragma once

// The windowing layer's data of a window, for its own files.

#include "platform/ui/controls/scroll_core.h"
#include "platform/ui/window.h"

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::ui::detail
{
struct WindowClass
{
    std::u16string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// State a standard control keeps with its window.
class ControlState
{
public:
    virtual ~ControlState() = default;
};

// The picture of a top-level window and the display window showing it.
struct Surface
{
    QImage image; // the client area
    QRegion dirty;
    QPointer<QWidget> host;
};

struct WindowData : msg::WindowExtension
{
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    HWND parent = nullptr;
    HWND owner = nullptr;
    QPointer<QWindow> foreignOwner; // a window of another program it belongs to
    std::vector<HWND> children;     // top of the z-order first
    QRect rect;                     // parent client coordinates, or screen for a top-level window
    QRegion update;                 // client coordinates
    bool erase = false;
    bool frame = false;
    HMENU menu = nullptr;
    HMENU systemMenu = nullptr;
    HICON icons[2] = {nullptr, nullptr};
    int showState = SW_SHOWNORMAL;
    int restoreState = SW_SHOWNORMAL; // what a minimised window comes back as
    QRect normalRect;
    HWND lastFocus = nullptr;
    bool closeWhenEnabled = false;      // a close asked while it was disabled
    bool captionActive = false;         // its own caption bar drawn as the active window's
    LRESULT captionPressed = HTNOWHERE; // the button of its own caption bar held down
    std::unique_ptr<Surface> surface;
    std::unique_ptr<ControlState> control;
    ScrollState scroll[2];        // the window's own horizontal and vertical bars
    std::optional<QRegion> shape; // window coordinates (SetWindowRgn)

    bool DefaultProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT& result) override;
    void BeginDestroy(HWND hwnd) override;
    std::vector<HWND> OwnedWindows(HWND hwnd) override;
    std::vector<HWND> ChildWindows(HWND hwnd) override;
    void EndDestroy(HWND hwnd) override;
};

WindowData* Data(HWND hwnd);
LONG StyleOf(HWND hwnd);
LONG ExStyleOf(HWND hwnd);
bool IsTopLevel(const WindowData& data);
WindowData* TopLevelOf(HWND hwnd);
// Top-level windows of the process, front first.
std::vector<HWND>& TopLevels();
// Whether the top-level window is owned by the other, directly or through
// windows owned in turn.
bool OwnedBy(HWND hwnd, HWND owner);
// Puts the windows the top-level window owns right in front of it (and it
// in front of its own owner): an owned window is never behind its owner.
void KeepOwnedInFront(HWND hwnd);
// The front one of the visible windows that the top-level window owns
// (directly, or also through windows owned in turn) and that take the
// activation: the modal dialog over it. Null when there is none.
HWND OwnedPopupOf(HWND top, bool directly);
// A close asked of a top-level window by the user through the window
// manager. A window disabled under its modal dialog asks the dialog first
// and closes once the dialog has let go of it (it is enabled again).
void RequestClose(HWND hwnd);

// The frame widths of a window of the style: left, top, right, bottom.
// A top-level window with a caption has the caption's height on top and
// the sizing frame's width around, whoever draws them.
QMargins FrameOf(LONG style, LONG exStyle, bool child);
// A top-level window with a caption gets its frame from the display's
// window manager; its picture holds the client area only. Every other
// window draws its frame itself, and so does a window with a caption on a
// display without a manager (window_caption.cpp).
bool HasManagedFrame(LONG style, bool child);
// A top-level window with a caption, whoever draws its frame.
bool HasCaption(LONG style, bool child);

// The caption bar of a window that draws its own (its frame not managed).
bool DrawsOwnCaption(const WindowData& data);
void PaintOwnCaption(const WindowData& data, HDC windowDc);
// The bar's buttons it shows, from the right (HTCLOSE, HTMAXBUTTON,
// HTMINBUTTON), in window coordinates.
std::vector<std::pair<LRESULT, QRect>> CaptionButtonsOf(const WindowData& data);
// Where a window point lies in the bar: HTCAPTION, HTCLOSE, HTMINBUTTON,
// HTMAXBUTTON; HTNOWHERE outside it.
LRESULT CaptionHit(const WindowData& data, QPoint inWindow);
// A press or release of the left button on the bar's buttons; true when
// the bar took it. A button acts when its press ends on it.
bool OnCaptionButton(HWND hwnd, UINT message, WPARAM hit);
// Where the window rectangle's top-left corner lies in the picture of a
// top-level window ((0, 0), or negative by a managed frame).
QPoint SurfaceOrigin(const WindowData& top);
// The window rectangle's top-left corner in the top-level's picture.
QPoint WindowOriginInSurface(const WindowData& data);
// The client area in the window's own coordinates (window origin 0, 0).
QRect ClientInWindow(const WindowData& data);
// The client area's top-left corner in the top-level's picture.
QPoint ClientOriginInSurface(const WindowData& data);
QPoint ClientOriginOnScreen(const WindowData& data);

// Painting: invalidates an area of the client (and the children it covers).
void Invalidate(WindowData& data, const QRegion& area, bool erase, bool children);
void InvalidateFrame(WindowData& data);
// The parent's area under a child (or nothing for a top-level window).
void InvalidateUnder(WindowData& data, const QRect& rectInParent);
// Sends WM_PAINT now to every window of the tree rooted at hwnd that waits for it.
void PaintTreeNow(HWND hwnd);
// The next window of the calling thread that waits for WM_PAINT.
HWND NextWindowToPaint(HWND filter);
void FlushSurfaces();
void ResizeSurface(WindowData& data);

// The display window of a top-level window.
void ShowHost(WindowData& data, int command);
void HideHost(WindowData& data);
void PlaceHost(WindowData& data);
void UpdateHostTitle(WindowData& data);
void UpdateHostButtons(WindowData& data);
void DestroyHost(WindowData& data);
// The display window shows only the window's shape, when it has one.
void ShapeHost(WindowData& data);
// Whether a point in window coordinates lies in the window's shape.
bool InShape(const WindowData& data, QPoint point);

// The display's window manager minimised the window (or gave it back):
// the window's own state follows, and it is told as when it minimises
// itself.
void NoteMinimizedByDisplay(HWND hwnd, bool minimized);

// Input state that must forget a window going away.
void ForgetInputWindow(HWND hwnd);
void ActivateTopLevel(HWND hwnd, WORD how);
void DeactivateTopLevel(HWND hwnd);

std::shared_ptr<WindowClass> FindClass(std::u16string_view name);
ATOM AddClass(const WNDCLASSEXW& info);
// Whether the window's system menu has the command enabled (no system
// menu made yet: the standard one, which has every command).
bool SystemMenuAllows(HWND hwnd, UINT command);
// Standard window classes, registered at first use.
void RegisterStandardClasses();
// Runs while a window is made, before WM_NCCREATE: lets a window object
// take the window over (subclass it) from its first message on.
using CreationHook = void (*)(HWND hwnd, void* context);
void SetCreationHook(CreationHook hook, void* context);
} // namespace platform::ui::detail
