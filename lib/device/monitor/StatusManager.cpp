#include "lib/device/monitor/StatusManager.h"

#include "lib/device/monitor/EventSink.h"
#include "lib/device/monitor/Handlers.h"
#include "lib/device/monitor/Support.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/device/device_queries.h"
#include "platform/device/identity.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>

namespace Plugwatch
{
namespace
{
using platform::base::Utf16ToUtf8;
using platform::base::Utf8ToUtf16;

const std::u16string kUsb = u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
const std::u16string kWpd = u"{6AC27878-A6FA-4155-BA85-F98F491D4F33}";
const std::u16string kDisk = u"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
const std::u16string kVolume = u"{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}";
const std::u16string kImage = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
const std::u16string kNet = u"{AD498944-762F-11D0-8DCB-00C04FC3358C}";

constexpr int kChangedBit = 1;
constexpr int kRelatedDiskBit = 2;
constexpr int kDiskChangeBit = 4;

// Rows of the transition table: previous, current, arrival, removal, care only.
struct Transition
{
    std::int32_t previous;
    std::int32_t current;
    bool arrival;
    bool removal;
    bool careOnly;
};
constexpr Transition kTransitions[] = {
    {enumDeviceState_Unavailable, enumDeviceState_Removal, false, true, true},
    {enumDeviceState_OK, enumDeviceState_Unavailable, false, false, false},
    {enumDeviceState_OK, enumDeviceState_Removal, false, true, false},
    {enumDeviceState_Unavailable, enumDeviceState_OK, true, false, false},
    {enumDeviceState_Unknown, enumDeviceState_OK, true, false, false},
};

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

std::u16string Key(const std::u16string& path)
{
    return platform::base::ToUpper(path);
}

// The related classes of a USB device: its interfaces' class triples (an
// interface named "MTP" counts as still image too) through the class map.
std::optional<std::vector<std::u16string>>
RelatedClassesOf(const platform::device::UsbDeviceView& view)
{
    std::set<unsigned> triples;
    for (const auto& d : platform::device::SplitDescriptors(view.descriptors))
    {
        if (d.type != platform::device::kDescriptorInterface || d.bytes.size() < 9 ||
            d.bytes[3] != 0)
        {
            continue;
        }
        triples.insert(unsigned(d.bytes[5]) << 16 | unsigned(d.bytes[6]) << 8 | d.bytes[7]);
        const auto name = view.strings.find(d.bytes[8]);
        if (name != view.strings.end() &&
            platform::base::ToUpperAscii(name->second).find("MTP") != std::string::npos)
        {
            triples.insert(0x060101);
        }
    }
    std::vector<std::u16string> out;
    for (unsigned t : triples)
    {
        if (t == 0x080650)
        {
            out.push_back(kDisk);
        }
        else if (t == 0x060101)
        {
            out.push_back(platform::device::IsPortableDeviceClassInstalled() ? kWpd : kImage);
        }
        else if (t == 0x020A01)
        {
            out.push_back(kNet);
        }
    }
    return out;
}

bool OnUsb(const std::u16string& classGuid, const std::u16string& path)
{
    const auto id =
        platform::device::InstanceOfInterface(Utf16ToUtf8(classGuid), Utf16ToUtf8(path));
    if (!id)
    {
        return false;
    }
    for (std::optional<std::string> at = id; at; at = platform::device::ParentId(*at))
    {
        if (platform::device::FirstInterfaceOfDevice(platform::device::kClassUsbDevice, *at) ||
            platform::device::FirstInterfaceOfDevice(platform::device::kClassUsbHub, *at))
        {
            return true;
        }
    }
    return false;
}

// Whether a volume lies on a disk, by the tests a Windows tree needs, in order.
bool IsVolumeOnDisk(const std::u16string& volumePath, const std::u16string& diskPath)
{
    const auto volume = platform::device::InstanceOfInterface(platform::device::kClassVolume,
                                                              Utf16ToUtf8(volumePath));
    const auto disk =
        platform::device::InstanceOfInterface(platform::device::kClassDisk, Utf16ToUtf8(diskPath));
    if (!volume || !disk)
    {
        return false;
    }
    if (platform::device::IsDescendantOf(*volume, *disk))
    {
        return true;
    }
    for (const std::string& removed : platform::device::RemovalRelations(*disk))
    {
        if (platform::base::EqualsAsciiNoCase(removed, *volume))
        {
            return true;
        }
    }
    const auto a = platform::device::GetStorageDeviceNumber(Utf16ToUtf8(volumePath));
    const auto b = platform::device::GetStorageDeviceNumber(Utf16ToUtf8(diskPath));
    if (a && b && a->deviceType == b->deviceType && a->deviceNumber == b->deviceNumber)
    {
        return true;
    }
    const std::string upperDisk = platform::base::ToUpperAscii(*disk);
    const std::string upperVolume = platform::base::ToUpperAscii(*volume);
    const std::size_t first = upperDisk.find('\\');
    const std::size_t last = upperDisk.rfind('\\');
    if (upperDisk.substr(0, first) != "USBSTOR" || first == last)
    {
        return false;
    }
    return upperVolume.find(upperDisk.substr(first + 1, last - first - 1)) != std::string::npos &&
           upperVolume.find(upperDisk.substr(last + 1)) != std::string::npos;
}
} // namespace

const char16_t* DeviceStateName(std::int32_t state)
{
    switch (state)
    {
    case enumDeviceState_OK:
        return u"OK";
    case enumDeviceState_Unavailable:
        return u"Unavailable";
    case enumDeviceState_Removal:
        return u"Removal";
    case enumDeviceState_Unknown:
        return u"Unknown";
    default:
        return u"Not Defined";
    }
}

CDeviceStatusManager::CDeviceStatusManager(CDeviceChangeEventStatusHandler& sink) : m_sink(sink) {}

std::u16string CDeviceStatusManager::ClassList() const
{
    std::vector<std::u16string> classes{kUsb, kWpd, kDisk, kVolume, kImage, kNet};
    std::sort(classes.begin(), classes.end());
    std::u16string out;
    for (const std::u16string& c : classes)
    {
        out += c;
    }
    return out;
}

void CDeviceStatusManager::SetOption(std::int32_t code, const void* value)
{
    std::lock_guard guard(m_nodesLock);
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
    case enumHandlerOption_Filter:
    {
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        std::uint32_t length = 0;
        std::memcpy(&length, bytes, 4);
        m_filter.Load(std::vector<std::uint8_t>(bytes + 4, bytes + 4 + length));
        break;
    }
    case enumHandlerOption_ModelList:
    {
        std::vector<std::u16string> models;
        for (const WCHAR* const* at = static_cast<const WCHAR* const*>(value); *at; ++at)
        {
            models.emplace_back(*at);
        }
        SetModelList(models);
        break;
    }
    default:
        break;
    }
}

