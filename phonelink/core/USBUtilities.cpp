/*
 * Answers questions about USB devices from snapshots of the platform's device tree, in the Windows
 * terms of symbolic links, instance ids, hubs and ports. A link is checked for its shape, cut down
 * to an instance id and looked up in the tree, from where the code walks to parents, siblings or
 * the hub. Descriptor queries first call OpenParentHub for a hub id and port; GetDescriptor then
 * finds the device again and cuts the wanted part out of its descriptor bytes. No snapshot is kept
 * between calls, so a device can vanish between two steps, and the later lookup then fails.
 */
#include "phonelink/core/USBUtilities.h"

#include "phonelink/protocols/CoreLink.h"
#include "platform/base/case.h"
#include "platform/device/device_service.h"
#include "platform/device/identity.h"
#include "platform/device/usb_descriptors.h"

#include <algorithm>
#include <cstring>

namespace dev = platform::device;

namespace
{
// "tty#" marks the serial devices below a USB interface, which this
// platform names by their kernel name.
constexpr const char* kValidMarks[] = {"pid", "root",    "disk", "usbstor", "pci",
                                       "sw",  "hdaudio", "acpi", "bth",     "tty#"};

// What the configuration manager and the hub driver answer where this
// library finds no node or no device at a port (CR_NO_SUCH_DEVNODE,
// ERROR_GEN_FAILURE); the log lines carry them as the system's own did.
constexpr int kNoSuchDeviceNode = 13;
// Logged in place of a system error code; callers get the VYX code.
constexpr int kGeneralFailure = 31;

std::string Lower(std::string_view text)
{
    return platform::base::ToLowerAscii(text);
}

// A hub is known by the class of its interfaces and not by its driver's name, so this also works
// for a node without a driver.
bool IsHub(const dev::DeviceNode& node)
{
    return std::any_of(node.interfaces.begin(), node.interfaces.end(),
                       [](const dev::DeviceInterface& i)
                       { return i.classGuid == dev::kClassUsbHub; });
}

// The name Windows would give the node's driver.
std::string ServiceOf(const dev::DeviceNode& node)
{
    if (IsHub(node))
    {
        return "usbhub";
    }
    // A tty that the device tree shows as a modem is what the modem
    // service drives.
    if (node.record.subsystem == "tty" && !node.interfaces.empty())
    {
        return "modem";
    }
    // A device with several interfaces gets the name of Windows' composite driver; one with a
    // single interface falls through to its own driver's name.
    if (node.record.devtype == "usb_device" && node.usbInterfaces.size() > 1)
    {
        return "usbccgp";
    }
    // A node without a driver answers with its subsystem. The result is lower case in each branch,
    // which the substring tests on service names rely on.
    return Lower(node.record.driver.empty() ? node.record.subsystem : node.record.driver);
}

// The result points into the tree, as with the other helpers that return a node, so the caller
// must keep the snapshot alive while using it. An empty id gives null.
const dev::DeviceNode* NodeOfInstance(const dev::DeviceTree& tree, const CString& instanceId)
{
    return instanceId.IsEmpty() ? nullptr : tree.Find(instanceId.Str());
}

// The USB device directly below the first hub above the node (the node
// itself when it is that device).
const dev::DeviceNode* HubChildOf(const dev::DeviceTree& tree, const dev::DeviceNode* node)
{
    // Trails one node behind the walk. From an interface below device D on hub H the walk visits
    // the interface, D and H, and at H this is D. It is null on the first step, so a walk that
    // starts on a hub does not stop there but goes on to the hub above it.
    const dev::DeviceNode* child = nullptr;
    for (const dev::DeviceNode* at = node; at; at = tree.Parent(*at))
    {
        if (IsHub(*at) && child)
        {
            return child;
        }
        child = at;
    }
    // Reached when no hub lies above the node, and also for a null node.
    return nullptr;
}

const dev::DeviceNode* HubChildOfLink(const dev::DeviceTree& tree, const CString& link)
{
    CString id;
    if (CVYXUSBUtilities::GetDeviceInstanceID(link, &id) != VYX_OK)
    {
        return nullptr;
    }
    return HubChildOf(tree, NodeOfInstance(tree, id));
}

// Lower case, because GetRudoziDudizozionIndex compares such links as plain strings.
std::string HubLinkOf(const dev::DeviceNode& hub)
{
    return Lower(dev::MakeInterfacePath(hub.instanceId, dev::kClassUsbHub));
}

const dev::DeviceNode* HubOf(const dev::DeviceTree& tree, const VYXHubHandle* hub)
{
    return hub ? tree.Find(hub->hubInstanceId) : nullptr;
}

const dev::DeviceNode* DeviceAtPort(const dev::DeviceTree& tree, const dev::DeviceNode& hub,
                                    int port)
{
    for (const std::string& id : hub.children)
    {
        const dev::DeviceNode* child = tree.Find(id);
        // The type test passes over children of the hub that are not USB devices themselves,
        // whatever port their record carries.
        if (child && child->record.devtype == "usb_device" && child->record.port == port)
        {
            return child;
        }
    }
    return nullptr;
}

// Reads the two hex digits after "mi_": "mi_0a" gives 10. Without them the result is 255, which
// FindInConfiguration takes as "the first interface".
int InterfaceNumberOfLink(const CString& link)
{
    CString lower = link;
    lower.MakeLower();
    const int at = lower.Find("mi_", 16);
    if (at < 0 || at + 5 > lower.GetLength())
    {
        return 255;
    }
    return static_cast<int>(std::strtol(lower.Mid(at + 3, 2), nullptr, 16));
}

// Takes the vendor from the link's own text if it is there. Otherwise, as for a serial device, it
// comes from the USB device below the nearest hub; no value when that is not found either.
std::optional<std::uint16_t> VendorOf(const CString& link)
{
    if (const auto ids = dev::ParseUsbIds(link.Str()))
    {
        return ids->vendorId;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    if (const dev::DeviceNode* child = HubChildOfLink(tree, link))
    {
        return child->record.vendorId;
    }
    return std::nullopt;
}
} // namespace

// Checks the shape alone: 17 to 512 characters with at least one of the marks, in any letter case.
// It does not tell whether the device exists; FindIfDeviceExists does.
int CVYXUSBUtilities::ValidateSymbolicName(const CString& link)
{
    const std::string lower = Lower(link.Str());
    const bool marked =
        std::any_of(std::begin(kValidMarks), std::end(kValidMarks),
                    [&](const char* m) { return lower.find(m) != std::string::npos; });
    if (lower.size() > 16 && lower.size() <= 512 && marked)
    {
        return VYX_OK;
    }
    LogCoreMessage(0xFFFF, 1, 2, "Invalid symbolic - (%s)", link.GetString());
    return VYX_INVALID_ARGUMENT;
}

int CVYXUSBUtilities::GetDeviceInstanceID(const CString& link, CString* instanceId)
{
    if (ValidateSymbolicName(link) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetDeviceInstanceID - Failed to validate input "
                       "parameter (%s)",
                       link.GetString());
        return VYX_INVALID_ARGUMENT;
    }
    const int end = link.Find("#{");
    CString id = end < 0 ? CString() : link.Mid(4, end - 4);
    id.Replace('#', '\\');
    *instanceId = id;
    return VYX_OK;
}

