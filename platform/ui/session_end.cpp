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
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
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