std::int32_t CDeviceStatusManager::StateOf(const std::u16string& path) const
{
    std::lock_guard guard(m_nodesLock);
    const auto it = m_nodes.find(Key(path));
    return it == m_nodes.end() ? enumDeviceState_Unknown : it->second.state;
}

CDeviceStatusManager::Node* CDeviceStatusManager::Find(const std::u16string& path)
{
    const auto it = m_nodes.find(Key(path));
    return it == m_nodes.end() ? nullptr : &it->second;
}

bool CDeviceStatusManager::Ignored(int operation, const std::u16string& path,
                                   const std::u16string& cls, bool* failed)
{
    *failed = false;
    const std::string upper = platform::base::ToUpperAscii(Utf16ToUtf8(path));
    if (cls == kWpd || cls == kImage)
    {
        return upper.find("WPDBUSENUMROOT") != std::string::npos;
    }
    if (operation == 2)
    {
        return false;
    }
    if (cls == kNet || cls == kDisk)
    {
        return !OnUsb(cls, path);
    }
    if (cls == kVolume)
    {
        if (upper.find("CDROM") != std::string::npos)
        {
            Log(1, u"Plugwatch.CVolumeDeviceStatusHandler.Filter: Volume(%ws) Filtered",
                path.c_str());
            return true;
        }
        const auto hotplug = platform::device::GetHotplugInfo(Utf16ToUtf8(path));
        *failed = !hotplug;
        return hotplug && !*hotplug;
    }
    if (cls == kUsb)
    {
        const auto view = platform::device::ReadUsbDevice(Utf16ToUtf8(path));
        *failed = !view;
        return view && RelatedClassesOf(*view)->empty();
    }
    return false;
}