bool CVYXUSBUtilities::IsKnownVendor(const CString& link)
{
    const auto vendor = link.IsEmpty() ? std::nullopt : VendorOf(link);
    // Walks VID_0, VID_1 and so on, and the first number missing from the ini section ends the
    // list, so the entries must be numbered without gaps. With no vendor the loop does not run and
    // the answer is false.
    for (int n = 0; vendor; ++n)
    {
        std::string value;
        if (ReadIniString("VYX_VIDS", "VID_" + std::to_string(n), &value) != 0)
        {
            return false;
        }
        const std::string lower = Lower(value);
        unsigned known = 0;
        // Compared as numbers, so "VID_12AB" and "vid_12ab" both match 0x12ab. An entry that does
        // not parse is passed over.
        if (std::sscanf(lower.c_str(), "vid_%4x", &known) == 1 && known == *vendor)
        {
            return true;
        }
    }
    return false;
}

// Gives the same code for a malformed link and an unknown vendor; the log line tells them apart.
int CVYXUSBUtilities::ValidateVendor(const CString& link)
{
    const int valid = ValidateSymbolicName(link);
    if (valid != VYX_OK)
    {
        return valid;
    }
    if (IsKnownVendor(link))
    {
        return VYX_OK;
    }
    LogCoreMessage(0xFFFF, 8, 2, "Unknown vendor - %s", link.GetString());
    return VYX_INVALID_ARGUMENT;
}

