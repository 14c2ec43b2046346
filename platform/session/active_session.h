#pragma once

// Whether this user's session is the active one on a seat, as logind says
// over the system bus: the session whose user the udev rule's "uaccess"
// gives the seat's devices to. The watch keeps its own connection to the
// bus on a thread of its own and tells of every change there (a switch of
// users, a log-out), reading logind's seat again whenever logind says it
// changed.
//
// Limits: without a system bus or logind (a container, a machine without
// systemd) nothing is known, and Known() says so; a logind that starts
// later is not noticed, nor a seat that is made later.

#include "platform/base/export.h"

#include <functional>
#include <memory>
#include <string>

CORVANA_PLATFORM_API_BEGIN

namespace platform::session
{
class ActiveSessionWatch
{
public:
    // Asks logind before it returns; onChange gets each later answer that
    // differs from the one before, on the watch's thread.
    ActiveSessionWatch(std::string seat, std::function<void(bool bActive)> onChange);
    ~ActiveSessionWatch();
    ActiveSessionWatch(const ActiveSessionWatch&) = delete;
    ActiveSessionWatch& operator=(const ActiveSessionWatch&) = delete;

    // Whether logind answered.
    bool Known() const;
    // The latest answer; false while nothing is known.
    bool IsActive() const;
    // Why nothing is known (empty when logind answered).
    std::string Failure() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
} // namespace platform::session

CORVANA_PLATFORM_API_END