std::int32_t CDeviceStatusManager::InterfaceArrival(const std::u16string& path,
                                                    const std::u16string& cls)
{
    std::lock_guard guard(m_nodesLock);
    const std::vector<std::u16string> known{kUsb, kWpd, kDisk, kVolume, kImage, kNet};
    if (std::find(known.begin(), known.end(), cls) == known.end())
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    bool failed = false;
    if (Ignored(1, path, cls, &failed))
    {
        return 0;
    }
    if (failed)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    const auto instance =
        platform::device::InstanceOfInterface(Utf16ToUtf8(cls), Utf16ToUtf8(path));
    if (!instance || instance->empty() || Find(path))
    {
        return PLUGWATCH_E_NOHANDLER; // unknown, or a second arrival of a known interface
    }
    Node& node = m_nodes[Key(path)];
    node.path = path;
    node.classGuid = cls;
    node.instanceId = Utf8ToUtf16(*instance);
    if (!CreateNode(node))
    {
        m_nodes.erase(Key(path));
        return PLUGWATCH_E_NOHANDLER;
    }
    std::vector<std::u16string> related = node.relatedClasses;
    if (cls == kDisk)
    {
        related = {kVolume};
    }
    for (const std::u16string& r : related)
    {
        int wanted = (cls == kUsb && r == kDisk && InModelList(node.product)) ? 2 : 1;
        for (auto& [key, other] : m_nodes)
        {
            if (wanted == 0)
            {
                break;
            }
            if (other.classGuid != r)
            {
                continue;
            }
            std::int32_t data = 0;
            const Answer answer = Relate(*Find(path), other, &data);
            if (answer == kNotRelated)
            {
                continue;
            }
            if (answer == kChanged)
            {
                Propagate(path);
            }
            m_relations.push_back({Key(path), key, data});
            --wanted;
        }
        for (; wanted > 0; --wanted)
        {
            m_watches.push_back({Key(path), r});
        }
    }
    const bool waiting = std::any_of(m_watches.begin(), m_watches.end(),
                                     [&](const Watch& w) { return w.owner == Key(path); });
    if (!waiting)
    {
        Complete(path);
    }
    return 0;
}

bool CDeviceStatusManager::CreateNode(Node& node)
{
    if (node.classGuid == kUsb)
    {
        const auto view = platform::device::ReadUsbDevice(Utf16ToUtf8(node.path));
        if (!view)
        {
            return false;
        }
        const auto parts = platform::device::SplitDescriptors(view->descriptors);
        if (parts.empty() || parts[0].bytes.size() < platform::device::kDeviceDescriptorLength)
        {
            return false;
        }
        const auto& d = parts[0].bytes;
        node.vendorId = static_cast<std::uint16_t>(d[8] | d[9] << 8);
        node.productId = static_cast<std::uint16_t>(d[10] | d[11] << 8);
        const auto text = [&](std::uint8_t index)
        {
            const auto it = view->strings.find(index);
            return it == view->strings.end() ? std::u16string() : Utf8ToUtf16(it->second);
        };
        node.product = text(d[15]);
        node.serial = text(d[16]);
        node.hubId = Utf8ToUtf16(view->hubInstanceId);
        node.port = view->port;
        node.relatedClasses = *RelatedClassesOf(*view);
        const bool hasDisk = std::find(node.relatedClasses.begin(), node.relatedClasses.end(),
                                       kDisk) != node.relatedClasses.end();
        node.relationFlags = hasDisk && InModelList(node.product) ? 0x31 : 0x14;
        for (const std::u16string& r : node.relatedClasses)
        {
            const int count = (r == kDisk && InModelList(node.product)) ? 2 : 1;
            for (int i = 0; i < count; ++i)
            {
                node.slots.push_back({r, r == kDisk || r == kWpd, {}, enumDeviceState_Unknown});
            }
        }
        node.active = true;
        if (Recompute(node) & kChangedBit)
        {
            Publish(node);
        }
        return true;
    }
    if (node.classGuid == kDisk)
    {
        node.media = -1;
        node.previous = node.state;
        node.state = enumDeviceState_Unavailable;
        node.hasVolume = false;
        return true;
    }
    node.state = enumDeviceState_OK;
    if (node.classGuid == kVolume)
    {
        const auto root = platform::device::GetVolumeRootPath(Utf16ToUtf8(node.path));
        node.volumeRoot = root ? Utf8ToUtf16(*root) : std::u16string();
    }
    return true;
}