// Gives the id in its text form, lower case and 8 characters long: a link with "vid_1234&pid_5678"
// yields "pid_5678". The result is empty on failure.
int CVYXUSBUtilities::GetPIDFromSymbolicName(const CString& link, CString* pid)
{
    pid->Empty();
    if (ValidateSymbolicName(link) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetPIDFromSymbolicName: Invalid input parameter- %s",
                       link.GetString());
        return VYX_INVALID_ARGUMENT;
    }
    CString lower = link;
    lower.MakeLower();
    int at = lower.Find("pid");
    if (at >= 0)
    {
        *pid = lower.Mid(at, 8);
        return VYX_OK;
    }
    CString parent;
    // A link without an id of its own, such as a serial device's, takes that of the USB device it
    // hangs below.
    if (GetHubChildInstanceID(link, &parent) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetPIDFromSymbolicName: Unable to get parent instance "
                       "ID. (%s)",
                       link.GetString());
        return VYX_FAILED;
    }
    parent.MakeLower();
    at = parent.Find("pid");
    if (at < 0)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetPIDFromSymbolicName: Parent instance ID doesnot "
                       "contain PID.");
        return VYX_FAILED;
    }
    *pid = parent.Mid(at, 8);
    return VYX_OK;
}

// Walks from the link's node to its parents (direction 0) or to its next siblings. Without service
// matching it takes up to nMaxSteps steps and gives the last node reached. With matching it stops
// at the first node whose service name contains strService and, if a class is given, which has an
// interface of that class.
int CVYXUSBUtilities::FindDeviceInstance(const FindDeviceInstanceParams& params,
                                         CString* instanceId)
{
    CString id;
    if (ValidateSymbolicName(params.strSymbolicName) != VYX_OK ||
        GetDeviceInstanceID(params.strSymbolicName, &id) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::FindDeviceInstance: Failed to validate input "
                       "parameters- %s",
                       params.strSymbolicName.GetString());
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = NodeOfInstance(tree, id);
    // A well-formed link of a device that has gone ends here with VYX_FAILED, as distinct from the
    // argument error above.
    if (!node)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::FindDeviceInstance: Failed to locate given device "
                       "node. Error: %d",
                       kNoSuchDeviceNode);
        return VYX_FAILED;
    }
    *instanceId = Lower(node->instanceId);
    // A limit of -1 walks until there is no further node. The result already holds the start
    // node's id, so a walk of no steps succeeds with that.
    for (int steps = 0; params.nMaxSteps == -1 || steps < params.nMaxSteps; ++steps)
    {
        const dev::DeviceNode* next = nullptr;
        if (params.nDirection == 0)
        {
            next = tree.Parent(*node);
        }
        else if (const dev::DeviceNode* parent = tree.Parent(*node))
        {
            // Siblings are taken in the order of the parent's child list, and just those after the
            // node; earlier ones are not visited.
            auto at = std::find(parent->children.begin(), parent->children.end(), node->instanceId);
            if (at != parent->children.end() && ++at != parent->children.end())
            {
                next = tree.Find(*at);
            }
        }
        if (!next)
        {
            break;
        }
        const std::string nextId = Lower(next->instanceId);
        if (params.bMatchService == 1)
        {
            const bool hasClass =
                !params.pInterfaceClass ||
                IsInterfaceTypePresent(CString(next->instanceId), params.pInterfaceClass) == VYX_OK;
            if (hasClass &&
                ServiceOf(*next).find(Lower(params.strService.Str())) != std::string::npos)
            {
                // A sideways search gives the matching node. An upward one keeps the id from the
                // step before, the node just below the match: for a hub, the device plugged into
                // it.
                if (params.nDirection == 1)
                {
                    *instanceId = nextId;
                }
                return VYX_OK;
            }
        }
        *instanceId = nextId;
        node = next;
    }
    // A search that runs out fails, although *instanceId then holds the last node visited, so
    // callers must look at the code first. A plain walk that ends early is a success.
    return params.bMatchService == 1 ? VYX_FAILED : VYX_OK;
}

