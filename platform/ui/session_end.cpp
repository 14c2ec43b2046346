#include "platform/ui/session_end.h"

#include "platform/msg/messages.h"
#include "platform/msg/modal_loop.h"
#include "platform/msg/queue.h"
#include "platform/msg/windows.h"
#include "platform/ui/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::ui
{
namespace
{
int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0;

void OnSignal(int number)
{
    const int saved = errno;
    g_signal = number;
    const char byte = 1;
    // A full pipe already holds an end that is yet to be read.
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}

void PostEndSession()
{
    // An open menu runs a loop of the display's own, in which the thread's
    // queue waits: it closes first, as a click beside it closes it.
    for (int open = 0; open < 8 && QApplication::activePopupWidget(); ++open)
    {
        QApplication::activePopupWidget()->close();
    }
    // A dialog of the display's own (a folder or file picker) runs inside
    // the innermost of the thread's loops: it is cancelled first.
    for (int open = 0; open < 8; ++open)
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
        {
            break;
        }
        dialog->reject();
    }
    msg::UnwindModalLoops(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    for (HWND hwnd : msg::BroadcastTargets())
    {
        if (!msg::RunsModalLoopFor(hwnd))
        {
            msg::PostMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        }
    }
}

// Qt ends a program whose X connection broke from inside its event
// processing (exit(1), right after its warning), so the windows would never
// hear of it, and what they hold would be left to exit(), which destroys
// the libraries' statics under it. The warning comes first: once the
// connection is in error, each top-level window is told the session ended
// and destroyed, newest first, the thread's queue no longer waiting on the
// display (which would go back into Qt).
QtMessageHandler g_qtHandler = nullptr;

bool DisplayConnectionBroken()
{
    using HasError = int (*)(void*);
    static const auto hasError =
        reinterpret_cast<HasError>(dlsym(RTLD_DEFAULT, "xcb_connection_has_error"));
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return hasError && x11 && x11->connection() && hasError(x11->connection()) != 0;
}

void EndSessionOfLostDisplay()
{
    msg::SetThreadPump(nullptr);
    std::vector<HWND> windows = msg::BroadcastTargets();
    std::reverse(windows.begin(), windows.end());
    for (HWND hwnd : windows)
    {
        msg::SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    }
    for (HWND hwnd : windows)
    {
        msg::DestroyWindow(hwnd);
    }
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_qtHandler(type, context, text);
    static bool ending = false;
    if (!ending && DisplayConnectionBroken())
    {
        ending = true;
        EndSessionOfLostDisplay();
    }
}

// The session manager's quit reaches the application as a Quit event;
// Qt would only end event loops the program does not run.
class QuitFilter : public QObject
{
public:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == QCoreApplication::instance() && event->type() == QEvent::Quit)
        {
            PostEndSession();
            return true;
        }
        return QObject::eventFilter(target, event);
    }
};
} // namespace

bool WatchSessionEnd()
{
    static const bool watching = []
    {
        EnsureUiApplication();
        if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            return false;
        }
        auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated,
                         []
                         {
                             char bytes[64];
                             while (read(g_pipe[0], bytes, sizeof bytes) > 0)
                             {
                             }
                             if (msg::BroadcastTargets().empty())
                             {
                                 // No window to close: the signal does what it
                                 // does to a program that does not watch it.
                                 std::signal(g_signal, SIG_DFL);
                                 std::raise(g_signal);
                             }
                             PostEndSession();
                         });
        QCoreApplication::instance()->installEventFilter(new QuitFilter);
        g_qtHandler = qInstallMessageHandler(&OnQtMessage);
        struct sigaction action = {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(SIGTERM, &action, nullptr) == 0 &&
               sigaction(SIGHUP, &action, nullptr) == 0;
    }();
    return watching;
}
} // namespace platform::ui
