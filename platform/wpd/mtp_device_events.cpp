// The libmtp device's events and vendor commands: the event thread that
// hands the phone's events to the sink, and the commands sent through it.

#include "platform/wpd/mtp_device.h"

namespace platform::wpd::mtp
{
// Starts the event thread after the open check, with the sink and m_stopEvents set first, because
// the thread uses both from its first turn. A second receiver is refused until StopEvents has
// cleared m_sink.
HRESULT MtpDevice::Advise(EventSink sink, std::u16string& cookie)
{
    std::lock_guard guard(m_lock);
    if (!m_device)
    {
        return E_WPD_DEVICE_NOT_OPEN;
    }
    if (m_sink)
    {
        return HR_ALREADY_EXISTS; // one receiver per device object
    }
    m_sink = std::move(sink);
    cookie = u"{libmtp-events}";
    m_stopEvents = false;
    m_events = std::thread([this] { EventLoop(); });
    return S_OK;
}

HRESULT MtpDevice::Unadvise(std::u16string_view)
{
    StopEvents();
    return S_OK;
}

HRESULT MtpDevice::SendCommand(const ValueSet& parameters, ValueSet& results)
{
    std::lock_guard guard(m_lock);
    if (!m_device)
    {
        return E_WPD_DEVICE_NOT_OPEN;
    }
    return m_vendor->Send(parameters, results);
}

void MtpDevice::OnMtpEvent(int ret, LIBMTP_event_t event, uint32_t param, void* self)
{
    static_cast<MtpDevice*>(self)->Deliver(ret, event, param);
}

void MtpDevice::Deliver(int ret, LIBMTP_event_t event, uint32_t param)
{
    // The armed read is used up once libmtp calls back, after a failed read as well, so EventLoop
    // has to arm the next one.
    m_armed = false;
    if (ret != LIBMTP_HANDLER_RETURN_OK)
    {
        return;
    }
    ValueSet values;
    {
        std::lock_guard guard(m_lock);
        if (event == LIBMTP_EVENT_OBJECT_ADDED)
        {
            values.Set(WPD_EVENT_PARAMETER_EVENT_ID, WPD_EVENT_OBJECT_ADDED);
            if (m_ids)
            {
                m_ids->Added();
            }
            // An object that Known does not find is still announced, but without its values.
            if (m_device && Known(param))
            {
                ObjectValues(param, values);
            }
        }
        else if (event == LIBMTP_EVENT_OBJECT_REMOVED)
        {
            values.Set(WPD_EVENT_PARAMETER_EVENT_ID, WPD_EVENT_OBJECT_REMOVED);
            values.Set(WPD_OBJECT_ID, HandleObjectId(param));
            m_objects.erase(param);
            if (m_ids)
            {
                m_ids->Forget(param);
            }
        }
        else
        {
            return;
        }
        values.Set(WPD_EVENT_PARAMETER_EVENT_ID, event == LIBMTP_EVENT_OBJECT_ADDED
                                                     ? WPD_EVENT_OBJECT_ADDED
                                                     : WPD_EVENT_OBJECT_REMOVED);
        values.Set(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, m_deviceId);
    }
    // The sink is called after m_lock is released, so it can call device methods that take the
    // lock.
    if (m_sink)
    {
        m_sink(values);
    }
}

void MtpDevice::EventLoop()
{
    while (!m_stopEvents)
    {
        if (!m_armed)
        {
            m_armed = LIBMTP_Read_Event_Async(m_device, &MtpDevice::OnMtpEvent, this) == 0;
            if (!m_armed)
            {
                return;
            }
        }
        // Waits at most 0.2 seconds for events, which bounds how long StopEvents waits for an idle
        // loop.
        timeval wait{0, 200000};
        int completed = 0;
        LIBMTP_Handle_Events_Timeout_Completed(&wait, &completed);
    }
}

// Raises the flag, joins the thread and then drops the sink, in that order, so a Deliver still
// running finds its sink intact. Call it without holding m_lock, which Deliver takes, and not from
// the sink, which runs on the thread joined here.
void MtpDevice::StopEvents()
{
    m_stopEvents = true;
    if (m_events.joinable())
    {
        m_events.join();
    }
    m_sink = nullptr;
}
} // namespace platform::wpd::mtp
