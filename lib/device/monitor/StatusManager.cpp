/*
 * Keeps the table of present device interfaces and turns their comings and goings into events for
 * the sink. An arrival makes a node, relates it to nodes already present and leaves watches for
 * those still awaited; when the last watch of a node is filled the node is complete and is offered
 * to its own owners in turn. A removal undoes this and puts a watch back for the owner. The class
 * handlers compute the states and call back here, where a transition table decides which changes
 * become events. Events are queued while the manager's lock is held and handed to the sink after
 * the outermost entry has released it.
 */
#include "lib/device/monitor/StatusManager.h"

#include "lib/device/monitor/DeviceTree.h"
#include "lib/device/monitor/EventSink.h"
#include "lib/device/monitor/Handlers.h"
#include "lib/device/monitor/InterfaceClasses.h"
#include "platform/base/case.h"
#include "platform/base/format.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <thread>

namespace Plugwatch
{
namespace
{
// Rows of the transition table: previous, current, arrival, removal, care only.
struct Transition
{
    // A row matches on the exact pair of previous and current state.
    std::int32_t previous;
    std::int32_t current;
    // Picks the arrival event; a row without it is reported as a removal, so OK to Unavailable,
    // which has neither flag, still gives a removal event.
    bool arrival;
    // Lets a device's own change run the hub port probe; it does not choose the event code.
    bool removal;
    // For a device, such a row counts only while the surprise-removal option is on; for a disk it
    // is dropped whatever the option says.
    bool careOnly;
};
constexpr Transition kTransitions[] = {
    {enumDeviceState_Unavailable, enumDeviceState_Removal, false, true, true},
    {enumDeviceState_OK, enumDeviceState_Unavailable, false, false, false},
    {enumDeviceState_OK, enumDeviceState_Removal, false, true, false},
    {enumDeviceState_Unavailable, enumDeviceState_OK, true, false, false},
    {enumDeviceState_Unknown, enumDeviceState_OK, true, false, false},
};

// Null means that the change is not reported. A node starts as Unknown, so Unknown to OK finds the
// arrival row, while Unknown to Unavailable has no row and stays quiet. Nothing leads out of
// Removal.
const Transition* FindTransition(std::int32_t previous, std::int32_t current)
{
    if (current == enumDeviceState_Unknown || previous == enumDeviceState_Removal)
    {
        return nullptr;
    }
    for (const Transition& t : kTransitions)
    {
        if (t.previous == previous && t.current == current)
        {
            return &t;
        }
    }
    return nullptr;
}

// What the surprise-removal probe logs in place of a missing value.
constexpr std::uint16_t kNoVendor = 0x1111;
constexpr std::uint16_t kNoProduct = 0x2222;
// Unlike the two ids above, this one also takes part in the comparison with what the port reports.
constexpr std::u16string_view kNoSerial = u"{B776B2CC-D287-439f-8097-0B0F67C954F1}";

// The text is formatted first and passed on as an argument, so a percent sign inside a serial
// number is not taken for a format of the outer call.
void LogProbe(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::u16string text = platform::base::FormatV(format, args);
    va_end(args);
    Log(1, u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: %ws", text.c_str());
}

// A missing property reads as an empty string, so callers need one test for both.
std::u16string Text(const CDeviceNode& node, std::int32_t id)
{
    return node.GetString(id).value_or(u"");
}
} // namespace

// The depth changes under the lock alone, which lets the destructor recognise the outermost entry
// as the one that brings it back to 0.
CDeviceStatusManager::Entry::Entry(CDeviceStatusManager& manager) : m_manager(manager)
{
    m_manager.m_lock.Lock();
    ++m_manager.m_nDepth;
}

CDeviceStatusManager::Entry::~Entry()
{
    // An entry that made no events delivers none: it may come from inside a
    // delivery (the client's callback setting its filter or model list),
    // and another thread's event must not reach the callback from there.
    bool deliver = false;
    if (--m_manager.m_nDepth == 0)
    {
        // The flag is read and cleared before the unlock, since another thread may enter and set
        // it for its own events right after.
        deliver = m_manager.m_bMadeEvents;
        m_manager.m_bMadeEvents = false;
    }
    m_manager.m_lock.Unlock();
    // Delivery waits until the lock is released, so the sink's callback can enter the manager
    // again and other threads are not held up by it.
    if (deliver)
    {
        m_manager.DeliverPending();
    }
}

// Lets one thread at a time empty the queue, which keeps the events in the order they were queued.
// A second caller, or a callback that made new events, returns at once, and the running loop picks
// up what it queued.
void CDeviceStatusManager::DeliverPending()
{
    std::unique_lock guard(m_pendingLock);
    if (m_bDelivering)
    {
        return;
    }
    m_bDelivering = true;
    while (!m_pending.empty())
    {
        // The event is taken out of the queue and the queue's lock dropped for the call, because
        // the callback may cause further events to be pushed.
        const PendingEvent pending = std::move(m_pending.front());
        m_pending.pop_front();
        guard.unlock();
        m_sink.Deliver(pending.event, pending.forced, pending.filtered);
        guard.lock();
    }
    // Cleared under the same lock as the last check for an empty queue. An event pushed afterwards
    // finds the flag down, so its own thread delivers it and none is left lying.
    m_bDelivering = false;
}

CDeviceStatusManager::CDeviceStatusManager(IDeviceStatusEventSink& sink)
    : m_sink(sink), m_nodes(std::make_unique<CDeviceNodeKeyComparer>())
{
    std::unique_ptr<IDeviceStatusHandler> handlers[] = {
        std::make_unique<CUSBStatusHandler>(*this),
        std::make_unique<CWPDDeviceStatusHandler>(*this),
        std::make_unique<CDiskDeviceStatusHandler>(*this),
        std::make_unique<CVolumeDeviceStatusHandler>(*this),
        std::make_unique<CImageDeviceStatusHandler>(*this),
        std::make_unique<CNetworkCardDeviceStatusHandler>(*this),
    };
    for (auto& handler : handlers)
    {
        // Copied before the handler is moved into the map, so that the key is not read through a
        // pointer already given away.
        const std::u16string cls = handler->InterfaceClass();
        m_handlers.emplace(cls, std::move(handler));
    }
}

// Runs just OnNodeRemoved for the nodes, without the deactivation and the notices to owners that
// Removal gives. No Entry is made, so nothing reaches the sink from here.
CDeviceStatusManager::~CDeviceStatusManager()
{
    std::lock_guard guard(m_lock); // nothing is delivered any more
    ScopedEnumeration<CDeviceNode> nodes(m_nodes, nullptr);
    while (CDeviceNode* node = nodes.Next())
    {
        if (IDeviceStatusHandler* handler = HandlerOf(Text(*node, enumNodeProperty_Class)))
        {
            handler->OnNodeRemoved(*node);
        }
    }
    m_relations.Clear();
    m_watches.Clear();
    m_nodes.Clear();
}

IDeviceStatusHandler* CDeviceStatusManager::HandlerOf(const std::u16string& classGuid) const
{
    // The lookup is made in upper case, so a handler is found only if its own class string, the
    // key in the map, is in upper case too.
    const auto it = m_handlers.find(platform::base::ToUpper(classGuid));
    return it == m_handlers.end() ? nullptr : it->second.get();
}

// Returns the handler if its filter lets the path through. Otherwise the result is null and
// refused tells why: 0 for an interface that is ignored on purpose, which the caller then reports
// as success, and the error for an unknown class or a failed filter. The value of refused means
// nothing when a handler is returned.
IDeviceStatusHandler* CDeviceStatusManager::Admitted(int operation, const std::u16string& path,
                                                     const std::u16string& classGuid,
                                                     std::int32_t* refused)
{
    IDeviceStatusHandler* handler = HandlerOf(classGuid);
    const int filtered = handler ? handler->Filter(operation, path) : kStatusFailure;
    *refused = filtered == kStatusIgnore ? 0 : PLUGWATCH_E_NOHANDLER;
    return filtered == kStatusFailure || filtered == kStatusIgnore ? nullptr : handler;
}

// Gives nothing if the path is unknown or its class has no handler. The node pointer holds until
// that node is removed, so callers look it up again after steps that may change the table.
std::optional<CDeviceStatusManager::Located>
CDeviceStatusManager::Locate(const std::u16string& path)
{
    ICollectionData* data = nullptr;
    if (!m_nodes.Find(path, &data))
    {
        return std::nullopt;
    }
    auto* node = static_cast<CDeviceNode*>(data);
    IDeviceStatusHandler* handler = HandlerOf(Text(*node, enumNodeProperty_Class));
    if (!handler)
    {
        return std::nullopt;
    }
    return Located{node, handler};
}

// The class strings are joined without a separator.
std::u16string CDeviceStatusManager::ClassList() const
{
    std::u16string out;
    for (const auto& entry : m_handlers)
    {
        out += entry.first;
    }
    return out;
}

// The type behind value depends on the code: a 32-bit number for the switches and counts, a block
// of bytes for the filter, an array of strings for the model list. An unknown code is ignored.
void CDeviceStatusManager::SetOption(std::int32_t code, const void* value)
{
    // Reads the value only when called, so the options that carry other types are not read as a
    // number.
    const auto number = [&] { return *static_cast<const std::int32_t*>(value); };
    switch (code)
    {
    case enumHandlerOption_CareSurpriseRemoval:
        m_lCare = number() != 0;
        break;
    case enumHandlerOption_Attempts:
        m_lAttempts = number();
        break;
    case enumHandlerOption_Wait:
        m_lWait = number();
        break;
    case enumHandlerOption_ForcedDisk:
        m_lForcedDisk = number() != 0;
        break;
    case enumHandlerOption_FirstScan:
    {
        // A nonzero value starts the scan with an empty set that Arrival fills; zero ends it and
        // removes the nodes that did not turn up. Zero without a scan under way does nothing.
        Entry entry(*this);
        if (number())
        {
            m_scanned.emplace();
        }
        else if (m_scanned)
        {
            RemoveUnscanned();
        }
        break;
    }
    case enumHandlerOption_Filter:
    {
        Entry entry(*this);
        // The block starts with a 4-byte length that does not count itself: with a length of 10,
        // bytes 4 to 13 are loaded, so the caller must provide 14. The length is copied out
        // because the block need not be aligned for a 32-bit read.
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        std::uint32_t length = 0;
        std::memcpy(&length, bytes, sizeof length);
        m_filter.Load(std::vector<std::uint8_t>(bytes + 4, bytes + 4 + length));
        break;
    }
    case enumHandlerOption_ModelList:
    {
        Entry entry(*this);
        SetModelList(static_cast<const WCHAR* const*>(value));
        break;
    }
    default:
        break;
    }
}

// Unknown stands for an untracked path as well as for a node with no state yet.
std::int32_t CDeviceStatusManager::StateOf(const std::u16string& path)
{
    Entry entry(*this);
    const auto found = Locate(path);
    return found ? found->node->GetInt(enumNodeProperty_State).value_or(enumDeviceState_Unknown)
                 : enumDeviceState_Unknown;
}

// Adds the lock and the delivery around Arrival. Code that is already inside an entry, such as
// ReliveDevice, calls Arrival and Removal directly.
std::int32_t CDeviceStatusManager::InterfaceArrival(const std::u16string& path,
                                                    const std::u16string& classGuid)
{
    Entry entry(*this);
    return Arrival(path, classGuid);
}

std::int32_t CDeviceStatusManager::InterfaceRemoval(const std::u16string& path,
                                                    const std::u16string& classGuid)
{
    Entry entry(*this);
    return Removal(path, classGuid);
}

// The data is what the owner's handler set in OnRelate; it comes back to that handler in
// OnRelatedChange and OnRelatedRemoval. Relations are later found by filter, with 0 selecting by
// owner and 1 by the related node.
void CDeviceStatusManager::AddRelation(const std::u16string& owner, const std::u16string& related,
                                       std::int32_t data)
{
    m_relations.Add({}, std::make_unique<CDeviceRelation>(owner, related, data));
}

// Works through the checks first and changes the table only when they have passed, so a refused
// interface leaves no node, relation or watch behind.
std::int32_t CDeviceStatusManager::Arrival(const std::u16string& path,
                                           const std::u16string& classGuid)
{
    // Must come before the early returns: an interface that is known already leaves further down,
    // and without this note the end of the scan would remove it.
    if (m_scanned)
    {
        m_scanned->insert(platform::base::ToUpper(path));
    }
    std::int32_t refused = 0;
    IDeviceStatusHandler* handler = Admitted(kFilterArrival, path, classGuid, &refused);
    if (!handler)
    {
        return refused;
    }
    std::u16string related;
    if (handler->GetRelatedClasses(path, &related) != kStatusSuccess)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    const auto instance = GetInstanceOfInterface(classGuid, path);
    if (!instance || instance->empty())
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    if (m_nodes.Find(path, nullptr))
    {
        return 0; // an interface that is known already (seen by the first scan and again)
    }
    auto created = std::make_unique<CDeviceNode>();
    CDeviceNode* node = created.get();
    node->SetString(enumNodeProperty_Path, path);
    node->SetString(enumNodeProperty_Class, classGuid);
    node->SetString(enumNodeProperty_InstanceId, *instance);
    // The starting state matters to the transition table, where Unknown to OK is a reported
    // arrival.
    node->SetInt(enumNodeProperty_State, enumDeviceState_Unknown);
    // The table takes ownership and the plain pointer goes on being used. The node is in the table
    // before the handler hears of it, so a lookup by path finds it from then on.
    m_nodes.Add(path, std::move(created));
    handler->OnNodeCreated(*node);

    // For each related class the handler says how many nodes it wants. Fitting nodes that are
    // present are related at once, the rest are waited for. If 2 disks are wanted and 1 is
    // present, wanted drops to 1 and one watch is left.
    for (const std::u16string& cls : SplitClassList(related))
    {
        std::int32_t wanted = 0;
        handler->GetRelationCount(*node, cls, &wanted);
        if (wanted > 0)
        {
            ScopedEnumeration<CDeviceNode> candidates(
                m_nodes, std::make_unique<CDeviceNodeEnumFilter>(cls, enumNodeProperty_Class));
            while (CDeviceNode* other = candidates.Next())
            {
                std::int32_t data = 0;
                const int answer = handler->OnRelate(*node, *other, &data);
                if (answer == kStatusFailure || answer == kStatusNotRelated)
                {
                    // A node that does not belong here does not use up the count, and the search
                    // goes on.
                    continue;
                }
                if (answer == kStatusChanged)
                {
                    Propagate(path);
                }
                AddRelation(path, Text(*other, enumNodeProperty_Path), data);
                if (--wanted == 0)
                {
                    break;
                }
            }
        }
        // One watch for each node still missing, so that a later arrival fills exactly one of
        // them.
        for (; wanted > 0; --wanted)
        {
            m_watches.Add({}, std::make_unique<CDeviceWatch>(path, cls));
        }
    }
    // A node that waits for nothing is complete now. Otherwise Completion runs later, when the
    // arrival that fills its last watch calls it.
    if (m_watches.Count(std::make_unique<CDeviceWatchEnumFilter>(path, 0, false)) == 0)
    {
        Completion(path);
    }
    return 0;
}

// Activates a node whose watches are filled, then offers it to the owners that wait for its class.
// This climbs: a volume that arrives completes its disk, and the disk, now complete, is offered to
// the USB device that waits for it. So an owner sees a related node only after that node has been
// activated.
void CDeviceStatusManager::Completion(const std::u16string& path)
{
    const auto found = Locate(path);
    if (!found)
    {
        return;
    }
    found->handler->OnActivate(*found->node);
    const std::u16string cls = Text(*found->node, enumNodeProperty_Class);
    ScopedEnumeration<CDeviceWatch> watches(m_watches,
                                            std::make_unique<CDeviceWatchEnumFilter>(cls, 1, true));
    while (CDeviceWatch* watch = watches.Next())
    {
        const std::u16string owner = watch->Owner();
        // Both nodes are looked up again in each round, because the handlers and the nested
        // completion below run between rounds.
        const auto ownerFound = Locate(owner);
        const auto self = Locate(path);
        if (!ownerFound || !self)
        {
            continue;
        }
        std::int32_t data = 0;
        const int answer = ownerFound->handler->OnRelate(*ownerFound->node, *self->node, &data);
        if (answer == kStatusFailure || answer == kStatusNotRelated)
        {
            // The watch stays in place and goes on waiting for another node of the class.
            continue;
        }
        if (answer == kStatusChanged)
        {
            Propagate(owner);
        }
        AddRelation(owner, path, data);
        // The filled watch has to go before the count below, or the owner would still seem to be
        // waiting and would not be completed.
        watches.RemoveCurrent();
        if (m_watches.Count(std::make_unique<CDeviceWatchEnumFilter>(owner, 0, false)) == 0)
        {
            Completion(owner);
        }
    }
}

// Tells the owners of a node that its state has changed, and goes on upwards only where an owner's
// handler answers that its own state changed as well. Any other answer ends the climb on that
// branch.
void CDeviceStatusManager::Propagate(const std::u16string& path)
{
    ScopedEnumeration<CDeviceRelation> relations(
        m_relations, std::make_unique<CDeviceRelationEnumFilter>(path, 1, 0));
    while (CDeviceRelation* relation = relations.Next())
    {
        const std::u16string owner = relation->Owner();
        const auto ownerFound = Locate(owner);
        const auto self = Locate(path);
        if (ownerFound && self &&
            ownerFound->handler->OnRelatedChange(*ownerFound->node, *self->node,
                                                 relation->Flags()) == kStatusChanged)
        {
            Propagate(owner);
        }
    }
}

// The caller must have checked that a scan is under way, as the set is read without a test. Paths
// and classes are copied into lists first, because Removal takes nodes out of the table that is
// being enumerated here.
void CDeviceStatusManager::RemoveUnscanned()
{
    // A device's interfaces go before the device itself, as when it is unplugged.
    std::vector<std::pair<std::u16string, std::u16string>> interfaces, devices;
    {
        ScopedEnumeration<CDeviceNode> nodes(m_nodes, nullptr);
        while (CDeviceNode* node = nodes.Next())
        {
            const std::u16string path = Text(*node, enumNodeProperty_Path);
            // Upper case, as Arrival stored it, so a path that differs only in case counts as
            // seen.
            if (!m_scanned->count(platform::base::ToUpper(path)))
            {
                const std::u16string cls = Text(*node, enumNodeProperty_Class);
                (cls == kClassUsb ? devices : interfaces).emplace_back(path, cls);
            }
        }
    }
    m_scanned.reset();
    for (const auto* list : {&interfaces, &devices})
    {
        for (const auto& [path, cls] : *list)
        {
            Log(1,
                u"Plugwatch.DeviceStateManager.RemoveUnscanned: InterfaceID(%ws) "
                u"InterfaceGuid(%ws) "
                u"left while not watched",
                path.c_str(), cls.c_str());
            Removal(path, cls);
        }
    }
}

// Takes a node out in the reverse of its arrival: the handler is warned, the node is deactivated,
// its owners are told, and its relations and watches go before the node itself. The node stays in
// the table until the end because the handlers called on the way are given it.
std::int32_t CDeviceStatusManager::Removal(const std::u16string& path,
                                           const std::u16string& classGuid)
{
    std::int32_t refused = 0;
    IDeviceStatusHandler* handler = Admitted(kFilterRemoval, path, classGuid, &refused);
    if (!handler)
    {
        return refused;
    }
    const auto found = Locate(path);
    if (!found)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    CDeviceNode& node = *found->node;
    found->handler->OnNodeRemoving(node);

    // The link from a disk to its volume is dropped first, so that it does not keep the disk from
    // being deactivated below. A USB device that still has interface relations is left with a
    // count above 0 and skips that step.
    m_relations.RemoveAll(
        std::make_unique<CDeviceRelationEnumFilter>(path, 0, kRelationDiskVolume));
    if (m_relations.Count(std::make_unique<CDeviceRelationEnumFilter>(path, 0, 0)) == 0)
    {
        found->handler->OnDeactivate(node);
    }
    const std::u16string cls = Text(node, enumNodeProperty_Class);
    {
        ScopedEnumeration<CDeviceRelation> relations(
            m_relations, std::make_unique<CDeviceRelationEnumFilter>(path, 1, 0));
        while (CDeviceRelation* relation = relations.Next())
        {
            // Both values are copied, as the relation is removed at the end of the round.
            const std::u16string owner = relation->Owner();
            const std::int32_t data = relation->Flags();
            int answer = 0;
            if (const auto ownerFound = Locate(owner))
            {
                answer = ownerFound->handler->OnRelatedRemoval(*ownerFound->node, node, data);
            }
            // The owner waits for this class again, so that a new arrival can take the place of
            // the node that leaves. If the owner is removed next, its own Removal drops this
            // watch.
            m_watches.Add({}, std::make_unique<CDeviceWatch>(owner, cls));
            if (answer == kStatusChanged)
            {
                Propagate(owner);
            }
            relations.RemoveCurrent();
        }
    }
    // Nothing owned by this path may remain, or later arrivals would be offered to an owner that
    // no longer exists. The related nodes themselves stay in the table and can be found again by a
    // new arrival of the owner.
    m_relations.RemoveAll(std::make_unique<CDeviceRelationEnumFilter>(
        path, 0, kRelationDiskVolume | kRelationUsbInterface));
    m_watches.RemoveAll(std::make_unique<CDeviceWatchEnumFilter>(path, 0, false));
    found->handler->OnNodeRemoved(node);
    // Destroys the node, so neither the reference nor the located pair may be used after this.
    m_nodes.Remove(path);
    return 0;
}

std::int32_t CDeviceStatusManager::HandleEvent(const std::u16string& path,
                                               const std::u16string& eventGuid)
{
    Entry entry(*this);
    const auto found = Locate(path);
    if (!found)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    // OnDeviceEvent receives just the node, so the event's GUID travels as one of its properties
    // and must be set before the call.
    found->node->SetString(enumNodeProperty_HandleEvent, eventGuid);
    const int answer = found->handler->OnDeviceEvent(*found->node);
    if (answer == kStatusFailure)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    if (answer == kStatusChanged)
    {
        Propagate(path);
    }
    return 0;
}

// Queues an event about a USB device. Callers must have checked that the vendor and product ids
// are present, since they are read here without a test, and must be inside an entry. The filter's
// verdict and the forced flag go along with the event for the sink.
void CDeviceStatusManager::Deliver(const CDeviceNode& usb, std::int32_t code,
                                   const std::u16string& deviceId, const std::u16string& volumeRoot,
                                   bool forced)
{
    const bool filtered =
        m_filter.Test(static_cast<std::uint16_t>(*usb.GetUI4(enumNodeProperty_VendorId)),
                      static_cast<std::uint16_t>(*usb.GetUI4(enumNodeProperty_ProductId)));
    // While ReliveDevice has this switched off, events are dropped, not kept for later.
    if (m_bEnabled)
    {
        // Tells the outermost entry that it has something to deliver; without it the event would
        // stay queued until another entry made one.
        m_bMadeEvents = true;
        std::lock_guard guard(m_pendingLock);
        m_pending.push_back(
            {MakeEvent(code, 0, {}, deviceId, volumeRoot, Text(usb, enumNodeProperty_Serial)),
             forced, filtered});
    }
}

// Reports a change of a USB device's own state. Incomplete nodes and unchanged states pass
// silently, and the answer is success in any case, so the handler cannot tell from it whether an
// event was made.
int CDeviceStatusManager::OnReceiveDeviceStateChange(CDeviceNode& node)
{
    const auto current = node.GetInt(enumNodeProperty_State);
    const auto previous = node.GetInt(enumNodeProperty_PreviousState);
    if (Text(node, enumNodeProperty_Class) != kClassUsb || !current || !previous ||
        !node.GetUI4(enumNodeProperty_VendorId) || !node.GetUI4(enumNodeProperty_ProductId) ||
        *current == *previous)
    {
        return kStatusSuccess;
    }
    Log(3, u"Plugwatch.DeviceStateManager.OnReceiveDeviceStateChange: transit *(%ws) -> *(%ws)",
        DeviceStateName(*previous), DeviceStateName(*current));
    const Transition* row = FindTransition(*previous, *current);
    // Unavailable to Removal goes on only with the surprise-removal option on; OK to Removal goes
    // on either way.
    if (!row || (row->careOnly && !(row->removal && m_lCare)))
    {
        return kStatusSuccess;
    }
    const bool filtered =
        m_filter.Test(static_cast<std::uint16_t>(*node.GetUI4(enumNodeProperty_VendorId)),
                      static_cast<std::uint16_t>(*node.GetUI4(enumNodeProperty_ProductId)));
    bool forced = false;
    // The port is probed just for devices that the filter does not match and for rows marked as
    // removal. OK to Unavailable gives its removal event without a probe and without force.
    if (!filtered && row->removal)
    {
        const auto logCare = [&]
        {
            Log(1,
                u"Plugwatch.DeviceStateManager.OnReceiveDeviceStateChange: care USB surprise "
                u"removal *(%ws)",
                m_lCare ? u"TRUE" : u"FALSE");
        };
        logCare();
        if (m_lCare)
        {
            const bool gone = CheckUSBSurpriseRemoval(node);
            Log(1,
                u"Plugwatch.DeviceStateManager.OnReceiveDeviceStateChange: check USB surprise "
                u"removal result *(%ws)",
                gone ? u"GONE!!" : u"Live");
            if (gone)
            {
                logCare();
                // The option is read again because SetOption changes it without an entry, so it
                // may have been switched off while the probe was waiting.
                forced = m_lCare != 0;
            }
        }
    }
    if (const auto id = node.GetString(enumNodeProperty_InstanceId))
    {
        Deliver(node,
                row->arrival ? enumPlugwatchEvent_DeviceArrival : enumPlugwatchEvent_DeviceRemoval,
                *id, {}, forced);
    }
    return kStatusSuccess;
}

// Reports a disk that has a volume root while its state is Unavailable. A missing state compares
// unequal and makes no event. The event names the device by its product string, where the device's
// own arrival and removal carry the instance id.
int CDeviceStatusManager::OnReceiveRelatedDisk(CDeviceNode& usb, CDeviceNode& disk)
{
    const std::u16string root = Text(disk, enumNodeProperty_DiskVolumeRoot);
    if (Text(usb, enumNodeProperty_Class) == kClassUsb && usb.GetUI4(enumNodeProperty_VendorId) &&
        usb.GetUI4(enumNodeProperty_ProductId) &&
        Text(disk, enumNodeProperty_Class) == kClassDisk &&
        disk.GetInt(enumNodeProperty_State) == enumDeviceState_Unavailable && !root.empty())
    {
        Deliver(usb, enumPlugwatchEvent_DeviceWithVolume, Text(usb, enumNodeProperty_Product), root,
                false);
    }
    return kStatusSuccess;
}

// The counterpart for a disk that belongs to a USB device. OK to Unavailable gives a volume
// removal, Unavailable to OK a volume arrival, and Unavailable to Removal nothing. No port is
// probed here; the force comes from the option alone.
int CDeviceStatusManager::OnReceiveRelatedDeviceStateChange(CDeviceNode& usb, CDeviceNode& disk)
{
    const auto current = disk.GetInt(enumNodeProperty_State);
    const auto previous = disk.GetInt(enumNodeProperty_PreviousState);
    if (Text(usb, enumNodeProperty_Class) != kClassUsb || !usb.GetUI4(enumNodeProperty_VendorId) ||
        !usb.GetUI4(enumNodeProperty_ProductId) ||
        Text(disk, enumNodeProperty_Class) != kClassDisk || !current || !previous ||
        *current == *previous)
    {
        return kStatusSuccess;
    }
    Log(3,
        u"Plugwatch.DeviceStateManager.OnReceiveRelatedDeviceStateChange: transit *(%ws) -> *(%ws)",
        DeviceStateName(*previous), DeviceStateName(*current));
    const Transition* row = FindTransition(*previous, *current);
    const std::u16string root = Text(disk, enumNodeProperty_DiskVolumeRoot);
    if (!row || row->careOnly || root.empty())
    {
        return kStatusSuccess;
    }
    Log(3,
        u"Plugwatch.DeviceStateManager.OnReceiveRelatedDeviceStateChange: deliver disk event "
        u"forcedly *(%ws)",
        m_lForcedDisk ? u"TRUE" : u"FALSE");
    Deliver(usb,
            row->arrival ? enumPlugwatchEvent_DeviceVolumeArrival
                         : enumPlugwatchEvent_DeviceVolumeRemoval,
            Text(usb, enumNodeProperty_Product), root, m_lForcedDisk != 0);
    return kStatusSuccess;
}

// Matches the whole name without regard to case. For a query other than 1 the answer is success
// but out is left untouched, so the caller must give it a value beforehand.
int CDeviceStatusManager::IsModelInList(int query, const std::u16string* name, std::int32_t* out)
{
    if (query != 1)
    {
        return kStatusSuccess;
    }
    if (!name || !out)
    {
        return kStatusFailure;
    }
    *out = m_models.count(platform::base::ToUpper(*name)) != 0 ? 1 : 0;
    return kStatusSuccess;
}

// Reads the hub port where the device was attached and compares what is there with the node.
// Without a hub or port nothing can be read and the answer is false, so the event is not forced.
bool CDeviceStatusManager::CheckUSBSurpriseRemoval(const CDeviceNode& node)
{
    const std::u16string hub = Text(node, enumNodeProperty_HubId);
    const std::uint32_t port = node.GetUI4(enumNodeProperty_HubPort).value_or(0);
    if (hub.empty() || port == 0)
    {
        return false;
    }
    const auto vendor =
        static_cast<std::uint16_t>(node.GetUI4(enumNodeProperty_VendorId).value_or(0));
    const auto product =
        static_cast<std::uint16_t>(node.GetUI4(enumNodeProperty_ProductId).value_or(0));
    std::u16string serial = Text(node, enumNodeProperty_Serial);
    if (serial.empty())
    {
        serial = kNoSerial;
    }
    LogProbe(u"try to detect at location where VendorID(0x%.4X) ProductID(0x%.4X) "
             u"SerialNumber(%ws) leaves",
             vendor ? vendor : kNoVendor, product ? product : kNoProduct, serial.c_str());
    // The number of rounds is fixed here, while the wait is read anew in each failed round, so a
    // changed wait takes effect during a running probe.
    const std::int32_t attempts = m_lAttempts;
    for (std::int32_t i = 1; i <= attempts; ++i)
    {
        const auto found = ReadHubPortOfHub(hub, port);
        // A reading counts only if both ids and the serial number are there; a partial one is
        // handled like an empty port and followed by the wait.
        if (found && found->vendorId && found->productId && !found->serial.empty())
        {
            LogProbe(u"detected! VendorID(0x%.4X) ProductID(0x%.4X) SerialNumber(%ws)",
                     found->vendorId, found->productId, found->serial.c_str());
            // A different vendor id means that another device sits in the port, which settles the
            // matter without further rounds.
            if (found->vendorId != vendor)
            {
                return true;
            }
            if (found->productId == product && found->serial == serial)
            {
                LogProbe(u"still exists!!");
                continue;
            }
            return found->serial != serial;
        }
        LogProbe(found ? u"connected! but one of VendorID, ProductID and SerialNumber absent!"
                       : u"not connected!");
        const std::int32_t wait = m_lWait;
        LogProbe(u"fail! (%d) chance of (%d)! wait (%dms)!", i, attempts, wait);
        // With 3 attempts and a wait of 500, three failed readings take at least 1.5 seconds. The
        // manager's lock is held meanwhile, so other entries have to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    return true;
}

// Takes an array of strings that ends with a null pointer and replaces the whole list. Blank names
// are skipped, and names are kept in upper case, as IsModelInList looks them up.
void CDeviceStatusManager::SetModelList(const WCHAR* const* names)
{
    std::set<std::u16string> fresh;
    for (const WCHAR* const* at = names; *at; ++at)
    {
        if (**at)
        {
            fresh.insert(platform::base::ToUpper(*at));
        }
    }
    std::vector<std::u16string> changed;
    // Finds the names that are in just one of the two lists; both sets are sorted, as the
    // algorithm requires. From A, B to B, C the result is A, C, so devices named B are left alone.
    std::set_symmetric_difference(m_models.begin(), m_models.end(), fresh.begin(), fresh.end(),
                                  std::back_inserter(changed));
    // The new list must be in place before devices are relived, because handlers ask IsModelInList
    // and have to get the new answer.
    m_models = std::move(fresh);
    if (changed.empty())
    {
        return;
    }
    // Paths are gathered first, as reliving a device removes and adds nodes in the table being
    // enumerated.
    std::vector<std::u16string> relive;
    {
        ScopedEnumeration<CDeviceNode> nodes(
            m_nodes, std::make_unique<CDeviceNodeEnumFilter>(std::u16string(kClassUsb),
                                                             enumNodeProperty_Class));
        while (CDeviceNode* node = nodes.Next())
        {
            const std::u16string product =
                platform::base::ToUpper(Text(*node, enumNodeProperty_Product));
            if (std::find(changed.begin(), changed.end(), product) != changed.end())
            {
                relive.push_back(Text(*node, enumNodeProperty_Path));
            }
        }
    }
    for (const std::u16string& path : relive)
    {
        ReliveDevice(path);
    }
}

// Removes a device and lets it arrive again so that its handler judges it anew. Its disks and
// other interfaces stay in the table, where Arrival finds them as candidates and relates them
// again.
void CDeviceStatusManager::ReliveDevice(const std::u16string& path)
{
    const auto found = Locate(path);
    if (!found)
    {
        return;
    }
    // A copy, since Removal destroys the node and Arrival still needs the class.
    const std::u16string cls = Text(*found->node, enumNodeProperty_Class);
    Log(1,
        u"Plugwatch.DeviceStateManager.ReliveDevice: InterfaceID(%ws) InterfaceGuid(%ws) "
        u"Silent(%ws)",
        path.c_str(), cls.c_str(), u"TRUE");
    // Keeps the staged removal and arrival from the sink. The caller's entry holds the lock
    // throughout, so no other thread's events are lost in between.
    m_bEnabled = false;
    Removal(path, cls);
    Arrival(path, cls);
    m_bEnabled = true;
}
} // namespace Plugwatch