CDeviceStatusManager::Answer CDeviceStatusManager::Relate(Node& owner, Node& node,
                                                          std::int32_t* data)
{
    if (owner.classGuid == kUsb)
    {
        if (!platform::base::EqualsAsciiNoCase(owner.instanceId, node.instanceId) &&
            !platform::device::IsDescendantOf(Utf16ToUtf8(node.instanceId),
                                              Utf16ToUtf8(owner.instanceId)))
        {
            return kNotRelated;
        }
        if (node.state == enumDeviceState_Unknown)
        {
            return kNotRelated;
        }
        int bits = 0;
        for (Slot& slot : owner.slots)
        {
            if (slot.classGuid == node.classGuid && slot.related.empty())
            {
                slot.related = Key(node.path);
                slot.state = node.state;
                bits = Recompute(owner);
                if ((owner.relationFlags & 0x10) && node.classGuid == kDisk &&
                    node.state == enumDeviceState_Unavailable)
                {
                    bits |= kRelatedDiskBit;
                }
                if ((owner.relationFlags & 0x20) && node.classGuid == kDisk)
                {
                    bits |= kDiskChangeBit;
                }
                break;
            }
        }
        SlotChanged(owner, node, bits);
        *data = 2;
        return kRelated;
    }
    if (owner.classGuid == kDisk && node.classGuid == kVolume)
    {
        if (!IsVolumeOnDisk(node.path, owner.path))
        {
            return kNotRelated;
        }
        owner.hasVolume = true;
        *data = 1;
        const bool ready =
            platform::device::IsMediaPresent(Utf16ToUtf8(owner.path)).value_or(false);
        owner.media = ready ? 1 : 2;
        owner.previous = owner.state;
        owner.state = ready ? enumDeviceState_OK : enumDeviceState_Unavailable;
        owner.volumeRoot = node.volumeRoot;
        return kChanged;
    }
    return kRelated;
}

void CDeviceStatusManager::Complete(const std::u16string& path)
{
    Node* node = Find(path);
    if (!node)
    {
        return;
    }
    std::vector<std::u16string> owners;
    for (const Watch& w : m_watches)
    {
        if (w.classGuid == node->classGuid &&
            std::find(owners.begin(), owners.end(), w.owner) == owners.end())
        {
            owners.push_back(w.owner);
        }
    }
    for (const std::u16string& ownerKey : owners)
    {
        Node* owner = Find(ownerKey);
        node = Find(path);
        if (!owner || !node)
        {
            continue;
        }
        std::int32_t data = 0;
        const Answer answer = Relate(*owner, *node, &data);
        if (answer == kNotRelated)
        {
            continue;
        }
        if (answer == kChanged)
        {
            Propagate(owner->path);
        }
        m_relations.push_back({ownerKey, Key(path), data});
        const auto w = std::find_if(
            m_watches.begin(), m_watches.end(),
            [&](const Watch& x) { return x.owner == ownerKey && x.classGuid == node->classGuid; });
        if (w != m_watches.end())
        {
            m_watches.erase(w);
        }
        if (std::none_of(m_watches.begin(), m_watches.end(),
                         [&](const Watch& x) { return x.owner == ownerKey; }))
        {
            Complete(owner->path);
        }
    }
}

void CDeviceStatusManager::Propagate(const std::u16string& path)
{
    const std::u16string key = Key(path);
    const std::vector<Relation> relations = m_relations;
    for (const Relation& r : relations)
    {
        Node* owner = Find(r.owner);
        Node* node = Find(key);
        if (r.related == key && owner && node && RelatedChanged(*owner, *node))
        {
            Propagate(owner->path);
        }
    }
}

