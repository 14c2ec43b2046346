/*
 * Holds the rules by which each device class accepts an interface, fills in its node and reacts to
 * related nodes. Filter decides whether an interface matters, OnNodeCreated sets its first
 * properties and state, and OnRelate ties interfaces to their USB device or volumes to their disk.
 * A USB node's state comes from a RelationState whose address is stored in a node property, made
 * in OnNodeCreated and deleted in OnNodeRemoved. The USB handler reports changes to the manager
 * itself, whereas the disk handler signals them by returning kStatusChanged.
 */
#include "lib/device/monitor/StatusHandlers.h"

#include "lib/device/monitor/DeviceTree.h"
#include "lib/device/monitor/InterfaceClasses.h"
#include "lib/device/monitor/Support.h"
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/device/usb_interface_classes.h"

#include <algorithm>
#include <cstdio>

namespace Plugwatch
{
namespace
{
constexpr std::u16string_view kEventMediaArrival = u"{D07433C0-A98E-11D2-917A-00A0C9068FF3}";
constexpr std::u16string_view kEventMediaRemoval = u"{D07433C1-A98E-11D2-917A-00A0C9068FF3}";
constexpr std::size_t kTripleLength = 10; // "{CC-SS-PP}"

// Only the text is upper-cased, so the part must be passed in upper case or it will not match.
bool Contains(const std::u16string& text, std::u16string_view part)
{
    return platform::base::ToUpper(text).find(part) != std::u16string::npos;
}

// The record a USB node carries under its relation property.
RelationState* RecordOf(const CDeviceNode& node)
{
    const auto value = node.GetUI8(enumNodeProperty_RelationState);
    // The property holds the address as an integer. It is absent, and the result null, if
    // OnNodeCreated found no snapshot or OnNodeRemoved has already run, so callers must test for
    // null.
    return value ? reinterpret_cast<RelationState*>(static_cast<std::uintptr_t>(*value)) : nullptr;
}

void CopyUsbProperty(CDeviceNode& node, std::int32_t id, const UsbSnapshot& snapshot, int query)
{
    platform::com::Variant value;
    if (!QueryUsbSnapshot(snapshot, query, value.Get()))
    {
        // A value that cannot be read leaves its property unset and does not stop the node from
        // being created; readers of these properties must cope with their absence.
        return;
    }
    if (value->vt == VT_BSTR)
    {
        node.SetString(id, platform::com::BstrView(value->bstrVal));
    }
    else
    {
        node.SetUI4(id, value->vt == VT_UI2 ? value->uiVal : value->ulVal);
    }
}
} // namespace

// These base versions accept everything and do nothing, so a handler overrides only the steps its
// class needs.
int IDeviceStatusHandler::Filter(int, const std::u16string&)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnNodeRemoved(CDeviceNode&)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::GetRelatedClasses(const std::u16string&, std::u16string* out)
{
    out->clear();
    return kStatusSuccess;
}

int IDeviceStatusHandler::GetRelationCount(CDeviceNode&, const std::u16string&, std::int32_t* out)
{
    *out = 1;
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnNodeRemoving(CDeviceNode&)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnDeviceEvent(CDeviceNode&)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnRelate(CDeviceNode&, CDeviceNode&, std::int32_t*)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnRelatedRemoval(CDeviceNode&, CDeviceNode&, std::int32_t)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnRelatedChange(CDeviceNode&, CDeviceNode&, std::int32_t)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnActivate(CDeviceNode&)
{
    return kStatusSuccess;
}

int IDeviceStatusHandler::OnDeactivate(CDeviceNode&)
{
    return kStatusSuccess;
}

CUSBStatusHandler::CUSBStatusHandler(IDeviceStatusManager& manager)
    : IDeviceStatusHandler(kClassUsb, manager)
{
}

// Turns a list of interface triples into the class GUIDs the device is expected to bring. An entry
// such as "{08-06-50}Disk" gives the codes 0x08, 0x06 and 0x50 and the name "Disk"; an entry that
// is too short or does not parse is skipped. The length test also keeps the substr call below
// within the string.
std::u16string CUSBStatusHandler::RelatedClassesOf(std::u16string_view list)
{
    // The platform's table decides what each interface brings, so that the
    // device waits for exactly the interfaces the device tree will show.
    std::vector<std::string> names;
    std::vector<platform::device::UsbInterfaceCodes> interfaces;
    for (const std::u16string& entry : SplitMultiString(list))
    {
        unsigned codes[3] = {};
        const std::string text = platform::base::Utf16ToUtf8(entry);
        if (entry.size() < kTripleLength ||
            std::sscanf(text.c_str(), "{%2x-%2x-%2x}", &codes[0], &codes[1], &codes[2]) != 3)
        {
            continue;
        }
        names.push_back(text.substr(kTripleLength));
        interfaces.push_back({static_cast<std::uint8_t>(codes[0]),
                              static_cast<std::uint8_t>(codes[1]),
                              static_cast<std::uint8_t>(codes[2]),
                              {}});
    }
    // Names are attached only once the names vector has stopped growing, because growth may move
    // its strings and leave earlier references to them stale.
    for (std::size_t i = 0; i < interfaces.size(); ++i)
    {
        interfaces[i].name = names[i];
    }
    // The GUIDs are joined without a separator; OnNodeCreated takes them apart again with
    // SplitClassList.
    std::u16string classes;
    for (std::string_view cls :
         platform::device::ClassesOfUsbDevice(interfaces, IsWpdClassInstalled()))
    {
        const std::u16string wide = platform::base::Utf8ToUtf16(cls);
        if (wide == kClassDisk || wide == kClassWpd || wide == kClassImage || wide == kClassNet)
        {
            classes += wide; // the classes a status handler follows
        }
    }
    return classes;
}

int CUSBStatusHandler::Filter(int operation, const std::u16string& path)
{
    if (operation == kFilterRemoval)
    {
        // A removal passes without reading the interface list, so it does not depend on a device
        // that may already be unplugged.
        return kStatusSuccess;
    }
    std::u16string classes;
    if (GetRelatedClasses(path, &classes) != kStatusSuccess)
    {
        return kStatusFailure;
    }
    // A device that brings none of the four followed classes is ignored, which is different from
    // one whose list cannot be read: that is a failure.
    return classes.empty() ? kStatusIgnore : kStatusSuccess;
}

int CUSBStatusHandler::GetRelatedClasses(const std::u16string& path, std::u16string* out)
{
    const auto list = GetUsbInterfaceList(path);
    if (!list)
    {
        return kStatusFailure;
    }
    *out = RelatedClassesOf(*list);
    return kStatusSuccess;
}

// A node without a product string, or a failed lookup in the manager, counts as not listed.
bool CUSBStatusHandler::InModelList(const CDeviceNode& node)
{
    const auto product = node.GetString(enumNodeProperty_Product);
    std::int32_t listed = 0;
    return product && m_manager.IsModelInList(1, &*product, &listed) == kStatusSuccess && listed;
}

// A listed model gets two disk slots and one for each other class, so disk plus network makes
// three slots for a listed model and two for an unlisted one.
int CUSBStatusHandler::GetRelationCount(CDeviceNode& node, const std::u16string& classGuid,
                                        std::int32_t* out)
{
    *out = classGuid == kClassDisk && InModelList(node) ? 2 : 1;
    return kStatusSuccess;
}

// The order matters here: the product and class codes must be on the node before RelatedClassesOf
// and InModelList read them back, and the slots must exist before the record is activated.
int CUSBStatusHandler::OnNodeCreated(CDeviceNode& node)
{
    const auto path = node.GetString(enumNodeProperty_Path);
    const auto snapshot = path ? ReadUsbSnapshot(*path) : std::nullopt;
    if (!snapshot)
    {
        return kStatusFailure;
    }
    CopyUsbProperty(node, enumNodeProperty_VendorId, *snapshot, enumUsbQuery_VendorId);
    CopyUsbProperty(node, enumNodeProperty_ProductId, *snapshot, enumUsbQuery_ProductId);
    CopyUsbProperty(node, enumNodeProperty_Product, *snapshot, enumUsbQuery_Product);
    CopyUsbProperty(node, enumNodeProperty_Serial, *snapshot, enumUsbQuery_Serial);
    CopyUsbProperty(node, enumNodeProperty_ClassCodes, *snapshot, enumUsbQuery_InterfaceList);
    CopyUsbProperty(node, enumNodeProperty_HubId, *snapshot, enumUsbQuery_HubId);
    CopyUsbProperty(node, enumNodeProperty_HubPort, *snapshot, enumUsbQuery_Port);
    const std::u16string classes =
        RelatedClassesOf(node.GetString(enumNodeProperty_ClassCodes).value_or(u""));
    const std::vector<std::u16string> related = SplitClassList(classes);
    const bool hasDisk = std::find(related.begin(), related.end(), kClassDisk) != related.end();
    // For a listed model with a disk the state stays Unknown and never counts as changed, so the
    // manager hears about its disks instead. Other devices become OK as soon as their required
    // slots are.
    const std::int32_t flags =
        hasDisk && InModelList(node)
            ? kRelationAlwaysUnknown | kRelationReportRelatedDisk | kRelationReportDiskChanges
            : kRelationOkWhenRequiredOk | kRelationReportRelatedDisk;
    node.SetString(enumNodeProperty_RelatedClasses, classes);
    node.SetInt(enumNodeProperty_RelationFlags, flags);

    // The node's property is the sole holder of this pointer; OnNodeRemoved must run for the
    // record to be freed.
    auto* record = new RelationState(flags);
    node.SetUI8(enumNodeProperty_RelationState, reinterpret_cast<std::uintptr_t>(record));
    for (const std::u16string& cls : related)
    {
        std::int32_t count = 0;
        GetRelationCount(node, cls, &count);
        for (std::int32_t i = 0; i < count; ++i)
        {
            // Disks and portable devices hold back the OK state until they are connected and OK;
            // image and network interfaces do not.
            record->AddSlot(cls, cls == kClassDisk || cls == kClassWpd);
        }
    }
    // Activated before its slots were added, an unlisted device would count as OK, since no
    // required slot would be missing. With one disk slot still empty it goes from Unknown to
    // Unavailable, and that is published.
    return Activate(node, *record, true);
}

// Deactivating moves the record to Removal and publishes it, unless the always-unknown flag holds.
// This must come before OnNodeRemoved, which deletes the record.
int CUSBStatusHandler::OnNodeRemoving(CDeviceNode& node)
{
    RelationState* record = RecordOf(node);
    if (!record)
    {
        return kStatusFailure;
    }
    return Activate(node, *record, false);
}

int CUSBStatusHandler::OnNodeRemoved(CDeviceNode& node)
{
    RelationState* record = RecordOf(node);
    if (!record)
    {
        return kStatusFailure;
    }
    // The property is cleared before the delete so that RecordOf cannot return a dangling pointer.
    node.Clear(enumNodeProperty_RelationState);
    delete record;
    return kStatusSuccess;
}

// An interface belongs to the USB device if it sits on the same device instance or on one below it
// in the device tree. Instance ids are compared without regard to case.
int CUSBStatusHandler::OnRelate(CDeviceNode& usb, CDeviceNode& node, std::int32_t* data)
{
    const auto usbId = usb.GetString(enumNodeProperty_InstanceId);
    const auto nodeId = node.GetString(enumNodeProperty_InstanceId);
    if (!usbId || !nodeId)
    {
        return kStatusFailure;
    }
    if (!platform::base::EqualsNoCase(*usbId, *nodeId) && !IsDescendantOf(*nodeId, *usbId))
    {
        return kStatusNotRelated;
    }
    const auto cls = node.GetString(enumNodeProperty_Class);
    const auto path = node.GetString(enumNodeProperty_Path);
    const auto state = node.GetInt(enumNodeProperty_State);
    RelationState* record = RecordOf(usb);
    // The interface must already have a state of its own, as the OnNodeCreated methods below give
    // it; Unknown is refused.
    if (!cls || !path || !state || *state == enumDeviceState_Unknown || !record)
    {
        return kStatusFailure;
    }
    // If no slot of the class is free, Connect returns 0 and nothing is reported, yet the two
    // nodes still count as related.
    Dispatch(record->Connect(*cls, *path, *state), usb, node, *record);
    *data = kRelationUsbInterface;
    return kStatusSuccess;
}

int CUSBStatusHandler::OnRelatedRemoval(CDeviceNode& usb, CDeviceNode& node, std::int32_t)
{
    const auto path = node.GetString(enumNodeProperty_Path);
    RelationState* record = RecordOf(usb);
    if (!path || !record)
    {
        return kStatusFailure;
    }
    // The slot is found by the exact path given to Connect; a path that no slot holds changes
    // nothing and still returns success.
    Dispatch(record->Disconnect(*path), usb, node, *record);
    return kStatusSuccess;
}

int CUSBStatusHandler::OnRelatedChange(CDeviceNode& usb, CDeviceNode& node, std::int32_t)
{
    const auto path = node.GetString(enumNodeProperty_Path);
    const auto state = node.GetInt(enumNodeProperty_State);
    RelationState* record = RecordOf(usb);
    if (!path || !state || !record)
    {
        return kStatusFailure;
    }
    // This is how a disk's progress reaches its device: when the disk goes from Unavailable to OK,
    // an unlisted device with that single slot turns from Unavailable to OK and is published.
    Dispatch(record->Update(*path, *state), usb, node, *record);
    return kStatusSuccess;
}

int CUSBStatusHandler::Activate(CDeviceNode& node, RelationState& record, bool active)
{
    record.SetActive(active);
    if (record.Recompute() & kRelationStateChanged)
    {
        Publish(node, record);
    }
    return kStatusSuccess;
}

// The device's own state goes out first, so the disk calls that follow find it up to date on the
// USB node. For a listed model, a new disk that is Unavailable gives bits 0x2 and 0x4 without 0x1,
// so only the two disk calls are made.
void CUSBStatusHandler::Dispatch(int bits, CDeviceNode& usb, CDeviceNode& node,
                                 const RelationState& record)
{
    if (bits & kRelationStateChanged)
    {
        Publish(usb, record);
    }
    if (bits & kRelationRelatedDisk)
    {
        m_manager.OnReceiveRelatedDisk(usb, node);
    }
    if (bits & kRelationDiskChange)
    {
        m_manager.OnReceiveRelatedDeviceStateChange(usb, node);
    }
}

int CUSBStatusHandler::Publish(CDeviceNode& node, const RelationState& record)
{
    if (!node.GetString(enumNodeProperty_InstanceId))
    {
        return kStatusFailure;
    }
    // Both states are written to the node before the manager is called, because the node is all it
    // receives.
    node.SetInt(enumNodeProperty_State, record.State());
    node.SetInt(enumNodeProperty_PreviousState, record.PreviousState());
    m_manager.OnReceiveDeviceStateChange(node);
    return kStatusSuccess;
}

// The operation is not looked at, so arrivals and removals under this root are both ignored.
int CBusRootFilteredStatusHandler::Filter(int, const std::u16string& path)
{
    return Contains(path, u"WPDBUSENUMROOT") ? kStatusIgnore : kStatusSuccess;
}

int CBusRootFilteredStatusHandler::OnNodeCreated(CDeviceNode& node)
{
    node.SetState(enumDeviceState_OK);
    return kStatusSuccess;
}

CWPDDeviceStatusHandler::CWPDDeviceStatusHandler(IDeviceStatusManager& manager)
    : CBusRootFilteredStatusHandler(kClassWpd, manager)
{
}

CImageDeviceStatusHandler::CImageDeviceStatusHandler(IDeviceStatusManager& manager)
    : CBusRootFilteredStatusHandler(kClassImage, manager)
{
}

CNetworkCardDeviceStatusHandler::CNetworkCardDeviceStatusHandler(IDeviceStatusManager& manager)
    : IDeviceStatusHandler(kClassNet, manager)
{
}

// The USB test is made on arrival only; other operations pass without asking about an interface
// that may be gone.
int CNetworkCardDeviceStatusHandler::Filter(int operation, const std::u16string& path)
{
    return operation == kFilterArrival && !IsUsbAttached(m_strClass, path) ? kStatusIgnore
                                                                           : kStatusSuccess;
}

int CNetworkCardDeviceStatusHandler::OnNodeCreated(CDeviceNode& node)
{
    node.SetState(enumDeviceState_OK);
    return kStatusSuccess;
}

CVolumeDeviceStatusHandler::CVolumeDeviceStatusHandler(IDeviceStatusManager& manager)
    : IDeviceStatusHandler(kClassVolume, manager)
{
}

// CD-ROM volumes are dropped for every operation, but the hotplug query is made only on arrival.
// No answer to that query is a failure, while a clear "not hotplug" just ignores the volume.
int CVolumeDeviceStatusHandler::Filter(int operation, const std::u16string& path)
{
    if (Contains(path, u"CDROM"))
    {
        Log(1, u"Plugwatch.CVolumeDeviceStatusHandler.Filter: Volume(%ws) Filtered", path.c_str());
        return kStatusIgnore;
    }
    if (operation != kFilterArrival)
    {
        return kStatusSuccess;
    }
    const auto hotplug = GetHotplugInfo(path);
    if (!hotplug)
    {
        return kStatusFailure;
    }
    return *hotplug ? kStatusSuccess : kStatusIgnore;
}

// The root path is stored here because the disk handler's OnRelate copies it to the disk. Without
// a root the method fails, though the state has already been set to OK.
int CVolumeDeviceStatusHandler::OnNodeCreated(CDeviceNode& node)
{
    node.SetState(enumDeviceState_OK);
    const auto path = node.GetString(enumNodeProperty_Path);
    const auto root = path ? GetVolumeRootPath(*path) : std::nullopt;
    if (!root)
    {
        return kStatusFailure;
    }
    node.SetString(enumNodeProperty_VolumeRoot, *root);
    return kStatusSuccess;
}

CDiskDeviceStatusHandler::CDiskDeviceStatusHandler(IDeviceStatusManager& manager)
    : IDeviceStatusHandler(kClassDisk, manager)
{
}

int CDiskDeviceStatusHandler::Filter(int operation, const std::u16string& path)
{
    return operation == kFilterArrival && !IsUsbAttached(m_strClass, path) ? kStatusIgnore
                                                                           : kStatusSuccess;
}

int CDiskDeviceStatusHandler::GetRelatedClasses(const std::u16string&, std::u16string* out)
{
    *out = kClassVolume;
    return kStatusSuccess;
}

// A disk starts Unavailable and stays so until a volume on it is related and its media is found
// present. MediaState -1 matches neither 1 (present) nor 2 (absent), and the cleared DiskHasVolume
// reads as no volume in OnDeviceEvent.
int CDiskDeviceStatusHandler::OnNodeCreated(CDeviceNode& node)
{
    node.SetInt(enumNodeProperty_MediaState, -1);
    node.SetState(enumDeviceState_Unavailable);
    node.Clear(enumNodeProperty_DiskHasVolume);
    return kStatusSuccess;
}

int CDiskDeviceStatusHandler::OnNodeRemoving(CDeviceNode& node)
{
    node.SetState(enumDeviceState_Removal);
    return kStatusSuccess;
}

int CDiskDeviceStatusHandler::OnRelate(CDeviceNode& disk, CDeviceNode& volume, std::int32_t* data)
{
    const auto diskPath = disk.GetString(enumNodeProperty_Path);
    const auto volumePath = volume.GetString(enumNodeProperty_Path);
    if (!diskPath || !volumePath)
    {
        return kStatusFailure;
    }
    if (!IsVolumeOnDisk(*volumePath, *diskPath))
    {
        return kStatusNotRelated;
    }
    disk.SetInt(enumNodeProperty_DiskHasVolume, 1);
    *data = kRelationDiskVolume;
    // A media query without an answer counts as absent, so the disk gets MediaState 2 and stays
    // Unavailable although it has a volume.
    const bool ready = IsMediaPresent(*diskPath).value_or(false);
    disk.SetInt(enumNodeProperty_MediaState, ready ? 1 : 2);
    disk.SetState(ready ? enumDeviceState_OK : enumDeviceState_Unavailable);
    if (const auto root = volume.GetString(enumNodeProperty_VolumeRoot))
    {
        disk.SetString(enumNodeProperty_DiskVolumeRoot, *root);
    }
    // Reported as a change even if the state is the same as before, since the disk now has a
    // volume.
    return kStatusChanged;
}

// MediaState keeps its old value here; OnRelate reads the media afresh when a volume appears
// again.
int CDiskDeviceStatusHandler::OnRelatedRemoval(CDeviceNode& disk, CDeviceNode&, std::int32_t)
{
    disk.SetInt(enumNodeProperty_DiskHasVolume, 0);
    disk.SetState(enumDeviceState_Unavailable);
    return kStatusChanged;
}

// Handles media being inserted into or taken out of a disk that stays connected. Events other than
// these two are accepted without effect.
int CDiskDeviceStatusHandler::OnDeviceEvent(CDeviceNode& disk)
{
    const auto event = disk.GetString(enumNodeProperty_HandleEvent);
    if (!event)
    {
        return kStatusFailure;
    }
    const bool arrival = *event == kEventMediaArrival;
    if (!arrival && *event != kEventMediaRemoval)
    {
        return kStatusSuccess;
    }
    const auto path = disk.GetString(enumNodeProperty_Path);
    if (!path)
    {
        return kStatusFailure;
    }
    const bool hasVolume = disk.GetInt(enumNodeProperty_DiskHasVolume).value_or(0) == 1;
    Log(1,
        u"Plugwatch.CDiskDeviceStatusHandler.OnDeviceEvent: receive Event(%ws), Volume(%ws), "
        u"Disk(%ws) ",
        arrival ? u"media arrival" : u"media removal", hasVolume ? u"present" : u"absent",
        path->c_str());
    if (!hasVolume)
    {
        Log(1, u"Plugwatch.CDiskDeviceStatusHandler.OnDeviceEvent: disk volume absent, skip "
               u"event!!!");
        // MediaState is left alone here, as OnRelate queries the media itself once a volume turns
        // up.
        return kStatusSuccess;
    }
    const std::int32_t media = arrival ? 1 : 2;
    // The old value must be read before it is overwritten. If OnRelate already stored 1, an
    // arrival event repeats it and returns kStatusSuccess, while a removal event stores 2 and
    // returns kStatusChanged.
    const bool same = disk.GetInt(enumNodeProperty_MediaState) == media;
    disk.SetInt(enumNodeProperty_MediaState, media);
    disk.SetState(arrival ? enumDeviceState_OK : enumDeviceState_Unavailable);
    return same ? kStatusSuccess : kStatusChanged;
}
} // namespace Plugwatch