// Leaves the step limit and the match flag at the defaults of FindDeviceInstanceParams.
int CVYXUSBUtilities::FindRelatedInstance(const CString& link, CString* instanceId,
                                          const CString& service, int direction,
                                          const char* interfaceClass)
{
    FindDeviceInstanceParams params;
    params.strSymbolicName = link;
    params.strSymbolicName.MakeLower();
    params.strService = service;
    params.nDirection = direction;
    params.pInterfaceClass = interfaceClass;
    return FindDeviceInstance(params, instanceId);
}

int CVYXUSBUtilities::GetHubChildInstanceID(const CString& link, CString* instanceId)
{
    // ServiceOf names a hub "usbhub", which contains "hub". Going upwards gives the id below the
    // match, so the result is the device on the hub and not the hub.
    return FindRelatedInstance(link, instanceId, "hub", 0, dev::kClassUsbHub.data());
}

// Finds the link of the given class that belongs to the USB device the link hangs below. The first
// match wins, and *parentLink changes on success alone.
bool CVYXUSBUtilities::GetParentDeviceSymLink(const CString& link, CString* parentLink,
                                              const char* interfaceClass)
{
    CString child;
    if (!interfaceClass || GetHubChildInstanceID(link, &child) != VYX_OK)
    {
        return false;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    for (const std::string& path : tree.InterfacesOfClass(interfaceClass))
    {
        const auto parts = dev::ParseInterfacePath(path);
        // Ignores case, since FindDeviceInstance gives its ids in lower case while the tree's
        // paths may not be.
        if (parts && CString(parts->instanceId).CompareNoCase(child) == 0)
        {
            *parentLink = Lower(path);
            return true;
        }
    }
    return false;
}

int CVYXUSBUtilities::GetServiceString(const CString& link, CString* service)
{
    service->Empty();
    CString id;
    if (GetDeviceInstanceID(link, &id) != VYX_OK)
    {
        return VYX_INVALID_ARGUMENT;
    }
    return GetDevRegValueSZUsingDeviceInstance(id, kPropertyService, service);
}

// Works the Windows registry properties out of the node's record. *value is emptied first, so a
// failed call leaves no old text in it.
int CVYXUSBUtilities::GetDevRegValueSZUsingDeviceInstance(const CString& instanceId, int property,
                                                          CString* value)
{
    value->Empty();
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = NodeOfInstance(tree, instanceId);
    if (!node)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetDevRegValueSZUsingDeviceInstance: Failed to locate "
                       "given device node(%s). Error: %d",
                       instanceId.GetString(), kNoSuchDeviceNode);
        return VYX_FAILED;
    }
    switch (property)
    {
    case kPropertyService:
        *value = ServiceOf(*node);
        return VYX_OK;
    case kPropertyDeviceDesc:
    // Both properties give the same text: the interface's name, else the product, else the model,
    // so a nameless interface of a named product shows the product.
    case kPropertyFriendlyName:
        *value = !node->record.interfaceName.empty() ? node->record.interfaceName
                 : !node->record.product.empty()     ? node->record.product
                                                     : node->record.model;
        return VYX_OK;
    case kPropertyDriver:
        *value = node->record.key;
        return VYX_OK;
    default:
        return VYX_FAILED;
    }
}

int CVYXUSBUtilities::GetDevRegValueSZ(const CString& name, int property, CString* value)
{
    CString id = name;
    // The "#{" before the class id marks a link; a name without it is taken to be an instance id
    // already.
    if (name.Find("#{") >= 0 && GetDeviceInstanceID(name, &id) != VYX_OK)
    {
        return VYX_INVALID_ARGUMENT;
    }
    return GetDevRegValueSZUsingDeviceInstance(id, property, value);
}

bool CVYXUSBUtilities::IsDeviceConditionSatisfied(const CString& link, int property,
                                                  const CString& condition)
{
    CString value;
    if (GetDevRegValueSZ(link, property, &value) != VYX_OK)
    {
        return false;
    }
    // A substring test that heeds case. Service names are lower case here, so a condition on them
    // must be too.
    return value.Find(condition) >= 0;
}