bool CDeviceStatusManager::RelatedChanged(Node& owner, Node& node)
{
    if (owner.classGuid != kUsb)
    {
        return false;
    }
    for (Slot& slot : owner.slots)
    {
        if (slot.related == Key(node.path))
        {
            slot.state = node.state;
            int bits = Recompute(owner);
            if ((owner.relationFlags & 0x20) && slot.classGuid == kDisk)
            {
                bits |= kDiskChangeBit;
            }
            SlotChanged(owner, node, bits);
        }
    }
    return false;
}

void CDeviceStatusManager::RelatedRemoved(Node& owner, Node& node)
{
    if (owner.classGuid == kDisk)
    {
        owner.hasVolume = false;
        owner.previous = owner.state;
        owner.state = enumDeviceState_Unavailable;
        Propagate(owner.path);
        return;
    }
    if (owner.classGuid != kUsb)
    {
        return;
    }
    for (Slot& slot : owner.slots)
    {
        if (slot.related == Key(node.path))
        {
            slot.related.clear();
            slot.state = enumDeviceState_Unknown;
            int bits = Recompute(owner);
            if ((owner.relationFlags & 0x20) && slot.classGuid == kDisk)
            {
                bits |= kDiskChangeBit;
            }
            SlotChanged(owner, node, bits);
            return;
        }
    }
}

std::int32_t CDeviceStatusManager::InterfaceRemoval(const std::u16string& path,
                                                    const std::u16string& cls)
{
    std::lock_guard guard(m_nodesLock);
    bool failed = false;
    if (Ignored(2, path, cls, &failed))
    {
        return 0;
    }
    Node* node = Find(path);
    if (!node)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    const std::u16string key = Key(path);
    if (node->classGuid == kUsb)
    {
        node->active = false;
        if (Recompute(*node) & kChangedBit)
        {
            Publish(*node);
        }
    }
    else if (node->classGuid == kDisk)
    {
        node->previous = node->state;
        node->state = enumDeviceState_Removal;
    }
    const std::vector<Relation> relations = m_relations;
    for (const Relation& r : relations)
    {
        Node* owner = Find(r.owner);
        node = Find(key);
        if (r.related != key || !owner || !node)
        {
            continue;
        }
        RelatedRemoved(*owner, *node);
        m_watches.push_back({r.owner, node->classGuid});
    }
    m_relations.erase(std::remove_if(m_relations.begin(), m_relations.end(),
                                     [&](const Relation& r)
                                     { return r.owner == key || r.related == key; }),
                      m_relations.end());
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(),
                                   [&](const Watch& w) { return w.owner == key; }),
                    m_watches.end());
    m_nodes.erase(key);
    return 0;
}

std::int32_t CDeviceStatusManager::HandleEvent(const std::u16string& path,
                                               const std::u16string& eventGuid)
{
    std::lock_guard guard(m_nodesLock);
    Node* node = Find(path);
    if (!node)
    {
        return PLUGWATCH_E_NOHANDLER;
    }
    if (node->classGuid != kDisk)
    {
        return 0;
    }
    const bool arrival = eventGuid == u"{D07433C0-A98E-11D2-917A-00A0C9068FF3}";
    if (!arrival && eventGuid != u"{D07433C1-A98E-11D2-917A-00A0C9068FF3}")
    {
        return 0;
    }
    Log(1,
        u"Plugwatch.CDiskDeviceStatusHandler.OnDeviceEvent: receive Event(%ws), Volume(%ws), "
        u"Disk(%ws) ",
        arrival ? u"media arrival" : u"media removal", node->hasVolume ? u"present" : u"absent",
        path.c_str());
    if (!node->hasVolume)
    {
        Log(1,
            u"Plugwatch.CDiskDeviceStatusHandler.OnDeviceEvent: disk volume absent, skip event!!!");
        return 0;
    }
    const std::int32_t media = arrival ? 1 : 2;
    if (node->media == media)
    {
        return 0;
    }
    node->media = media;
    node->previous = node->state;
    node->state = arrival ? enumDeviceState_OK : enumDeviceState_Unavailable;
    Propagate(path);
    return 0;
}

