/*
 * Implements the parts common to sessions, connections and requests: time-outs that fall back from
 * child to parent to a default, and the weak list of children. Each object's m_lock guards its own
 * time-outs and list.
 */
#include "platform/net/internet_handles.h"

namespace platform::net
{
namespace
{
// The defaults of a handle that nobody gave a time-out: connect, send, receive.
constexpr DWORD kDefaultTimeouts[3] = {60000, 30000, 30000};
} // namespace

// Maps an option to its index in m_timeouts and kDefaultTimeouts, which must keep the same order.
std::optional<std::size_t> CInternetHandle::TimeoutSlot(DWORD option)
{
    switch (option)
    {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
        return 0;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
        return 1;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
        return 2;
    default:
        return std::nullopt;
    }
}

bool CInternetHandle::SetTimeout(DWORD option, DWORD milliseconds)
{
    const std::optional<std::size_t> slot = TimeoutSlot(option);
    if (!slot)
    {
        return false;
    }
    std::lock_guard guard(m_lock);
    // 0xFFFFFFFF is stored as 0, no limit. That is still a set value, so Timeout returns it and
    // does not ask the parent.
    m_timeouts[*slot] = milliseconds == 0xFFFFFFFF ? 0 : milliseconds;
    return true;
}

DWORD CInternetHandle::Timeout(DWORD option) const
{
    const std::optional<std::size_t> slot = TimeoutSlot(option);
    if (!slot)
    {
        return 0;
    }
    {
        // The lock is released before the parent is asked, so two handles' locks are never held
        // together here.
        std::lock_guard guard(m_lock);
        if (m_timeouts[*slot])
        {
            return *m_timeouts[*slot];
        }
    }
    return m_parent ? m_parent->Timeout(option) : kDefaultTimeouts[*slot];
}

void CInternetHandle::AddChild(const std::shared_ptr<CInternetHandle>& child)
{
    std::lock_guard guard(m_lock);
    // Dropping dead entries here keeps a long-lived parent's list from growing with every closed
    // child.
    std::erase_if(m_children, [](const std::weak_ptr<CInternetHandle>& c) { return c.expired(); });
    m_children.push_back(child);
}

// Returns owning pointers, so the children stay alive while the caller works on them without the
// lock.
std::vector<std::shared_ptr<CInternetHandle>> CInternetHandle::Children()
{
    std::vector<std::shared_ptr<CInternetHandle>> alive;
    std::lock_guard guard(m_lock);
    for (const std::weak_ptr<CInternetHandle>& child : m_children)
    {
        if (std::shared_ptr<CInternetHandle> held = child.lock())
        {
            alive.push_back(std::move(held));
        }
    }
    return alive;
}

InternetHandleTable& InternetHandles()
{
    // Never destroyed: requests may still be closed while the process ends.
    static auto* table = new InternetHandleTable(0xCC0004);
    return *table;
}
} // namespace platform::net