// Answers "PortName", spelled exactly so, with the device file of the first tty below the link's
// node; other names fail. The buffer is empty on failure, and *type is set on success alone.
int CVYXUSBUtilities::GetCustomInterfaceProperty(const CString& link, const char* valueName,
                                                 std::vector<BYTE>* buffer, DWORD* type, WORD)
{
    buffer->clear();
    CString id;
    if (GetDeviceInstanceID(link, &id) != VYX_OK || std::strcmp(valueName, "PortName") != 0)
    {
        return VYX_FAILED;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    for (const std::string& below : tree.Descendants(id.Str()))
    {
        const dev::DeviceNode* node = tree.Find(below);
        if (node && node->record.subsystem == "tty")
        {
            // Without a recorded device file the path is built from the kernel name: "ttyACM0"
            // gives "/dev/ttyACM0".
            const std::string port = node->record.devNode.empty()
                                         ? "/dev/" + node->record.kernelName
                                         : node->record.devNode;
            buffer->assign(port.begin(), port.end());
            // The value carries its terminating zero, as a registry string does, so callers may
            // use the buffer as a C string.
            buffer->push_back(0);
            *type = kRegSz;
            return VYX_OK;
        }
    }
    return VYX_FAILED;
}

int CVYXUSBUtilities::IsInterfaceTypePresent(const CString& instanceId, const char* interfaceClass)
{
    if (instanceId.IsEmpty() || !interfaceClass)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::IsInterfaceTypePresent : Invalid Parameter passed ");
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = NodeOfInstance(tree, instanceId);
    // Put in upper case before the exact comparison, so the letter case of the caller's class id
    // does not matter.
    const std::string wanted = platform::base::ToUpperAscii(interfaceClass);
    const bool present =
        node && std::any_of(node->interfaces.begin(), node->interfaces.end(),
                            [&](const dev::DeviceInterface& i) { return i.classGuid == wanted; });
    return present ? VYX_OK : VYX_FAILED;
}

// Accepts the link of a known vendor's modem and gives its two names. Vendor and service are
// tested before the names are read, so a device that is no modem leaves both texts empty.
int CVYXUSBUtilities::ValidateForHCModems(const CString& link, CString* description,
                                          CString* friendlyName)
{
    description->Empty();
    friendlyName->Empty();
    CString id;
    if (ValidateSymbolicName(link) != VYX_OK || ValidateVendor(link) != VYX_OK ||
        GetDeviceInstanceID(link, &id) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::ValidateForHCModems: Failed to validate input "
                       "parameters- %s",
                       link.GetString());
        return VYX_INVALID_ARGUMENT;
    }
    CString service;
    if (GetDevRegValueSZUsingDeviceInstance(id, kPropertyService, &service) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::ValidateForHCModems: Failed to locate given device "
                       "node. Error: %d,%s",
                       VYX_FAILED, link.GetString());
        return VYX_FAILED;
    }
    if (Lower(service.Str()).find("modem") == std::string::npos)
    {
        // A code of its own, so that callers can tell a device that is present but no modem from a
        // failed lookup.
        return VYX_NOT_SUPPORTED;
    }
    if (GetDevRegValueSZUsingDeviceInstance(id, kPropertyFriendlyName, friendlyName) != VYX_OK ||
        GetDevRegValueSZUsingDeviceInstance(id, kPropertyDeviceDesc, description) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::ValidateForHCModems: Failed to obtain property-FRIENDLY "
                       "Name. Error: %d,%s",
                       VYX_FAILED, link.GetString());
        return VYX_FAILED;
    }
    return VYX_OK;
}

