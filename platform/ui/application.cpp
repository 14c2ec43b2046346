#include "platform/ui/application.h"

#include "platform/ui/input_internal.h"
#include "platform/ui/places.h"
#include "platform/ui/window_internal.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace platform::ui
{
namespace
{
// Lets the user-interface thread's queue wait on the display and makes up
// WM_PAINT for windows that wait to be painted.
class DisplayPump : public msg::ThreadPump
{
public:
    explicit DisplayPump(QAbstractEventDispatcher* dispatcher) : m_dispatcher(dispatcher)
    {
        m_timer.setSingleShot(true);
    }

    void Wait(DWORD timeoutMs) override
    {
        detail::FlushSurfaces();
        if (timeoutMs == 0)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return;
        }
        if (timeoutMs != INFINITE)
        {
            m_timer.start(static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        m_timer.stop();
    }

    void Wake() override { m_dispatcher->wakeUp(); }

    bool Synthesize(HWND filter, UINT first, UINT last, bool, MSG& out) override
    {
        if (!(first == 0 && last == 0) && (WM_PAINT < first || WM_PAINT > last))
        {
            return false;
        }
        if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)))
        {
            return false;
        }
        HWND hwnd = detail::NextWindowToPaint(filter);
        if (!hwnd)
        {
            return false;
        }
        out = MSG{};
        out.hwnd = hwnd;
        out.message = WM_PAINT;
        return true;
    }

private:
    QAbstractEventDispatcher* m_dispatcher;
    QTimer m_timer;
};

// While OpenDisplay connects: what Qt's platform layer said, and whom to
// tell when it gives up.
struct DisplayStart
{
    void (*onFailure)(const std::string&) = nullptr;
    int exitCode = 1;
    std::string said;
    QtMessageHandler previous = nullptr;
};
DisplayStart g_displayStart;

void OnDisplayStartMessage(QtMsgType type, const QMessageLogContext& context,
                           const QString& message)
{
    if (type == QtFatalMsg)
    {
        const std::string said =
            g_displayStart.said.empty() ? message.toStdString() : g_displayStart.said;
        g_displayStart.onFailure("the display cannot be opened (" + said + ")");
        _exit(g_displayStart.exitCode);
    }
    if (context.category && std::string_view(context.category).starts_with("qt.qpa") &&
        g_displayStart.said.empty())
    {
        g_displayStart.said = message.toStdString();
    }
    if (g_displayStart.previous)
    {
        g_displayStart.previous(type, context, message);
    }
    else
    {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}
} // namespace

bool OpenDisplay(std::string* why, void (*onFailure)(const std::string& why), int exitCode)
{
    if (!QCoreApplication::instance() && !IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") &&
        !IsSet("WAYLAND_DISPLAY"))
    {
        *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    g_displayStart.onFailure = onFailure;
    g_displayStart.exitCode = exitCode;
    g_displayStart.previous = qInstallMessageHandler(&OnDisplayStartMessage);
    EnsureUiApplication();
    qInstallMessageHandler(g_displayStart.previous);
    return true;
}

void EnsureUiApplication()
{
    static bool made = false;
    if (made)
    {
        return;
    }
    made = true;
    if (!QCoreApplication::instance())
    {
        static int argc = 1;
        static char name[] = "corvana";
        static char* argv[] = {name, nullptr};
        // Windows are laid out in device pixels from the display's DPI
        // (GetDeviceCaps), so Qt's own scaling would scale them twice; a
        // scale the user sets by hand still wins.
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
        new QApplication(argc, argv); // lives as long as the process
        QApplication::setQuitOnLastWindowClosed(false);
    }
    static DisplayPump* pump = new DisplayPump(QAbstractEventDispatcher::instance());
    msg::SetThreadPump(pump);
    msg::SetMessageTranslator(&detail::TranslateKeyboardMessage);
    msg::SetMessagePosSource(&detail::CursorPosition);
    StartPlacesReportFromEnvironment();
}

QImage RenderWindow(HWND hwnd)
{
    detail::WindowData* data = detail::Data(hwnd);
    detail::WindowData* top = detail::TopLevelOf(hwnd);
    if (!data || !top || !top->surface)
    {
        return {};
    }
    detail::PaintTreeNow(top->hwnd);
    detail::FlushSurfaces();
    if (data == top)
    {
        return top->surface->image.copy();
    }
    return top->surface->image.copy(
        QRect(detail::ClientOriginInSurface(*data), detail::ClientInWindow(*data).size()));
}

bool SaveWindowPng(HWND hwnd, const std::string& utf8Path)
{
    QImage image = RenderWindow(hwnd);
    return !image.isNull() && image.save(QString::fromStdString(utf8Path), "PNG");
}
} // namespace platform::ui
