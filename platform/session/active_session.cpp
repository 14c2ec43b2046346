/*
 * Follows whether a seat's active session belongs to this process's user. The constructor starts a
 * thread that connects to the system bus, looks up the seat, subscribes to its property changes
 * and reads the first answer, while the constructor waits for that to end. Each later signal is
 * handled on the same thread by a new read. The answer sits in two atomics that other threads
 * poll, and the failure text is kept under a mutex. The destructor ends the thread's main loop and
 * joins it before the shared state is freed.
 */
#include "platform/session/active_session.h"

#include "platform/session/bus_call.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform::session
{
namespace
{
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSeatInterface = "org.freedesktop.login1.Seat";
} // namespace

struct ActiveSessionWatch::State
{
    std::string seat;
    std::function<void(bool)> onChange;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::unique_ptr<detail::BusConnection> bus;
    std::string seatPath;
    guint subscription = 0;
    std::atomic<bool> known{false};
    std::atomic<bool> active{false};
    mutable std::mutex failureLock;
    std::string failure;
    std::thread thread;

    // Runs after the thread was joined; Run() has already dropped the bus by then.
    ~State()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void Fail(const std::string& why)
    {
        std::lock_guard hold(failureLock);
        failure = why;
    }

    // Whether the seat's active session is one of this user's; false with
    // the failure when logind cannot say.
    bool Read(bool* pbActive)
    {
        std::string why;
        // The reference returned is owned here, so each path below unrefs it.
        GVariant* session =
            bus->GetProperty(kLogind, seatPath.c_str(), kSeatInterface, "ActiveSession", &why);
        if (!session)
        {
            Fail(why);
            return false;
        }
        const gchar* id = nullptr;
        const gchar* path = nullptr;
        // The "&" formats lend pointers into the variant, so the path is copied and the id tested
        // before the unref.
        g_variant_get(session, "(&s&o)", &id, &path);
        const std::string sessionPath = path ? path : "/";
        const bool bNone = !id || !*id || sessionPath == "/";
        g_variant_unref(session);
        if (bNone)
        {
            *pbActive = false; // the seat shows a greeter or nothing
            return true;
        }
        // The session's owner is compared, not its id, so a switch between two sessions of the
        // same user leaves the answer as it was.
        GVariant* user = bus->GetProperty(kLogind, sessionPath.c_str(),
                                          "org.freedesktop.login1.Session", "User", &why);
        if (!user)
        {
            Fail(why);
            return false;
        }
        guint32 uid = 0;
        const gchar* userPath = nullptr;
        g_variant_get(user, "(u&o)", &uid, &userPath);
        g_variant_unref(user);
        *pbActive = uid == getuid();
        return true;
    }

    void Connect()
    {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!address)
        {
            Fail("no system bus: " + detail::TakeMessage(error));
            return;
        }
        // A connection that fails to open still gives an object; the call below then returns null
        // with the reason, so one check covers both.
        bus = std::make_unique<detail::BusConnection>(address, false);
        g_free(address);
        std::string why;
        GVariant* reply =
            bus->Call(kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "GetSeat", g_variant_new("(s)", seat.c_str()), G_VARIANT_TYPE("(o)"), &why);
        if (!reply)
        {
            Fail(why);
            return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        seatPath = path;
        g_variant_unref(reply);
        // Subscribed before the first read, so no change falls between them.
        subscription = g_dbus_connection_signal_subscribe(
            bus->Get(), kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            seatPath.c_str(), kSeatInterface, G_DBUS_SIGNAL_FLAGS_NONE, &State::OnChanged, this,
            nullptr);
        // The first answer is stored without calling onChange; the constructor's caller reads it
        // from IsActive().
        bool bActive = false;
        if (Read(&bActive))
        {
            active = bActive;
            known = true;
        }
    }

    static void OnChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant*, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        bool bActive = false;
        // A failed read keeps the last answer and tells nobody.
        if (!state->Read(&bActive))
        {
            return;
        }
        state->known = true;
        // The signal covers other seat properties too, so only a flip is told: stored false and
        // read true calls onChange(true), a second true calls nothing. After a failed first read
        // the stored value is false, so a false answer then sets only known.
        if (state->active.exchange(bActive) != bActive && state->onChange)
        {
            state->onChange(bActive);
        }
    }

    void Run(std::promise<void>& ready)
    {
        // Must come before Connect(): GDBus delivers signals to the context that is the thread's
        // default at the time of subscribing.
        g_main_context_push_thread_default(context);
        Connect();
        ready.set_value();
        // Runs even when Connect() failed, and then just waits for the destructor's quit.
        g_main_loop_run(loop);
        // Zero when Connect() returned early, where bus may be null.
        if (subscription)
        {
            g_dbus_connection_signal_unsubscribe(bus->Get(), subscription);
        }
        bus.reset();
        // What the connection still has queued for this context goes with it.
        while (g_main_context_iteration(context, FALSE))
        {
        }
        g_main_context_pop_thread_default(context);
    }
};

ActiveSessionWatch::ActiveSessionWatch(std::string seat, std::function<void(bool bActive)> onChange)
    : m_state(std::make_unique<State>())
{
    m_state->seat = std::move(seat);
    m_state->onChange = std::move(onChange);
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    m_state->thread = std::thread([state = m_state.get(), &ready] { state->Run(ready); });
    // Waits for up to three calls of 5000 ms each (seat, active session, its user), so about 15 s
    // plus the connecting.
    started.wait();
}

ActiveSessionWatch::~ActiveSessionWatch()
{
    // Quit from inside the loop: a quit before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean
        {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_state->loop, nullptr);
    g_source_attach(quit, m_state->context);
    g_source_unref(quit);
    // onChange runs on this thread, so it must not destroy the watch.
    m_state->thread.join();
}

bool ActiveSessionWatch::Known() const
{
    return m_state->known;
}

bool ActiveSessionWatch::IsActive() const
{
    return m_state->known && m_state->active;
}

std::string ActiveSessionWatch::Failure() const
{
    std::lock_guard hold(m_state->failureLock);
    // A failure stored after a good answer stays hidden, since known is never reset.
    return m_state->known ? std::string() : m_state->failure;
}
} // namespace platform::session