// Separates a malformed link (VYX_INVALID_ARGUMENT) from a well-formed one whose device is not in
// the tree (VYX_UNKNOWN_DEVICE).
int CVYXUSBUtilities::FindIfDeviceExists(const CString& link)
{
    CString id;
    if (GetDeviceInstanceID(link, &id) != VYX_OK)
    {
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    if (NodeOfInstance(tree, id))
    {
        return VYX_OK;
    }
    LogCoreMessage(0xFFFF, 1, 2,
                   "CVYXUSBUtilities::FindIfDeviceExists: Failed to locate given device node. "
                   "Error: %d",
                   kNoSuchDeviceNode);
    return VYX_UNKNOWN_DEVICE;
}

int CVYXUSBUtilities::GetParentHubSymbolicName(const CString& link, CString* hubLink)
{
    hubLink->Empty();
    CString id;
    if (GetDeviceInstanceID(link, &id) != VYX_OK)
    {
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* node = NodeOfInstance(tree, id);
    // Starts at the parent, so the link of a hub yields the hub above it. A missing node skips the
    // loop and ends in the failure below.
    for (const dev::DeviceNode* at = node ? tree.Parent(*node) : nullptr; at; at = tree.Parent(*at))
    {
        if (IsHub(*at))
        {
            *hubLink = HubLinkOf(*at);
            return VYX_OK;
        }
    }
    LogCoreMessage(0xFFFF, 1, 2,
                   "CVYXUSBUtilities::GetParentHubSymbolicName - Failed to get parent hub "
                   "symbolic name. Error = (%d)",
                   kNoSuchDeviceNode);
    return VYX_FAILED;
}

// Gives the port of the hub at which the link's device is plugged in; *port is -1 on each failure.
// An interface or a tty counts as the USB device it belongs to.
int CVYXUSBUtilities::GetRudoziDudizozionIndex(const CString& link, const CString& hubLink,
                                               int* port, bool skipVendorCheck)
{
    *port = -1;
    if ((!skipVendorCheck && ValidateVendor(link) != VYX_OK) ||
        ValidateSymbolicName(hubLink) != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetRudoziDudizozionIndex - Failed to validate input "
                       "parameters");
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* child = HubChildOfLink(tree, link);
    if (!child)
    {
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceNode* hub = tree.Parent(*child);
    // The device must sit directly on the hub the caller named. A port of 0 or less in the record
    // counts as unknown.
    if (!hub || HubLinkOf(*hub) != Lower(hubLink.Str()) || child->record.port <= 0)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetRudoziDudizozionIndex: Failed to match the driver "
                       "key names.");
        return VYX_FAILED;
    }
    *port = child->record.port;
    return VYX_OK;
}

// The handle holds just the hub's instance id: nothing is opened and nothing has to be closed.
// Each use looks the hub up again and fails if it has gone.
std::optional<VYXHubHandle> CVYXUSBUtilities::OpenParentHub(const CString& link, int* port)
{
    CString hubLink;
    // The vendor check is skipped, so descriptors can be read for devices of vendors the ini file
    // does not list.
    if (GetParentHubSymbolicName(link, &hubLink) != VYX_OK ||
        GetRudoziDudizozionIndex(link, hubLink, port, true) != VYX_OK || *port <= 0)
    {
        return std::nullopt;
    }
    const auto parts = dev::ParseInterfacePath(hubLink.Str());
    if (!parts)
    {
        return std::nullopt;
    }
    return VYXHubHandle{parts->instanceId};
}

// out must have room for the 18 bytes of a device descriptor.
int CVYXUSBUtilities::GetDeviceDescriptorAtPort(const VYXHubHandle* hub, int port, BYTE out[18])
{
    return GetDescriptor(hub, port, 1, 0, out);
}

int CVYXUSBUtilities::FindInConfiguration(const std::vector<BYTE>& configuration, int type,
                                          int number, BYTE* out)
{
    // The standard sizes of an interface and an endpoint descriptor; out must have room for as
    // many bytes.
    const std::size_t wanted = type == 4 ? 9 : 7;
    std::size_t at = 0;
    // Three bytes are needed, as length, type and number are read below. The check on the length
    // keeps `at` within the block, so the unsigned subtraction cannot wrap.
    while (configuration.size() - at >= 3)
    {
        const std::size_t length = configuration[at];
        // A zero length cannot be stepped over: the walk ends there.
        if (length == 0 || at + length > configuration.size())
        {
            break;
        }
        // Steps from one descriptor to the next by its length byte: with a 9-byte header and a
        // 9-byte interface descriptor, the first endpoint is read at offset 18. Types not asked
        // for are stepped over.
        if (configuration[at + 1] == type)
        {
            // An entry of another length is logged and passed over, since copying it would give a
            // cut or overrun descriptor; the search goes on behind it.
            if (length != wanted)
            {
                LogCoreMessage(0xFFFF, 2, 2,
                               type == 4 ? "CVYXUSBUtilities::GetDescriptor Invalid interface "
                                           "descriptor length encountered for interface "
                                           "number(%d)"
                                         : "CVYXUSBUtilities::GetDescriptor Invalid endpoint "
                                           "descriptor length encountered for endpoint address "
                                           "(%d)",
                               configuration[at + 2]);
            }
            else if (configuration[at + 2] == number || (type == 4 && number == 255))
            {
                std::memcpy(out, &configuration[at], wanted);
                return VYX_OK;
            }
        }
        at += length;
    }
    return VYX_FAILED;
}

namespace
{
// The first configuration after the device descriptor, as the hub returns
// it by its total length; empty when there is none.
std::vector<BYTE> FirstConfiguration(const std::vector<BYTE>& blob)
{
    std::vector<BYTE> configuration;
    // The first byte of the block is the device descriptor's own length. A block under 18 bytes
    // sets the offset to its end, so the test below fails and the result is empty.
    const std::size_t at = blob.size() >= 18 ? blob[0] : blob.size();
    if (at + 9 <= blob.size() && blob[at + 1] == 2)
    {
        // The total length has its low byte first: 0x20, 0x01 give 288. The copy stops at the end
        // of the block if less is there.
        const std::size_t total = blob[at + 2] | blob[at + 3] << 8;
        configuration.assign(blob.begin() + static_cast<long>(at),
                             blob.begin() + static_cast<long>(std::min(blob.size(), at + total)));
    }
    return configuration;
}
} // namespace

// Gives the whole configuration with its interface and endpoint descriptors, where GetDescriptor
// with kind 2 gives just the 9-byte header.
int CVYXUSBUtilities::GetConfigurationDescriptor(const CString& link, std::vector<BYTE>* out)
{
    int port = 0;
    const auto hub = OpenParentHub(link, &port);
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* hubNode = hub ? HubOf(tree, &*hub) : nullptr;
    const dev::DeviceNode* device = hubNode ? DeviceAtPort(tree, *hubNode, port) : nullptr;
    if (!device)
    {
        return VYX_INVALID_ARGUMENT;
    }
    *out = FirstConfiguration(
        dev::MakeUsbDeviceView(device->record, device->usbInterfaces).descriptors);
    return out->size() >= 9 ? VYX_OK : VYX_FAILED;
}

// The kinds are the USB descriptor types: 1 device (18 bytes), 2 configuration (9), 3 string, 4
// interface (9), 5 endpoint (7). Kind 3 fills text; the others write to out, which must then be
// given and have that much room.
int CVYXUSBUtilities::GetDescriptor(const VYXHubHandle* hub, int port, int kind, int number,
                                    BYTE* out, CString* text)
{
    if (!hub || port == 0 || (!out && !text))
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXUSBUtilities::GetDescriptor Invalid Input Parameters");
        return VYX_INVALID_ARGUMENT;
    }
    if (kind < 1 || kind > 5)
    {
        LogCoreMessage(0xFFFF, 4, 2, "CVYXUSBUtilities::GetDescriptor Invalid descriptortype");
        return VYX_INVALID_ARGUMENT;
    }
    const dev::DeviceTree tree = dev::Snapshot();
    const dev::DeviceNode* hubNode = HubOf(tree, hub);
    const dev::DeviceNode* device = hubNode ? DeviceAtPort(tree, *hubNode, port) : nullptr;
    if (!device)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetStringDescriptor - "
                       "IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, Error = %d",
                       kGeneralFailure);
        return VYX_FAILED;
    }
    const dev::UsbDeviceView view = dev::MakeUsbDeviceView(device->record, device->usbInterfaces);
    const std::vector<BYTE>& blob = view.descriptors;
    if (kind == 3)
    {
        // Here number is the string's index. Texts are cut to 254 characters.
        const auto found = view.strings.find(static_cast<std::uint8_t>(number));
        if (found == view.strings.end() || !text)
        {
            return VYX_FAILED;
        }
        *text = found->second.substr(0, 254);
        return VYX_OK;
    }
    if (kind == 1)
    {
        if (blob.size() < 18)
        {
            return VYX_FAILED;
        }
        std::memcpy(out, blob.data(), 18);
        return VYX_OK;
    }
    const std::vector<BYTE> configuration = FirstConfiguration(blob);
    // Interface and endpoint descriptors lie inside the configuration, so without its full header
    // there is nothing to search.
    if (configuration.size() < 9)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetDescriptor: Could not get configuration descritor "
                       "in order to get interface descriptor");
        return VYX_FAILED;
    }
    if (kind == 2)
    {
        std::memcpy(out, configuration.data(), 9);
        return VYX_OK;
    }
    return FindInConfiguration(configuration, kind, number, out);
}

