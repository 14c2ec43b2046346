// The display window of a top-level window: a Qt widget that shows the
// window's picture and hands display input and window-manager requests
// (close, move, resize, activation) to the window layer.

#include "platform/ui/display_server.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/input.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/window_internal.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform::ui::detail
{
namespace
{
// The offscreen platform has no stacking order to change.
void Raise(QWidget* widget)
{
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
    {
        widget->raise();
    }
}

class HostWidget : public QWidget
{
public:
    explicit HostWidget(HWND hwnd) : m_hwnd(hwnd)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    HWND Hwnd() const { return m_hwnd; }
    // Geometry we set ourselves is not reported back as a user's move.
    bool m_bPlacing = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        WindowData* data = Data(m_hwnd);
        if (!data || !data->surface)
        {
            return;
        }
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect& r : event->region())
        {
            painter.drawImage(r, data->surface->image, r);
        }
    }
    void mousePressEvent(QMouseEvent* event) override { OnMouse(m_hwnd, event); }
    void mouseReleaseEvent(QMouseEvent* event) override { OnMouse(m_hwnd, event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { OnMouse(m_hwnd, event); }
    void mouseMoveEvent(QMouseEvent* event) override { OnMouse(m_hwnd, event); }
    void wheelEvent(QWheelEvent* event) override { OnWheel(m_hwnd, event); }
    void leaveEvent(QEvent*) override { OnMouseLeftDisplayWindow(m_hwnd); }
    void keyPressEvent(QKeyEvent* event) override { OnKey(m_hwnd, event, true); }
    void keyReleaseEvent(QKeyEvent* event) override { OnKey(m_hwnd, event, false); }
    bool focusNextPrevChild(bool) override { return false; } // Tab is the window's own

    void closeEvent(QCloseEvent* event) override
    {
        // The window decides; it destroys itself when it agrees.
        event->ignore();
        RequestClose(m_hwnd);
    }

    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange && IsWindow(m_hwnd))
        {
            KeepToWhatItOffers();
        }
        if (event->type() != QEvent::ActivationChange || !IsWindow(m_hwnd))
        {
            return;
        }
        if (isActiveWindow())
        {
            // Some display servers (the offscreen one among them) activate
            // every window they show; a window that must never be active
            // (a dropped list) leaves the active window as it is.
            if (!(ExStyleOf(m_hwnd) & WS_EX_NOACTIVATE))
            {
                ActivateTopLevel(m_hwnd, WA_ACTIVE);
            }
        }
        else if (!QGuiApplication::focusWindow())
        {
            DeactivateTopLevel(m_hwnd);
        }
    }

    void moveEvent(QMoveEvent*) override { Track(); }
    void resizeEvent(QResizeEvent*) override { Track(); }

private:
    // Whether the window offers a frame button's command now: its style has
    // the box, it is enabled (not under a modal dialog of its own) and its
    // system menu allows the command.
    bool Offers(LONG box, UINT command) const
    {
        const LONG style = StyleOf(m_hwnd);
        return (style & box) && !(style & WS_DISABLED) && SystemMenuAllows(m_hwnd, command);
    }

    // A window manager may draw minimise and maximise buttons on a frame
    // whatever the window's hints say (openbox does on every dialog, and
    // minimises a dialog's owner with it). A minimise or maximise the
    // window does not offer, and that its own code did not ask for, is
    // undone: the window comes back as it was. One it offers, and the
    // manager's giving the window back, the window learns, as when it
    // minimises or restores itself.
    void KeepToWhatItOffers()
    {
        const Qt::WindowStates state = windowState();
        const bool minimised = (state & Qt::WindowMinimized) && !IsIconic(m_hwnd);
        const bool maximised = (state & Qt::WindowMaximized) && !IsZoomed(m_hwnd);
        if ((minimised && !Offers(WS_MINIMIZEBOX, SC_MINIMIZE)) ||
            (maximised && !Offers(WS_MAXIMIZEBOX, SC_MAXIMIZE)))
        {
            QMetaObject::invokeMethod(
                this, [this] { showNormal(); }, Qt::QueuedConnection);
            return;
        }
        if (minimised || (!(state & Qt::WindowMinimized) && IsIconic(m_hwnd) && isVisible()))
        {
            NoteMinimizedByDisplay(m_hwnd, minimised);
        }
    }

    // The window manager moved or sized the window: the window learns it
    // the way a user's move reaches it, and may hold the size back.
    void Track()
    {
        WindowData* data = Data(m_hwnd);
        if (m_bPlacing || !data)
        {
            return;
        }
        QPoint origin = SurfaceOrigin(*data);
        QRect proposed(geometry().topLeft() + origin,
                       data->rect.size() + (size() - data->surface->image.size()));
        if (proposed == data->rect)
        {
            return;
        }
        RECT sizing = FromQRect(proposed);
        if (proposed.size() != data->rect.size())
        {
            SendMessageW(m_hwnd, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&sizing));
        }
        SetWindowPos(m_hwnd, nullptr, sizing.left, sizing.top, sizing.right - sizing.left,
                     sizing.bottom - sizing.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND m_hwnd;
};

HostWidget* HostOf(WindowData& data)
{
    return data.surface ? static_cast<HostWidget*>(data.surface->host.data()) : nullptr;
}

// Whether the window answers its sizing border as such: a window that
// answers its corner as client area cannot be sized by dragging it.
bool SizableByBorder(WindowData& data)
{
    if (!(StyleOf(data.hwnd) & WS_THICKFRAME))
    {
        return false;
    }
    QPoint corner = data.rect.bottomRight();
    LRESULT hit =
        SendMessageW(data.hwnd, WM_NCHITTEST, 0,
                     MAKELPARAM(static_cast<WORD>(corner.x()), static_cast<WORD>(corner.y())));
    return hit == HTBOTTOMRIGHT;
}

Qt::WindowFlags FlagsFor(WindowData& data)
{
    LONG style = StyleOf(data.hwnd);
    LONG exStyle = ExStyleOf(data.hwnd);
    Qt::WindowFlags flags = Qt::Window;
    if (exStyle & WS_EX_TOOLWINDOW)
    {
        flags = Qt::Tool;
    }
    else if ((data.owner || data.foreignOwner) && HasCaption(style, false))
    {
        // A framed window with an owner (a dialog, a message box, a
        // feature window) is a dialog to the window manager, which keeps
        // it in front of the window it is transient for.
        flags = Qt::Dialog;
    }
    // A window that draws its own frame (no manager runs) keeps the hints
    // of a framed one: they tell the truth to a manager that comes.
    if (!HasCaption(style, false))
    {
        flags |= Qt::FramelessWindowHint;
    }
    else
    {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (style & WS_SYSMENU)
        {
            flags |= Qt::WindowSystemMenuHint;
            if (SystemMenuAllows(data.hwnd, SC_CLOSE))
            {
                flags |= Qt::WindowCloseButtonHint;
            }
        }
        if ((style & WS_MINIMIZEBOX) && SystemMenuAllows(data.hwnd, SC_MINIMIZE))
        {
            flags |= Qt::WindowMinimizeButtonHint;
        }
        if ((style & WS_MAXIMIZEBOX) && SystemMenuAllows(data.hwnd, SC_MAXIMIZE))
        {
            flags |= Qt::WindowMaximizeButtonHint;
        }
        if (exStyle & WS_EX_CONTEXTHELP)
        {
            flags |= Qt::WindowContextHelpButtonHint;
        }
    }
    if (exStyle & WS_EX_TOPMOST)
    {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (exStyle & WS_EX_NOACTIVATE)
    {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    return flags;
}

QWidget* OwnerHost(WindowData& data)
{
    WindowData* owner = Data(data.owner);
    return owner ? HostOf(*owner) : nullptr;
}

// The display window is transient for its owner's (WM_TRANSIENT_FOR), set
// before each show: the display layer writes it when the window is mapped,
// and new window flags forget it.
void TieToOwner(HostWidget* host, WindowData& data)
{
    if (QWidget* owner = OwnerHost(data))
    {
        host->winId();
        owner->winId();
        host->windowHandle()->setTransientParent(owner->windowHandle());
    }
    else if (data.foreignOwner)
    {
        host->winId();
        host->windowHandle()->setTransientParent(data.foreignOwner);
    }
}

// A display without a window manager stacks by the raise alone, and the
// window manager's transient-for hint is not there to keep a dialog over
// its owner: the visible windows the window owns, which the z-order keeps
// in front of it, are raised after it, back to front.
void RaiseOwned(WindowData& data)
{
    const std::vector<HWND>& tops = TopLevels();
    auto at = std::find(tops.begin(), tops.end(), data.hwnd);
    for (auto it = at; it != tops.begin();)
    {
        --it;
        WindowData* owned = OwnedBy(*it, data.hwnd) ? Data(*it) : nullptr;
        if (HostWidget* host = owned ? HostOf(*owned) : nullptr; host && host->isVisible())
        {
            Raise(host);
        }
    }
}

// Whether only windows the window owns lie in front of it.
bool AtFront(HWND hwnd)
{
    const std::vector<HWND>& tops = TopLevels();
    auto at = std::find(tops.begin(), tops.end(), hwnd);
    return at != tops.end() &&
           std::all_of(tops.begin(), at, [hwnd](HWND top) { return OwnedBy(top, hwnd); });
}
} // namespace

void RequestClose(HWND hwnd)
{
    WindowData* data = Data(hwnd);
    if (!data || !SystemMenuAllows(hwnd, SC_CLOSE))
    {
        return;
    }
    if (!(StyleOf(hwnd) & WS_DISABLED))
    {
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    // Under its modal dialog: the dialog's own close comes first (it ends,
    // or asks, or ends its work first, as that window's close does), then
    // this window's, once it is enabled again.
    data->closeWhenEnabled = true;
    if (HWND modal = OwnedPopupOf(hwnd, true))
    {
        RequestClose(modal);
    }
}

void PlaceHost(WindowData& data)
{
    HostWidget* host = HostOf(data);
    if (!host)
    {
        return;
    }
    QRect area(data.rect.topLeft() - SurfaceOrigin(data), data.surface->image.size());
    host->m_bPlacing = true;
    if (!SizableByBorder(data))
    {
        host->setFixedSize(area.size());
    }
    else
    {
        host->setMinimumSize(0, 0);
        host->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    host->setGeometry(area);
    host->m_bPlacing = false;
    // Front of the list (its own windows aside): raised last.
    if (AtFront(data.hwnd) && host->isVisible())
    {
        Raise(host);
        RaiseOwned(data);
    }
}

void ShowHost(WindowData& data, int command)
{
    HostWidget* host = HostOf(data);
    if (!host)
    {
        host = new HostWidget(data.hwnd);
        data.surface->host = host;
        host->setWindowFlags(FlagsFor(data));
        UpdateHostTitle(data);
        ShapeHost(data);
    }
    TieToOwner(host, data);
    PlaceHost(data);
    const bool activate = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                          command != SW_SHOWMINNOACTIVE &&
                          !(ExStyleOf(data.hwnd) & WS_EX_NOACTIVATE);
    host->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    host->m_bPlacing = true;
    if (IsIconic(data.hwnd) && !ManagerDrawsFrames())
    {
        // No manager keeps an icon of it: withdrawn until it is restored.
        host->hide();
    }
    else if (IsIconic(data.hwnd))
    {
        host->showMinimized();
    }
    else if (host->isMinimized())
    {
        // Mapped again, which gives it back from the manager's icons.
        host->showNormal();
    }
    else
    {
        host->show();
    }
    host->m_bPlacing = false;
    if (activate)
    {
        Raise(host);
        host->activateWindow();
    }
    // Mapped or raised, it is in front of the windows it owns.
    RaiseOwned(data);
    host->update();
}

void ShapeHost(WindowData& data)
{
    if (HostWidget* host = HostOf(data))
    {
        data.shape ? host->setMask(data.shape->translated(SurfaceOrigin(data))) : host->clearMask();
    }
}

void HideHost(WindowData& data)
{
    if (HostWidget* host = HostOf(data))
    {
        host->hide();
    }
}

void UpdateHostTitle(WindowData& data)
{
    if (HostWidget* host = HostOf(data))
    {
        host->setWindowTitle(QString::fromStdU16String(msg::GetWindowTextDirect(data.hwnd)));
    }
}

void UpdateHostButtons(WindowData& data)
{
    HostWidget* host = HostOf(data);
    if (!host)
    {
        return;
    }
    Qt::WindowFlags flags = FlagsFor(data);
    if (host->windowFlags() != flags)
    {
        bool visible = host->isVisible();
        host->setWindowFlags(flags);
        TieToOwner(host, data);
        if (visible)
        {
            PlaceHost(data);
            host->show();
            // Shown anew, it is mapped in front of everything.
            RaiseOwned(data);
        }
    }
}

void DestroyHost(WindowData& data)
{
    if (data.surface && data.surface->host)
    {
        delete data.surface->host.data();
    }
}
} // namespace platform::ui::detail