void CDeviceStatusManager::SlotChanged(Node& usb, Node& node, int bits)
{
    if (bits & kChangedBit)
    {
        Publish(usb);
    }
    if (bits & kRelatedDiskBit)
    {
        OnRelatedDisk(usb, node);
    }
    if (bits & kDiskChangeBit)
    {
        OnRelatedDiskChange(usb, node);
    }
}

int CDeviceStatusManager::Recompute(Node& usb)
{
    std::int32_t state;
    const auto ok = [](const Slot& s)
    { return !s.related.empty() && s.state == enumDeviceState_OK; };
    const bool hasDiskSlot = std::any_of(usb.slots.begin(), usb.slots.end(),
                                         [](const Slot& s) { return s.classGuid == kDisk; });
    if (usb.relationFlags & 0x01)
    {
        state = enumDeviceState_Unknown;
    }
    else if (!usb.active)
    {
        state = enumDeviceState_Removal;
    }
    else if (((usb.relationFlags & 0x02) && !hasDiskSlot) ||
             ((usb.relationFlags & 0x04) &&
              std::all_of(usb.slots.begin(), usb.slots.end(),
                          [&](const Slot& s) { return !s.required || ok(s); })))
    {
        state = enumDeviceState_OK;
    }
    else
    {
        state = std::all_of(usb.slots.begin(), usb.slots.end(), ok) ? enumDeviceState_OK
                                                                    : enumDeviceState_Unavailable;
    }
    if (state == usb.state)
    {
        return 0;
    }
    usb.previous = usb.state;
    usb.state = state;
    return kChangedBit;
}

void CDeviceStatusManager::Publish(Node& usb)
{
    OnDeviceStateChange(usb);
}

void CDeviceStatusManager::Deliver(const Node& usb, std::int32_t code,
                                   const std::u16string& deviceId, const std::u16string& volume,
                                   bool forced)
{
    if (!m_bEnabled)
    {
        return;
    }
    m_sink.Deliver(MakeEvent(code, 0, {}, deviceId, volume, usb.serial), forced,
                   m_filter.Test(usb.vendorId, usb.productId));
}

void CDeviceStatusManager::OnDeviceStateChange(Node& usb)
{
    if (usb.state == usb.previous)
    {
        return;
    }
    Log(3, u"Plugwatch.DeviceStateManager.OnReceiveDeviceStateChange: transit *(%ws) -> *(%ws)",
        DeviceStateName(usb.previous), DeviceStateName(usb.state));
    const Transition* row = FindTransition(usb.previous, usb.state);
    if (!row || (row->careOnly && !(row->removal && m_lCare)))
    {
        return;
    }
    bool forced = false;
    if (row->removal && !m_filter.Test(usb.vendorId, usb.productId))
    {
        Log(1,
            u"Plugwatch.DeviceStateManager.OnReceiveDeviceStateChange: care USB surprise removal "
            u"*(%ws)",
            m_lCare ? u"TRUE" : u"FALSE");
        if (m_lCare)
        {
            const bool gone = UsbSurpriseRemoved(usb);
            Log(1,
                u"Plugwatch.DeviceStateManager.OnReceiveDeviceStateChange: check USB surprise "
                u"removal result *(%ws)",
                gone ? u"GONE!!" : u"Live");
            forced = gone && m_lCare;
        }
    }
    Deliver(usb, row->arrival ? 3 : 4, usb.instanceId, {}, forced);
}

void CDeviceStatusManager::OnRelatedDisk(Node& usb, Node& disk)
{
    if (disk.classGuid == kDisk && disk.state == enumDeviceState_Unavailable &&
        !disk.volumeRoot.empty())
    {
        Deliver(usb, 7, usb.product, disk.volumeRoot, false);
    }
}

