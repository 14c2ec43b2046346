#pragma once

// The state of the simulated phones (simulated_backend.h): their object
// trees, faults and counters, guarded by one lock per phone as an MTP
// device serves one transaction at a time. Internal to the module.

#include "platform/wpd/device.h"
#include "platform/wpd/formats.h"
#include "platform/wpd/vendor_commands.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::wpd
{
struct SimObject
{
    std::uint32_t handle = 0; // the storage id for a storage
    std::uint32_t parent = 0; // 0: below the device object
    // The parent the phone's firmware reports when it is not the real one.
    std::optional<std::uint32_t> reportedParent;
    std::uint32_t storage = 0;
    bool isStorage = false;
    std::u16string fileName; // WPD_OBJECT_ORIGINAL_FILE_NAME (the storage's name for storages)
    std::u16string name;     // WPD_OBJECT_NAME
    std::u16string puid;
    // The phone's 128-bit persistent id, when it has one (its MTP face).
    std::optional<std::array<std::uint8_t, 16>> uid;
    GUID format{};
    GUID content{};
    std::uint64_t size = 0;
    double modified = 0;
    double created = 0;
    int drm = 0; // 0 not reported, 1 protected, 2 not
    std::optional<std::u16string> album;
    std::optional<Strings> references; // object ids
    Bytes thumbnail;
    Bytes sample;
    bool readOnly = false;
    HRESULT readFault = S_OK;
    std::set<std::uint32_t> children;
    std::multiset<std::u16string> childNames; // case-folded file names of the children
    // Storages.
    std::uint32_t storageType = 3;
    std::uint64_t capacity = 0;
    std::uint64_t freeBytes = 0;
    std::u16string serial;
    std::u16string description;

    bool IsContainer() const;
    std::u16string Id() const;
};

struct SimPhone
{
    std::string name;
    std::u16string deviceId;
    std::u16string manufacturer, model, serial, friendly, protocol, firmware;
    bool present = true;
    bool disconnected = false;
    bool bulk = true;
    bool persistentIds = true;
    bool duplicates = false; // siblings may share a file name
    bool exclusive = false;  // one open session at a time
    int sessions = 0;
    ULONG optimal = 262144;
    std::uint32_t latencyMicroseconds = 0;
    std::filesystem::path contentFolder;
    std::map<std::uint32_t, SimObject> objects;
    std::vector<std::uint32_t> storages;
    std::map<std::u16string, std::uint32_t> byPuid;
    std::uint32_t nextHandle = 1;
    std::uint32_t nextPuid = 1;
    std::map<GUID, std::vector<GUID>> formats; // content type -> formats

    int busy = 0;
    std::optional<std::uint64_t> disconnectAfter;
    bool failAdvise = false;
    std::uint64_t requests = 0;
    std::uint64_t dataSent = 0; // bytes of object data and resources sent
    // The object info of SendObjectInfo, made by the SendObject that follows.
    std::optional<SimObject> pendingSend;
    std::atomic<std::uint64_t> commands{0};
    std::map<std::u16string, EventSink> sinks;
    std::uint32_t nextCookie = 1;
    std::unique_ptr<VendorCommands> vendor;

    std::mutex lock;

    SimObject* Find(std::u16string_view id);
    SimObject* FindChild(const SimObject* parent, std::u16string_view fileName);
    std::filesystem::path DataPath(std::uint32_t handle) const;
    // Gives the object its persistent id: the phone's next own one, or one
    // derived from its path where the phone has none.
    void NewPuid(SimObject& object, const std::vector<std::u16string>& path);
    std::vector<std::u16string> PathNames(const SimObject& object) const;
    ValueSet AllValues(const SimObject& object) const;
    ValueSet DeviceValues() const;
    ValueSet EventFor(const GUID& event, const SimObject& object) const;
    // One request: counts it, waits out the latency and answers the faults.
    HRESULT Request(bool count = true);
    // Object data moved; false once the phone is unplugged by the fault.
    bool Moved(std::uint64_t bytes);
    void RemoveSubtree(std::uint32_t handle);
    // Enters a new object below its parent, or renames one there.
    void Link(SimObject& parent, SimObject&& child);
    // Takes an object out of the tree (its data stays), to be linked again.
    SimObject Unlink(std::uint32_t handle);
    void Rename(SimObject& object, const std::u16string& fileName);
    bool NameTaken(const SimObject& parent, std::u16string_view fileName) const;
};

// Every phone of a backend, and its runtime flag.
struct SimulatedPhones
{
    std::map<std::string, std::unique_ptr<SimPhone>> phones;
    std::vector<std::string> order;
    bool runtimeInstalled = true;
    std::filesystem::path contentRoot;
    std::mutex lock;
    Strings listed;

    SimPhone* ByName(const std::string& name);
    SimPhone* ById(std::u16string_view id);
};

// Calls the phone's sinks with the events, outside the phone's lock.
void DeliverEvents(SimPhone& phone, const std::vector<ValueSet>& events);
std::unique_ptr<IPortableDevice> MakeSimulatedDevice(std::shared_ptr<SimulatedPhones> phones);
} // namespace platform::wpd
