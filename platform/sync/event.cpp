/*
 * Puts events behind handles: setting or resetting looks the event up and changes its flag under
 * the kernel lock, the same lock under which waits test it.
 */
#include "platform/sync/event.h"

#include "platform/sync/kernel_object.h"

namespace platform::sync
{
namespace
{
class CEvent final : public detail::CKernelObject
{
public:
    CEvent(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    bool TryAcquire(DWORD) override
    {
        if (!m_signalled)
        {
            return false;
        }
        if (!m_manualReset)
        {
            // The successful wait consumes the signal: if one Set wakes two waiters, the second
            // finds false and sleeps again.
            m_signalled = false;
        }
        return true;
    }

    void Set(bool signalled)
    {
        m_signalled = signalled;
        if (signalled)
        {
            WakeWaiters();
        }
    }

private:
    const bool m_manualReset;
    bool m_signalled;
};

BOOL Change(HANDLE handle, bool signalled)
{
    auto event = detail::FindHandleOf<CEvent>(handle);
    if (!event)
    {
        return FALSE;
    }
    // Taken only after the lookup, which locks this same non-recursive mutex itself.
    std::lock_guard lock(detail::KernelLock());
    event->Set(signalled);
    return TRUE;
}
} // namespace

HANDLE CreateEvent(BOOL manualReset, BOOL initialState)
{
    return detail::AddHandle(std::make_shared<CEvent>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    return Change(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return Change(event, false);
}
} // namespace platform::sync
