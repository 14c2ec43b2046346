/*
 * Fetches the persistent ids of a phone's objects and remembers them in two maps, handle to id and
 * id to handle. A single lookup goes through Of and Ask, a listing through KeepListed, and both
 * store what they get through Keep, so the two maps change together. Refused is the one-way
 * switch: it sets m_derived and drops the channel, and the requests test that flag before they
 * touch the channel. From then on Of answers S_FALSE for objects it has not met, while ids already
 * kept stay valid.
 */
#include "platform/wpd/mtp_persistent_ids.h"

#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/logging/ledgerline_client.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/ptp.h"

#include <algorithm>

namespace platform::wpd::mtp
{
namespace
{
constexpr std::uint32_t kAllObjects = 0xFFFFFFFF;

// Answers that say the phone has no such property or cannot be asked so.
bool IsRefusal(std::uint16_t response)
{
    return response == ptp::kOperationNotSupported || response == ptp::kParameterNotSupported ||
           response == ptp::kInvalidObjectPropCode || response == ptp::kInvalidObjectPropFormat;
}

void Log(const std::u16string& line)
{
    base::OutputDebugStringW((line + u"\n").c_str());
    static Ledgerline::ILogger* const logger = Ledgerline::OpenLogger(u"WPD");
    if (logger != nullptr)
    {
        // The line goes in as an argument, not as the format, so a percent sign in a device id is
        // printed as it is. Without a logger the debug output above is the sole trace.
        logger->Warn(u"%s", line.c_str());
    }
}
} // namespace

PersistentIds::PersistentIds(std::unique_ptr<IPtpChannel> channel, std::u16string deviceId,
                             const std::string& why)
    : m_channel(std::move(channel)), m_deviceId(std::move(deviceId))
{
    // Going through Refused at once sets m_derived, so the methods need no null check of their own
    // for a missing channel.
    if (!m_channel)
    {
        Refused(why);
    }
}

void PersistentIds::Refused(const std::string& why)
{
    if (m_derived)
    {
        return;
    }
    m_derived = true;
    m_channel.reset();
    Log(base::Format(u"Portable device %s gives no persistent ids of its own (%s): its objects' "
                     u"ids are derived from storage and path and change when an object is "
                     u"renamed or moved",
                     m_deviceId.c_str(), base::Utf8ToUtf16(why).c_str()));
}

// True only for an answer of kOk. After false the caller reads m_derived to tell a lasting refusal
// from a passing one, for which answer.response holds the phone's code.
bool PersistentIds::Ask(std::uint16_t operation, const std::vector<std::uint32_t>& parameters,
                        IPtpChannel::Answer& answer)
{
    if (m_derived)
    {
        return false;
    }
    if (!m_channel->Transact(operation, parameters, answer))
    {
        Refused("its MTP interface did not answer our request");
        return false;
    }
    // Only the property's own request tells whether the phone has it: a
    // phone may list no properties, or not every object's at once.
    if (operation == ptp::kGetObjectPropValue && IsRefusal(answer.response))
    {
        Refused(base::Format("it refuses the property, answering 0x%04X", answer.response));
        return false;
    }
    return answer.response == ptp::kOk;
}

// Whether the phone lists properties (GetObjectPropList), from its device
// information, asked once.
bool PersistentIds::Lists()
{
    if (!m_lists && !m_derived)
    {
        IPtpChannel::Answer answer;
        bool lists = false;
        // Sent without Ask, so a failure here just means that nothing is listed and does not make
        // the ids derived. The result is stored either way, so a failed request is not repeated.
        if (m_channel->Transact(ptp::kGetDeviceInfo, {}, answer) && answer.response == ptp::kOk)
        {
            ptp::Reader info(answer.data);
            // Steps over the fields ahead of the operation list: standard version, vendor
            // extension id, its version, its description and the functional mode. They must be
            // read in this order for the array to start at the right byte.
            info.U16();
            info.U32();
            info.U16();
            info.String();
            info.U16();
            const std::vector<std::uint16_t> operations = info.U16Array();
            lists = info.Ok() && std::find(operations.begin(), operations.end(),
                                           ptp::kGetObjectPropList) != operations.end();
        }
        m_lists = lists;
    }
    return m_lists.value_or(false);
}

// The value needs at least 16 bytes: Of checks the size, and KeepListed passes only values of the
// 128-bit type. Forget comes first so that an object whose id has changed leaves no old id
// pointing at it.
void PersistentIds::Keep(std::uint32_t handle, const Bytes& value)
{
    ptp::Uint128 id{};
    std::copy_n(value.begin(), id.size(), id.begin());
    const std::u16string puid = OwnPersistentId(id);
    Forget(handle);
    m_ids[handle] = puid;
    m_handles[puid] = handle;
}

HRESULT PersistentIds::Of(std::uint32_t handle, std::u16string& puid)
{
    if (auto it = m_ids.find(handle); it != m_ids.end())
    {
        puid = it->second;
        return S_OK;
    }
    IPtpChannel::Answer answer;
    if (!Ask(ptp::kGetObjectPropValue, {handle, ptp::kPropPersistentUniqueId}, answer))
    {
        // m_derived is tested first, because a refusal also leaves a response code in the answer.
        return m_derived                             ? S_FALSE
               : answer.response == ptp::kDeviceBusy ? HR_BUSY
                                                     : MtpResponse(answer.response);
    }
    if (answer.data.size() < sizeof(ptp::Uint128))
    {
        Refused("it answers the property without a 128-bit value");
        return S_FALSE;
    }
    Keep(handle, answer.data);
    puid = m_ids[handle];
    return S_OK;
}

bool PersistentIds::KeepListed(const std::vector<std::uint32_t>& parameters)
{
    IPtpChannel::Answer answer;
    if (m_derived || !Lists() || !Ask(ptp::kGetObjectPropList, parameters, answer))
    {
        return false;
    }
    const auto elements = ptp::ReadPropertyList(answer.data);
    for (const ptp::PropertyElement& element :
         elements.value_or(std::vector<ptp::PropertyElement>()))
    {
        if (element.property == ptp::kPropPersistentUniqueId && element.type == ptp::kTypeUint128)
        {
            Keep(element.handle, element.value);
        }
    }
    // An empty list counts as an answer, while one that cannot be read gives false and keeps
    // nothing.
    return elements.has_value();
}

void PersistentIds::LearnChildren(std::uint32_t folder)
{
    // The parameters are handle, format, property, property group and depth; 0 leaves the format
    // open and depth 1 reaches the children. The result can be ignored, since Of asks singly for
    // an id not learned here.
    KeepListed({folder, 0, ptp::kPropPersistentUniqueId, 0, 1});
}

std::optional<std::uint32_t> PersistentIds::Find(const std::u16string& puid)
{
    auto it = m_handles.find(puid);
    if (it == m_handles.end() && !KnowsAll() &&
        KeepListed({kAllObjects, 0, ptp::kPropPersistentUniqueId, 0, 0}))
    {
        // Marks the listing as complete, so further unknown ids are answered without a request
        // until Added is called. A failed listing is not marked, and the next Find may try again.
        KnowAll();
        it = m_handles.find(puid);
    }
    return it == m_handles.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

void PersistentIds::Forget(std::uint32_t handle)
{
    if (auto it = m_ids.find(handle); it != m_ids.end())
    {
        m_handles.erase(it->second);
        m_ids.erase(it);
    }
}
} // namespace platform::wpd::mtp
