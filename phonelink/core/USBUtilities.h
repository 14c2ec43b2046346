#pragma once

// What the core asks about a USB device it has an interface link for:
// whether the link is well formed and belongs to a known vendor, which
// device instance and product id it stands for, which nodes lie above or
// beside it, their driver services and registry values, the hub and port
// it hangs on and its descriptors as the hub reads them. Stateless; every
// call looks at a fresh snapshot of the device tree (platform/device), in
// which links and instance ids have the Windows forms of identity.h.
//
// Driver services are the names Windows would give the node's driver:
// "usbhub" for hubs, "usbccgp" for composite devices, else the node's
// kernel driver (its subsystem when it has none).

#include "phonelink/core/VYX.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct FindDeviceInstanceParams
{
    CString strSymbolicName; // lower-cased
    CString strService;
    int nDirection = 0; // 0 parent, 1 next sibling
    const char* pInterfaceClass = nullptr;
    BYTE bMatchService = 1;
    int nMaxSteps = -1;
};

// Property codes of the configuration manager.
constexpr int kPropertyDeviceDesc = 1;
constexpr int kPropertyService = 5;
constexpr int kPropertyDriver = 10;
constexpr int kPropertyFriendlyName = 13;
constexpr int kPropertyLowerFilters = 19;

// Registry value types.
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

// A hub opened for descriptor requests: its instance id.
struct VYXHubHandle
{
    std::string hubInstanceId;
};

class CVYXUSBUtilities
{
public:
    virtual ~CVYXUSBUtilities() = default;

    // Names, the device tree and the registry.
    [[nodiscard]] static int ValidateSymbolicName(const CString& link);
    [[nodiscard]] static int GetDeviceInstanceID(const CString& link, CString* instanceId);
    // The vendor id of the link's USB device is one of [VYX_VIDS] VID_n
    // (compared as numbers, never as text found somewhere in the link).
    static bool IsKnownVendor(const CString& link);
    [[nodiscard]] static int ValidateVendor(const CString& link);
    [[nodiscard]] static int GetPIDFromSymbolicName(const CString& link, CString* pid);
    [[nodiscard]] static int FindDeviceInstance(const FindDeviceInstanceParams& params,
                                                CString* instanceId);
    [[nodiscard]] static int FindRelatedInstance(const CString& link, CString* instanceId,
                                                 const CString& service, int direction,
                                                 const char* interfaceClass);
    [[nodiscard]] static int GetHubChildInstanceID(const CString& link, CString* instanceId);
    static bool GetParentDeviceSymLink(const CString& link, CString* parentLink,
                                       const char* interfaceClass);
    [[nodiscard]] static int GetServiceString(const CString& link, CString* service);
    [[nodiscard]] static int GetDevRegValueSZUsingDeviceInstance(const CString& instanceId,
                                                                 int property, CString* value);
    [[nodiscard]] static int GetDevRegValueSZ(const CString& name, int property, CString* value);
    static bool IsDeviceConditionSatisfied(const CString& link, int property,
                                           const CString& condition);
    // A value of the device's hardware key: "PortName" (the serial device
    // below a modem or serial interface) is the one this system has.
    [[nodiscard]] static int GetCustomInterfaceProperty(const CString& link, const char* valueName,
                                                        std::vector<BYTE>* buffer, DWORD* type,
                                                        WORD deviceId);
    [[nodiscard]] static int IsInterfaceTypePresent(const CString& instanceId,
                                                    const char* interfaceClass);
    [[nodiscard]] static int FindIfDeviceExists(const CString& link);
    // 0 when the link's device is a modem (its service names one), with
    // its description and friendly name; 2 no modem, 1 no such device
    // node, 4 an invalid link or an unknown vendor.
    [[nodiscard]] static int ValidateForHCModems(const CString& link, CString* description,
                                                 CString* friendlyName);

    // Hubs, ports and descriptors.
    [[nodiscard]] static int GetParentHubSymbolicName(const CString& link, CString* hubLink);
    [[nodiscard]] static int GetRudoziDudizozionIndex(const CString& link, const CString& hubLink,
                                                      int* port, bool skipVendorCheck);
    static std::optional<VYXHubHandle> OpenParentHub(const CString& link, int* port);
    [[nodiscard]] static int GetDeviceDescriptorAtPort(const VYXHubHandle* hub, int port,
                                                       BYTE out[18]);
    // Kinds 1 device (18 bytes), 2 configuration (9), 3 string (text into
    // `text`), 4 interface (9), 5 endpoint (7).
    [[nodiscard]] static int GetDescriptor(const VYXHubHandle* hub, int port, int kind, int number,
                                           BYTE* out, CString* text = nullptr);
    [[nodiscard]] static int GetStringDescriptor(const VYXHubHandle* hub, int port, int kind,
                                                 CString* text, int index);
    [[nodiscard]] static int GetStringDescriptor(const CString& link, int kind, CString* text,
                                                 int index);
    // The string of that kind, empty when the device has none or it cannot
    // be read (which the reader logs).
    static CString StringOf(const CString& link, int kind);
    [[nodiscard]] static int GetInterfaceDescriptor(const CString& link, BYTE out[9]);
    [[nodiscard]] static int GetConnectedDeviceDescriptor(const CString& link, BYTE out[18]);
    // The whole first configuration of the link's device (every interface
    // and endpoint descriptor).
    [[nodiscard]] static int GetConfigurationDescriptor(const CString& link,
                                                        std::vector<BYTE>* out);

    // The walk of a configuration's descriptors for an interface (type 4)
    // or endpoint (type 5) descriptor; a zero length ends it. 0 and the
    // descriptor in `out`, 1 when none matched.
    [[nodiscard]] static int FindInConfiguration(const std::vector<BYTE>& configuration, int type,
                                                 int number, BYTE* out);
};