// Finds a string in two steps: kind selects the descriptor whose index byte is read, then the
// string of that index is fetched. 0 to 2 stand for the device, 256 for the configuration, 512 for
// interface number `index`, and with 768 `index` is the string's own index.
int CVYXUSBUtilities::GetStringDescriptor(const VYXHubHandle* hub, int port, int kind,
                                          CString* text, int index)
{
    text->Empty();
    BYTE descriptor[18] = {};
    int stringIndex = 0;
    int read = VYX_OK;
    switch (kind)
    {
    case 0:
    case 1:
    case 2:
        read = GetDeviceDescriptorAtPort(hub, port, descriptor);
        // Bytes 14 to 16 of a device descriptor are the indexes of manufacturer, product and
        // serial number: kind 1 reads byte 15, the product. After a failed read this is 0 and the
        // error is returned below.
        stringIndex = descriptor[14 + kind];
        break;
    case 256:
        read = GetDescriptor(hub, port, 2, 0, descriptor);
        stringIndex = descriptor[6];
        break;
    case 512:
        read = GetDescriptor(hub, port, 4, index & 0xFF, descriptor);
        stringIndex = descriptor[8];
        break;
    case 768:
        stringIndex = index & 0xFF;
        break;
    default:
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetStringDescriptor Descriptor type not supported.");
        return VYX_INVALID_ARGUMENT;
    }
    if (read != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetStringDescriptor Could not get string descriptor.");
        return read;
    }
    // When the descriptor names no string, the low byte of a positive index is tried instead:
    // 0x0102 asks for string 2. An index of 0 turns this off.
    if (stringIndex == 0 && kind != 768 && index > 0 && (index & 0xFF) != 0)
    {
        stringIndex = index & 0xFF;
    }
    // USB uses index 0 for "no string". That is a success with an empty text, so callers must test
    // the text as well as the code.
    if (stringIndex == 0)
    {
        LogCoreMessage(0xFFFF, 1, 2,
                       "CVYXUSBUtilities::GetStringDescriptor No String descriptor string "
                       "present.");
        return VYX_OK;
    }
    read = GetDescriptor(hub, port, 3, stringIndex, nullptr, text);
    if (read != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetStringDescriptor Could not get string descriptor "
                       "string . VYX Error (%d)",
                       read);
        return VYX_INVALID_ARGUMENT;
    }
    return VYX_OK;
}

