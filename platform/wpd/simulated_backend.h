#pragma once

// Simulated phones reached over MTP, for tests and benchmarks: each phone's
// object tree is held in memory and its files' data lie in a folder of the
// test's own. The phones answer like a device over libmtp would: one
// request at a time, object ids "s%X"/"o%X", events for every added,
// removed and updated object (also those the client made), vendor-extension
// partial reads and representative samples. Faults can be injected: a busy
// device, a disconnect in the middle of a transfer, a full storage, failing
// reads of one object, a refused event registration. Counters tell how
// many requests and vendor commands reached a phone.
//
// Fixture text: one section per phone or object, "[<kind> <path>]", then
// "field = value" lines; "#" starts a comment. Paths are "/"-separated and
// begin with the phone's name; below it come storages, below them folders
// and objects, each named by its file name.
//   phone     id (the WPD device id; default built from vid, pid and serial
//             as the device tree names an MTP interface), vid, pid, serial,
//             manufacturer, model, friendly, protocol (default "MTP: 1.0"),
//             firmware (the phone's software version; none by default),
//             present (0: absent until Arrive), bulk (0: no properties of a
//             whole folder in one request, nor GetObjectPropList over MTP),
//             persistent (0: no persistent
//             ids of its own, so they are derived from paths; over MTP the
//             phone refuses the PersistentUniqueObjectIdentifier), duplicates
//             (1: objects of one folder may share a file name, as many
//             phones allow; default 0 refuses the second), exclusive (1:
//             one open session at a time, as a phone over libmtp whose
//             USB interface the first opener claims), optimal
//             (transfer buffer size, default 262144), latency (microseconds
//             per request)
//   storage   id (hex storage id, default 10001, 20001, ...), type,
//             capacity, free, serial, description
//   folder    date, puid (the phone's 128-bit id in its braced form, or any
//             text that is then its id over WPD only; by default the phone
//             numbers its objects), name (WPD_OBJECT_NAME, default the file name),
//             parent (the path of the object the phone reports as its
//             parent in place of the real one, a firmware fault; it may
//             name the object itself); both also for every kind below
//   file      size (bytes of a fixed pattern) or text, format (hex MTP
//             code; default from the extension), date, created, puid, drm
//             (0/1), album, thumbnail and sample (sizes of generated
//             data), readonly (1: no property may be written, no delete)
//   playlist, album   like file, with references (";"-separated paths)
// Dates are "YYYY-MM-DD hh:mm:ss", local time.

#include "platform/wpd/device.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::wpd
{
struct SimulatedPhones;

class SimulatedBackend : public IBackend, public std::enable_shared_from_this<SimulatedBackend>
{
public:
    // Null with a message in `error` when the fixture cannot be read. File
    // data goes below `contentRoot`.
    static std::shared_ptr<SimulatedBackend> FromText(std::string_view fixture,
                                                      const std::string& contentRoot,
                                                      std::string* error = nullptr);
    static std::shared_ptr<SimulatedBackend>
    FromFile(const std::string& path, const std::string& contentRoot, std::string* error = nullptr);
    ~SimulatedBackend() override;

    void SetRuntimeInstalled(bool installed);
    // A phone comes or goes; a phone that goes fails every later request.
    bool Arrive(const std::string& phone);
    bool Remove(const std::string& phone);
    std::u16string DeviceId(const std::string& phone) const;

    // Looks at and changes a phone as its owner would; changes raise events.
    // Paths are fixture paths ("phone/Internal/Music/a.mp3").
    std::optional<std::u16string> ObjectId(const std::string& path) const;
    std::optional<std::u16string> PersistentId(const std::string& path) const;
    std::optional<std::string> Content(const std::string& path) const;
    std::vector<std::string> ChildNames(const std::string& path) const;
    std::optional<Strings> References(const std::string& path) const;
    bool AddFile(const std::string& path, std::string_view content);
    bool AddFolder(const std::string& path);
    bool RemoveObject(const std::string& path);
    bool RenameObject(const std::string& path, const std::string& newName);
    // A file into another folder of its storage, keeping its name.
    bool MoveObject(const std::string& path, const std::string& folderPath);

    // The phone as its MTP interface answers one PTP transaction, for
    // tests that reach it over USB (testing/device/mtp_usb_phone.h): the
    // operation, its parameters and the data the initiator sends with it
    // (the operations MtpTakesData names), and the response code and
    // parameters with the data the phone sends back, if any. Objects are
    // those of the WPD face; their handles are the same.
    struct MtpReply
    {
        std::uint16_t response = 0;
        std::vector<std::uint32_t> parameters;
        std::optional<Bytes> data;
    };
    static bool MtpTakesData(std::uint16_t operation);
    MtpReply AnswerMtp(const std::string& phone, std::uint16_t operation,
                       const std::vector<std::uint32_t>& parameters, const Bytes& data);
    // Bytes of object data the phone has sent over either face.
    std::uint64_t DataSent(const std::string& phone) const;

    // Faults.
    void FailWithBusy(const std::string& phone, int requests);
    // After that many more bytes of object data moved, the phone is unplugged.
    void DisconnectAfter(const std::string& phone, std::uint64_t bytes);
    void SetFreeSpace(const std::string& storagePath, std::uint64_t bytes);
    std::optional<std::uint64_t> FreeSpace(const std::string& storagePath) const;
    // Reading the object's properties fails with `hr` (S_OK: no fault).
    void FailReads(const std::string& path, HRESULT hr);
    void FailAdvise(const std::string& phone, bool fail);
    void SetLatency(const std::string& phone, std::uint32_t microseconds);

    std::uint64_t Requests(const std::string& phone) const;
    std::uint64_t Commands(const std::string& phone) const;
    std::size_t OpenVendorPhases(const std::string& phone) const;
    void ResetCounters(const std::string& phone);

    bool RuntimeInstalled() override;
    HRESULT RefreshDeviceList() override;
    Strings Devices() override;
    std::unique_ptr<IPortableDevice> CreateDevice() override;

private:
    SimulatedBackend();
    std::shared_ptr<SimulatedPhones> m_phones;
};
} // namespace platform::wpd
