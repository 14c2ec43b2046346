#pragma once

// The simulated phone's cable (plugged_phone.h), pulled out at any moment
// and plugged in again as a person does it, with no eject first: its USB
// device goes with its volumes, whose files are out of reach from then on
// (SimulatedBackend::Pull), its MTP side goes, and its services on the
// loopback stop answering (`services` is told, false when the phone goes).
// Plugged in again, the same phone comes back with what its volumes held.
// Any thread may pull or plug; one change at a time.

#include "testing/device/plugged_phone.h"

#include <functional>
#include <mutex>
#include <utility>

namespace corvana::testing
{
class PhoneCable
{
public:
    explicit PhoneCable(PluggedPhone& phone, std::function<void(bool in)> services = {})
        : m_phone(phone), m_services(std::move(services))
    {
    }

    // False when it was out already.
    bool PullOut() { return Set(false); }
    // False when it was in already.
    bool PlugIn() { return Set(true); }

private:
    bool Set(bool in)
    {
        std::lock_guard guard(m_lock);
        if (in == m_in)
        {
            return false;
        }
        m_in = in;
        // The services go with the phone's network, before the device tree tells.
        if (!in && m_services)
        {
            m_services(false);
        }
        const bool tree = in ? m_phone.tree->Arrive("phone") : m_phone.tree->Pull("phone");
        const bool portable =
            in ? m_phone.phones->Arrive("phone") : m_phone.phones->Remove("phone");
        if (in && m_services)
        {
            m_services(true);
        }
        return tree && portable;
    }

    PluggedPhone& m_phone;
    std::function<void(bool in)> m_services;
    std::mutex m_lock;
    bool m_in = true;
};
} // namespace corvana::testing
