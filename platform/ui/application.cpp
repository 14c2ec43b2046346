#include "platform/ui/application.h"

#include "platform/ui/display_server.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/places.h"
#include "platform/ui/window_internal.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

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

// While the connection is made: what Qt's platform layer said, and whom to
// tell when it gives up.
struct DisplayStart
{
    void (*onFailure)(const std::string&) = nullptr;
    int exitCode = kNoDisplayExitCode;
    std::string said;
    // The platform layer's words, held until the connection is made: a
    // start that fails says why in one line of its own instead.
    std::vector<std::pair<QtMsgType, std::string>> held;
    QtMessageHandler previous = nullptr;
};
DisplayStart g_displayStart;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Why the connection could not be made, naming the display it went to as
// a person names it.
std::string WhyNoDisplay(const std::string& said)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool wayland = platform && std::string_view(platform).starts_with("wayland");
    const char* variable = wayland ? "WAYLAND_DISPLAY" : "DISPLAY";
    if (!IsSet(variable))
    {
        return std::string("there is no display to show its windows on: ") + variable +
               " is not set";
    }
    return std::string("the display \"") + std::getenv(variable) + "\" cannot be opened (" + said +
           ")";
}

// What a program says when no one told EnsureUiApplication whom to tell.
void SayNoDisplay(const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
}

void Pass(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_displayStart.previous)
    {
        g_displayStart.previous(type, context, message);
    }
    else
    {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}

void OnDisplayStartMessage(QtMsgType type, const QMessageLogContext& context,
                           const QString& message)
{
    if (type == QtFatalMsg)
    {
        const std::string said =
            g_displayStart.said.empty() ? message.toStdString() : g_displayStart.said;
        g_displayStart.onFailure(WhyNoDisplay(said));
        _exit(g_displayStart.exitCode);
    }
    if (context.category && std::string_view(context.category).starts_with("qt.qpa"))
    {
        if (g_displayStart.said.empty())
        {
            g_displayStart.said = message.toStdString();
        }
        g_displayStart.held.emplace_back(type,
                                         qFormatLogMessage(type, context, message).toStdString());
        return;
    }
    Pass(type, context, message);
}

void MakeApplication()
{
    static int argc = 1;
    static char name[] = "corvana";
    static char* argv[] = {name, nullptr};
    // Windows are laid out in device pixels from the display's DPI
    // (GetDeviceCaps), so Qt's own scaling would scale them twice; a scale
    // the user sets by hand still wins.
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
    if (!g_displayStart.onFailure)
    {
        g_displayStart.onFailure = &SayNoDisplay;
    }
    g_displayStart.previous = qInstallMessageHandler(&OnDisplayStartMessage);
    new QApplication(argc, argv); // lives as long as the process
    qInstallMessageHandler(g_displayStart.previous);
    for (const auto& [type, text] : std::exchange(g_displayStart.held, {}))
    {
        Pass(type, QMessageLogContext(), QString::fromStdString(text));
    }
    QApplication::setQuitOnLastWindowClosed(false);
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
    EnsureUiApplication();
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
        MakeApplication();
    }
    static DisplayPump* pump = new DisplayPump(QAbstractEventDispatcher::instance());
    msg::SetThreadPump(pump);
    msg::SetMessageTranslator(&detail::TranslateKeyboardMessage);
    msg::SetMessagePosSource(&detail::CursorPosition);
    StartPlacesReportFromEnvironment();
}

DWORD GetDisplayTime()
{
    return detail::ServerTime();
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