int CVYXUSBUtilities::GetStringDescriptor(const CString& link, int kind, CString* text, int index)
{
    int port = 0;
    const auto hub = OpenParentHub(link, &port);
    if (!hub)
    {
        return VYX_INVALID_ARGUMENT;
    }
    text->Empty();
    // The interface number comes from the link itself and replaces the caller's index; a link
    // without one asks for the first interface.
    if (kind == 512)
    {
        index = InterfaceNumberOfLink(link);
    }
    const int read = GetStringDescriptor(&*hub, port, kind, text, index);
    if (read != VYX_OK)
    {
        LogCoreMessage(0xFFFF, 4, 2,
                       "CVYXUSBUtilities::GetStringDescriptor Could not get string descriptor "
                       "string for(%s). VYX Error (%d)",
                       link.GetString(), read);
        return VYX_INVALID_ARGUMENT;
    }
    return VYX_OK;
}

// For callers that need just the text: a failed lookup and a device without that string both give
// an empty one.
CString CVYXUSBUtilities::StringOf(const CString& link, int kind)
{
    CString text;
    if (GetStringDescriptor(link, kind, &text, 0) != VYX_OK)
    {
        text.Empty();
    }
    return text;
}

int CVYXUSBUtilities::GetInterfaceDescriptor(const CString& link, BYTE out[9])
{
    int port = 0;
    const auto hub = OpenParentHub(link, &port);
    if (!hub)
    {
        return VYX_INVALID_ARGUMENT;
    }
    // The number comes from the link's "mi_" part, so each function of a composite device gets its
    // own descriptor.
    return GetDescriptor(&*hub, port, 4, InterfaceNumberOfLink(link), out);
}

// Works for a link at any level below the hub: an interface or a tty gives the descriptor of its
// whole USB device. out must have room for 18 bytes.
int CVYXUSBUtilities::GetConnectedDeviceDescriptor(const CString& link, BYTE out[18])
{
    int port = 0;
    const auto hub = OpenParentHub(link, &port);
    if (!hub)
    {
        return VYX_INVALID_ARGUMENT;
    }
    return GetDeviceDescriptorAtPort(&*hub, port, out);
}