void CDeviceStatusManager::OnRelatedDiskChange(Node& usb, Node& disk)
{
    if (disk.classGuid != kDisk || disk.state == disk.previous)
    {
        return;
    }
    Log(3,
        u"Plugwatch.DeviceStateManager.OnReceiveRelatedDeviceStateChange: transit *(%ws) -> *(%ws)",
        DeviceStateName(disk.previous), DeviceStateName(disk.state));
    const Transition* row = FindTransition(disk.previous, disk.state);
    if (!row || row->careOnly || disk.volumeRoot.empty())
    {
        return;
    }
    Log(3,
        u"Plugwatch.DeviceStateManager.OnReceiveRelatedDeviceStateChange: deliver disk event "
        u"forcedly *(%ws)",
        m_lForcedDisk ? u"TRUE" : u"FALSE");
    Deliver(usb, row->arrival ? 8 : 9, usb.product, disk.volumeRoot, m_lForcedDisk != 0);
}

bool CDeviceStatusManager::UsbSurpriseRemoved(const Node& usb)
{
    if (usb.hubId.empty() || usb.port == 0)
    {
        return false;
    }
    const std::u16string serial =
        usb.serial.empty() ? u"{B776B2CC-D287-439f-8097-0B0F67C954F1}" : usb.serial;
    Log(1,
        u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: try to detect at location where "
        u"VendorID(0x%.4X) "
        u"ProductID(0x%.4X) SerialNumber(%ws) leaves",
        usb.vendorId ? usb.vendorId : 0x1111, usb.productId ? usb.productId : 0x2222,
        serial.c_str());
    const int attempts = m_lAttempts;
    for (int i = 1; i <= attempts; ++i)
    {
        const auto port = platform::device::ReadHubPort(Utf16ToUtf8(usb.hubId), usb.port);
        if (port && port->vendorId && port->productId && !port->serial.empty())
        {
            const std::u16string found = Utf8ToUtf16(port->serial);
            Log(1,
                u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: detected! VendorID(0x%.4X) "
                u"ProductID(0x%.4X) "
                u"SerialNumber(%ws)",
                port->vendorId, port->productId, found.c_str());
            if (port->vendorId != usb.vendorId)
            {
                return true;
            }
            if (port->productId == usb.productId && found == serial)
            {
                Log(1, u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: still exists!!");
                continue;
            }
            return found != serial;
        }
        Log(1, port ? u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: connected! but one "
                      u"of VendorID, "
                      u"ProductID and SerialNumber absent!"
                    : u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: not connected!");
        Log(1,
            u"Plugwatch.DeviceStateManager.CheckUSBSurpriseRemoval: fail! (%d) chance of (%d)! "
            u"wait (%dms)!",
            i, attempts, static_cast<int>(m_lWait));
        std::this_thread::sleep_for(std::chrono::milliseconds(m_lWait.load()));
    }
    return true;
}

bool CDeviceStatusManager::InModelList(const std::u16string& product) const
{
    std::lock_guard guard(m_modelLock);
    return !product.empty() && m_models.count(Upper(product)) != 0;
}

void CDeviceStatusManager::SetModelList(const std::vector<std::u16string>& models)
{
    std::set<std::u16string> fresh;
    for (const std::u16string& m : models)
    {
        if (!m.empty())
        {
            fresh.insert(Upper(m));
        }
    }
    std::vector<std::u16string> changed;
    {
        std::lock_guard guard(m_modelLock);
        std::set_symmetric_difference(m_models.begin(), m_models.end(), fresh.begin(), fresh.end(),
                                      std::back_inserter(changed));
        m_models = std::move(fresh);
    }
    std::vector<std::u16string> relive;
    for (const auto& [key, node] : m_nodes)
    {
        if (node.classGuid == kUsb &&
            std::find(changed.begin(), changed.end(), Upper(node.product)) != changed.end())
        {
            relive.push_back(node.path);
        }
    }
    for (const std::u16string& path : relive)
    {
        Relive(path);
    }
}

void CDeviceStatusManager::Relive(const std::u16string& path)
{
    const Node* node = Find(path);
    if (!node)
    {
        return;
    }
    const std::u16string cls = node->classGuid;
    Log(1,
        u"Plugwatch.DeviceStateManager.ReliveDevice: InterfaceID(%ws) InterfaceGuid(%ws) "
        u"Silent(%ws)",
        path.c_str(), cls.c_str(), u"TRUE");
    m_bEnabled = false;
    InterfaceRemoval(path, cls);
    InterfaceArrival(path, cls);
    m_bEnabled = true;
}
} // namespace Plugwatch
