/*
 * Plays a device backend out of a text fixture. FromText turns sections into entries with a
 * parent, checks the resulting tree and gives out device numbers; Enumerate then reports the
 * entries whose whole chain of parents is present. Tests change that state through calls such as
 * Arrive, Pull or SetMedia, and ejects end in the same SetPresence. The shared state is guarded by
 * m_lock, while the watcher and the attached SCSI functions are called after it is released, so
 * they may call back into the backend. Volumes are real folders, which a pull renames out of reach
 * and an arrival brings back.
 */
#include "platform/device/simulated_backend.h"

#include "platform/device/device_tree.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <sys/statvfs.h>

namespace platform::device
{
namespace
{
// Carriage returns count as blanks, so a fixture with Windows line ends reads the same.
std::string Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
    {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

std::optional<unsigned long long> Number(const std::string& value, int base)
{
    try
    {
        std::size_t used = 0;
        const unsigned long long n = std::stoull(value, &used, base);
        // The whole text has to be used up: "12ab" in base 10 stops after two of four characters
        // and gives nothing, as does a text stoull throws on.
        return used == value.size() ? std::optional(n) : std::nullopt;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// A mount folder is a relative path that stays below the volume root: no
// absolute path and no ".." that would lead out of it.
bool IsFolderBelowRoot(const std::string& value)
{
    const std::filesystem::path folder(value);
    if (value.empty() || folder.is_absolute() || folder.has_root_name())
    {
        return false;
    }
    // Compared part by part, so a name such as "a..b" passes, while "a/../b" is refused even
    // though it would end below the root.
    for (const std::filesystem::path& part : folder)
    {
        if (part == "..")
        {
            return false;
        }
    }
    return true;
}

// An entry whose chain of parents comes back to it, if any.
template <typename Entries>
std::optional<std::string> FirstInParentCycle(const Entries& entries)
{
    for (const auto& [name, entry] : entries)
    {
        // Walks up from each entry and stops at the first key met twice. With a under b, b under c
        // and c under b, the walk from a meets b, c and b again, and returns b. Each parent must
        // exist, since at() throws on an unknown key; FromText checks that first.
        std::set<std::string> seen{name};
        for (std::string at = entry.record.parentKey; !at.empty();
             at = entries.at(at).record.parentKey)
        {
            if (!seen.insert(at).second)
            {
                return at; // on the cycle, whether or not `name` is
            }
        }
    }
    return std::nullopt;
}

// The subsystem and devtype that udev reports for a kind of section.
struct KindShape
{
    const char* subsystem;
    const char* devtype;
};

// A hub and a plain USB device share one shape here; FromText tells them apart by the device
// class.
const std::map<std::string, KindShape, std::less<>> kKinds = {
    {"hub", {"usb", "usb_device"}},
    {"usb", {"usb", "usb_device"}},
    {"interface", {"usb", "usb_interface"}},
    {"disk", {"block", "disk"}},
    {"partition", {"block", "partition"}},
    {"tty", {"tty", ""}},
    {"net", {"net", ""}},
};

using Setter = std::function<bool(DeviceRecord&, const std::string&)>;

Setter Text(std::string DeviceRecord::*field)
{
    return [field](DeviceRecord& r, const std::string& v)
    {
        r.*field = v;
        return true;
    };
}

// A value that is not a number leaves the field as it was and returns false, which FromText
// reports as a bad field.
template <typename T>
Setter Integer(T DeviceRecord::*field, int base = 10)
{
    return [field, base](DeviceRecord& r, const std::string& v)
    {
        const auto n = Number(v, base);
        if (n)
        {
            r.*field = static_cast<T>(*n);
        }
        return n.has_value();
    };
}

// The table maps a fixture's field names to the code that stores them; a setter returns false to
// refuse its value. FromText handles parent, present and mount itself before it looks here.
const std::map<std::string, Setter, std::less<>>& Setters()
{
    static const std::map<std::string, Setter, std::less<>> setters = {
        {"vid", Integer(&DeviceRecord::vendorId, 16)},
        {"pid", Integer(&DeviceRecord::productId, 16)},
        {"manufacturer", Text(&DeviceRecord::manufacturer)},
        {"product", Text(&DeviceRecord::product)},
        {"serial", Text(&DeviceRecord::serial)},
        {"configuration", Text(&DeviceRecord::configuration)},
        {"driver", Text(&DeviceRecord::driver)},
        {"bus", Integer(&DeviceRecord::busNumber)},
        {"port",
         [](DeviceRecord& r, const std::string& v)
         {
             r.portPath = v;
             // The port is the last number of the path: "1.4" gives 4. Without a dot rfind returns
             // npos, npos + 1 wraps to 0 and the whole text is read, so "3" gives 3.
             const auto n = Number(v.substr(v.rfind('.') + 1), 10);
             r.port = n ? static_cast<int>(*n) : 0;
             return n.has_value();
         }},
        {"descriptors",
         [](DeviceRecord& r, const std::string& v)
         {
             std::istringstream bytes(v);
             std::string b;
             while (bytes >> b)
             {
                 const auto n = Number(b, 16);
                 // Each byte is a hex word of its own; "100" would be 256 and is refused. Bytes
                 // are appended, so a second descriptors line continues the first.
                 if (!n || *n > 0xFF)
                 {
                     return false;
                 }
                 r.descriptors.push_back(static_cast<std::uint8_t>(*n));
             }
             return true;
         }},
        {"name",
         [](DeviceRecord& r, const std::string& v)
         {
             (r.devtype == "usb_interface" ? r.interfaceName : r.kernelName) = v;
             return true;
         }},
        {"number",
         [](DeviceRecord& r, const std::string& v)
         {
             const auto n = Number(v, 10);
             (r.devtype == "usb_interface" ? r.interfaceNumber : r.partition) =
                 n ? static_cast<int>(*n) : 0;
             return n.has_value();
         }},
        {"class",
         [](DeviceRecord& r, const std::string& v)
         {
             // A device has a single class number, an interface a triple.
             if (r.devtype == "usb_device")
             {
                 const auto n = Number(v, 16);
                 r.deviceClass = static_cast<std::uint8_t>(n.value_or(0));
                 return n.has_value();
             }
             unsigned c = 0, s = 0, p = 0;
             char tail = 0;
             // The trailing %c catches leftovers: "08-06-50" fills three values and passes,
             // "08-06-50x" fills four and is refused.
             if (std::sscanf(v.c_str(), "%2x-%2x-%2x%c", &c, &s, &p, &tail) != 3)
             {
                 return false;
             }
             r.interfaceClass = static_cast<std::uint8_t>(c);
             r.interfaceSubClass = static_cast<std::uint8_t>(s);
             r.interfaceProtocol = static_cast<std::uint8_t>(p);
             return true;
         }},
        {"vendor", Text(&DeviceRecord::vendor)},
        {"model", Text(&DeviceRecord::model)},
        {"revision", Text(&DeviceRecord::revision)},
        {"lun", Integer(&DeviceRecord::lun)},
        {"removable", Integer(&DeviceRecord::removable)},
        {"media", Integer(&DeviceRecord::mediaPresent)},
        {"size", Integer(&DeviceRecord::sizeBytes)},
        {"fs", Text(&DeviceRecord::fsType)},
        {"label", Text(&DeviceRecord::fsLabel)},
        {"uuid", Text(&DeviceRecord::fsUuid)},
    };
    return setters;
}
} // namespace

// Works in two stages: the lines are read into entries, then the links between entries are
// checked, which has to wait until all sections are known. Any failure returns null with the
// reason in error, if the caller gave one. Mount folders are created during the first stage, so a
// fixture refused later may leave some behind.
std::shared_ptr<SimulatedBackend> SimulatedBackend::FromText(std::string_view fixture,
                                                             const std::string& volumeRoot,
                                                             std::string* error)
{
    auto backend = std::shared_ptr<SimulatedBackend>(new SimulatedBackend);
    const auto fail = [&](int line, const std::string& why)
    {
        if (error)
        {
            *error = "line " + std::to_string(line) + ": " + why;
        }
        return nullptr;
    };
    std::istringstream lines{std::string(fixture)};
    std::string raw;
    Entry* current = nullptr;
    int lineNumber = 0;
    while (std::getline(lines, raw))
    {
        ++lineNumber;
        // A # starts a comment wherever it stands, so no value can contain one. Without a # find
        // returns npos and the whole line is kept.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty())
        {
            continue;
        }
        if (line.front() == '[')
        {
            std::istringstream head(line.substr(1, line.find(']') - 1));
            std::string kind, name;
            head >> kind >> name;
            const auto shape = kKinds.find(kind);
            // A repeated name is refused because it would reopen the earlier entry and put it into
            // m_order twice.
            if (line.back() != ']' || shape == kKinds.end() || name.empty() ||
                backend->m_entries.count(name))
            {
                return fail(lineNumber, "bad section " + line);
            }
            current = &backend->m_entries[name];
            current->record.key = name;
            current->record.subsystem = shape->second.subsystem;
            // Set before any field is read, since the setters for name, number and class choose
            // their target by devtype.
            current->record.devtype = shape->second.devtype;
            current->record.kernelName = name;
            current->record.deviceClass = kind == "hub" ? 9 : 0;
            backend->m_order.push_back(name);
            continue;
        }
        // The first = splits the line, so a value may hold more of them: "label = a=b" gives
        // "a=b".
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string::npos)
        {
            return fail(lineNumber, "expected field = value");
        }
        const std::string field = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (field == "parent")
        {
            // Stored unchecked, as the parent's section may come further down.
            current->record.parentKey = value;
        }
        else if (field == "present")
        {
            current->present = value != "0";
        }
        else if (field == "mount")
        {
            if (!IsFolderBelowRoot(value))
            {
                return fail(lineNumber, "mount must name a folder below the volume root: " + value);
            }
            const std::filesystem::path folder = std::filesystem::path(volumeRoot) / value;
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec)
            {
                return fail(lineNumber, "cannot create " + folder.string());
            }
            current->folder = folder.string();
        }
        else if (const auto setter = Setters().find(field);
                 setter == Setters().end() || !setter->second(current->record, value))
        {
            return fail(lineNumber, "bad field " + field);
        }
    }
    // Has to run before the search for cycles, and later lookups of a parent in Enumerate rely on
    // it too.
    for (auto& [name, entry] : backend->m_entries)
    {
        if (!entry.record.parentKey.empty() && !backend->m_entries.count(entry.record.parentKey))
        {
            return fail(0, name + " has an unknown parent " + entry.record.parentKey);
        }
    }
    // Without this check Enumerate's climb to the root could go round forever.
    if (const auto looped = FirstInParentCycle(backend->m_entries))
    {
        return fail(0, *looped + " is its own ancestor");
    }
    // Device numbers as the kernel would give them: a disk and its partitions share the major.
    unsigned disk = 0;
    // One pass in fixture order, in which a partition builds on the numbers its disk already has,
    // so the disk's section goes first. The first disk gets minor 0 and the second 16; partition 2
    // on the second gets 18.
    for (const std::string& name : backend->m_order)
    {
        DeviceRecord& r = backend->m_entries[name].record;
        if (r.devtype == "disk")
        {
            r.major = 8;
            r.minor = 16 * disk++;
        }
        else if (r.devtype == "partition")
        {
            const DeviceRecord& parent = backend->m_entries[r.parentKey].record;
            r.major = parent.major;
            r.minor = parent.minor + static_cast<unsigned>(r.partition);
        }
        // A block node is named after its section, a tty after kernelName, which the name field
        // can change.
        if (r.subsystem == "block")
        {
            r.devNode = "/dev/" + name;
        }
        else if (r.subsystem == "tty")
        {
            // A test names a pseudo-terminal ("pts/3") to stand for the port.
            r.devNode = "/dev/" + r.kernelName;
        }
    }
    return backend;
}

std::shared_ptr<SimulatedBackend> SimulatedBackend::FromFile(const std::string& path,
                                                             const std::string& volumeRoot,
                                                             std::string* error)
{
    std::ifstream in(path);
    if (!in)
    {
        if (error)
        {
            *error = "cannot read " + path;
        }
        return nullptr;
    }
    // Read whole and passed on, so errors in the content come from FromText with their line
    // numbers.
    std::stringstream text;
    text << in.rdbuf();
    return FromText(text.str(), volumeRoot, error);
}

namespace
{
// The new name is hidden and stays in the same parent folder: "/v/card" becomes
// "/v/.card.pulled-out".
std::filesystem::path Beside(const std::string& folder, const char* what)
{
    const std::filesystem::path path(folder);
    return path.parent_path() / ("." + path.filename().string() + what);
}

// A pulled volume's folder out of reach, or back where it was.
void MoveFolder(const std::string& folder, bool back)
{
    std::error_code ec;
    const std::filesystem::path aside = Beside(folder, ".pulled-out");
    if (!back)
    {
        std::filesystem::rename(folder, aside, ec);
        return;
    }
    // Something may have written to the old path while the volume was out. That folder is set
    // aside under another name, replacing one kept from an earlier time, so that the pulled folder
    // can take its place again.
    if (std::filesystem::exists(folder, ec))
    {
        const std::filesystem::path written = Beside(folder, ".written-while-out");
        std::filesystem::remove_all(written, ec);
        std::filesystem::rename(folder, written, ec);
    }
    std::filesystem::rename(aside, folder, ec);
}
} // namespace

// Sets the presence of an entry and of everything below it, and returns false for an unknown name.
// Removed and Pulled both make the entries absent; Pulled also moves the volumes' folders away, so
// that open paths into them stop resolving.
bool SimulatedBackend::SetPresence(const std::string& name, Presence presence)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_entries.count(name))
        {
            return false;
        }
        std::set<std::string> subtree{name};
        // Children may be visited before their parents, so the passes repeat until one adds
        // nothing. For a disk below an interface below a device, that can take a pass per level.
        for (bool grew = true; grew;)
        {
            grew = false;
            for (const auto& [n, e] : m_entries)
            {
                if (!subtree.count(n) && subtree.count(e.record.parentKey))
                {
                    subtree.insert(n);
                    grew = true;
                }
            }
        }
        const bool present = presence == Presence::Arrived;
        for (const std::string& n : subtree)
        {
            Entry& entry = m_entries[n];
            entry.present = present;
            // Channels opened earlier must fail from now on; they stay closed after the entry
            // arrives again.
            if (!present)
            {
                CloseChannels(n);
            }
            // The pulled flag keeps the moves paired. A second pull does not touch the folder set
            // aside by the first, and an arrival moves a folder back just when a pull had moved
            // it, not after a plain removal.
            const bool pull =
                presence == Presence::Pulled && !entry.folder.empty() && !entry.pulled;
            if (pull || (present && entry.pulled))
            {
                MoveFolder(entry.folder, present);
                entry.pulled = pull;
            }
        }
    }
    // Called after the lock is released, because Changed takes it again and the watcher may well
    // call Enumerate.
    Changed();
    return true;
}

bool SimulatedBackend::Arrive(const std::string& name)
{
    return SetPresence(name, Presence::Arrived);
}

bool SimulatedBackend::Remove(const std::string& name)
{
    return SetPresence(name, Presence::Removed);
}

bool SimulatedBackend::Pull(const std::string& name)
{
    return SetPresence(name, Presence::Pulled);
}

bool SimulatedBackend::SetMedia(const std::string& disk, bool present)
{
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(disk);
        if (it == m_entries.end())
        {
            return false;
        }
        // The disk itself stays enumerated, like a card reader whose card is out.
        it->second.record.mediaPresent = present;
    }
    Changed();
    return true;
}

bool SimulatedBackend::SetMounted(const std::string& volume, bool mounted)
{
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(volume);
        // An entry without a mount line in the fixture has no folder and cannot be mounted.
        if (it == m_entries.end() || it->second.folder.empty())
        {
            return false;
        }
        // The folder and its files stay untouched; Enumerate just stops or starts reporting the
        // mount point.
        it->second.mounted = mounted;
    }
    Changed();
    return true;
}

// The next count eject requests are refused in the name of by. A new call replaces what is left of
// the old count, and 0 ends the vetoes.
void SimulatedBackend::VetoEjects(int count, const std::string& by)
{
    std::lock_guard guard(m_lock);
    m_vetoes = count;
    m_vetoBy = by;
}

void SimulatedBackend::FailForcedRemovals(bool fail)
{
    std::lock_guard guard(m_lock);
    m_failForced = fail;
}

int SimulatedBackend::EjectRequests() const
{
    std::lock_guard guard(m_lock);
    return m_ejectRequests;
}

int SimulatedBackend::ForcedRemovals() const
{
    std::lock_guard guard(m_lock);
    return m_forcedRemovals;
}

void SimulatedBackend::SetPortableDevicesSupported(bool supported)
{
    {
        std::lock_guard guard(m_lock);
        m_portable = supported;
    }
    Changed(); // the MTP interfaces change class
}

// Gives the path even while the volume is unmounted or pulled, though in the latter case its files
// lie elsewhere.
std::optional<std::string> SimulatedBackend::FolderOf(const std::string& volume) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_entries.find(volume);
    if (it == m_entries.end() || it->second.folder.empty())
    {
        return std::nullopt;
    }
    return it->second.folder;
}

DeviceRecords SimulatedBackend::Enumerate()
{
    std::lock_guard guard(m_lock);
    DeviceRecords out;
    for (const std::string& name : m_order)
    {
        bool present = true;
        // Climbs from the entry to its root and stops at the first absent one, so a missing hub
        // hides all that hangs on it whatever their own flags say.
        for (const Entry* e = &m_entries.at(name); e && present;)
        {
            present = e->present;
            e = e->record.parentKey.empty() ? nullptr : &m_entries.at(e->record.parentKey);
        }
        if (!present)
        {
            continue;
        }
        const Entry& e = m_entries.at(name);
        // The mount point is put into the copy, so the stored record stays free of it and a later
        // unmount needs no undoing.
        DeviceRecord r = e.record;
        if (!e.folder.empty() && e.mounted)
        {
            r.mountPoint = e.folder;
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<VolumeSpace> SimulatedBackend::GetVolumeSpace(const DeviceTree& tree,
                                                            const DeviceNode& volume)
{
    const DeviceNode* disk = tree.DiskOf(volume);
    // The volume's own size counts first, then its disk's; with neither known or no mount point
    // there is no answer.
    const std::uint64_t total = volume.record.sizeBytes != 0 ? volume.record.sizeBytes
                                : disk != nullptr            ? disk->record.sizeBytes
                                                             : 0;
    if (total == 0 || volume.record.mountPoint.empty())
    {
        return std::nullopt;
    }
    std::uint64_t used = 0;
    std::error_code ec;
    // The error code forms keep the walk from throwing: a folder that cannot be read ends the
    // count with what was added so far.
    for (auto it = std::filesystem::recursive_directory_iterator(volume.record.mountPoint, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        // A file may vanish between listing and sizing, and is then skipped without ending the
        // walk.
        std::error_code sizeError;
        if (it->is_regular_file(sizeError))
        {
            const std::uintmax_t size = it->file_size(sizeError);
            used += sizeError ? 0 : size;
        }
    }
    // A phone of that size, unless the file system the folder lies on is
    // smaller (a volume of its own, as a test mounts): then that is the
    // phone's volume. Its room left is the less of the two; a volume the
    // file system fills is full.
    std::uint64_t capacity = total;
    // Starts at the maximum so that a failed statvfs leaves the free space to the simulated size
    // alone.
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    struct statvfs info
    {
    };
    if (statvfs(volume.record.mountPoint.c_str(), &info) == 0)
    {
        // Block counts are in units of f_frsize; f_bsize steps in where that is 0.
        const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
        capacity = std::min<std::uint64_t>(capacity, info.f_blocks * unit);
        room = info.f_bavail * unit;
    }
    // With a size of 1000, files of 300 and a file system of 800 with 100 available, capacity is
    // 800 and free is the lesser of 500 and 100, so 100. Files beyond the capacity give 0 instead
    // of wrapping.
    const std::uint64_t free = std::min(capacity > used ? capacity - used : 0, room);
    return VolumeSpace{capacity, free};
}

// There is room for one watcher; a second call replaces the first.
bool SimulatedBackend::Watch(std::function<void()> changed)
{
    std::lock_guard guard(m_lock);
    m_changed = std::move(changed);
    return true; // every change goes through Changed
}

void SimulatedBackend::StopWatching()
{
    std::lock_guard guard(m_lock);
    m_changed = nullptr;
}

void SimulatedBackend::Changed()
{
    // Works on a copy taken under the lock, so the watcher may call StopWatching or Watch while it
    // runs without destroying the function being executed.
    std::function<void()> changed;
    {
        std::lock_guard guard(m_lock);
        changed = m_changed;
    }
    if (changed)
    {
        changed();
    }
}

EjectOutcome SimulatedBackend::RequestEject(const DeviceTree&, const DeviceNode& usbDevice)
{
    {
        // This scope ends before Remove, which takes the lock itself. Vetoed requests are counted
        // too.
        std::lock_guard guard(m_lock);
        ++m_ejectRequests;
        if (m_vetoes > 0)
        {
            --m_vetoes;
            return {kEjectVetoed, m_vetoBy};
        }
    }
    // Remove fails just for a key the fixture does not have.
    return {Remove(usbDevice.record.key) ? kEjectSuccess : kEjectNoSuchDevice, {}};
}

// Takes no notice of pending vetoes and leaves their count alone; FailForcedRemovals is what makes
// it fail. The attempt is counted either way.
EjectOutcome SimulatedBackend::ForceRemove(const DeviceTree&, const DeviceNode& usbDevice)
{
    {
        std::lock_guard guard(m_lock);
        ++m_forcedRemovals;
        if (m_failForced)
        {
            return {kEjectFailure, {}};
        }
    }
    return {Remove(usbDevice.record.key) ? kEjectSuccess : kEjectNoSuchDevice, {}};
}

bool SimulatedBackend::PortableDevicesSupported() const
{
    std::lock_guard guard(m_lock);
    return m_portable;
}

// An opened interface: the attached function answers until the device goes.
class SimulatedBackend::Channel : public IUsbInterfaceIo
{
public:
    explicit Channel(std::shared_ptr<IUsbInterfaceIo> function) : m_function(std::move(function)) {}
    // Final for this channel: after a return of the device the interface must be opened anew. A
    // transfer already inside the function is not interrupted.
    void Close() { m_bGone = true; }

    UsbTransferResult Control(const UsbSetupPacket& setup, std::uint8_t* data,
                              unsigned timeoutMs) override
    {
        return m_bGone ? UsbTransferResult{UsbTransferStatus::NoDevice, 0}
                       : m_function->Control(setup, data, timeoutMs);
    }
    UsbTransferResult Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length,
                           unsigned timeoutMs) override
    {
        return m_bGone ? UsbTransferResult{UsbTransferStatus::NoDevice, 0}
                       : m_function->Bulk(endpoint, data, length, timeoutMs);
    }

private:
    std::shared_ptr<IUsbInterfaceIo> m_function;
    // Atomic because Close runs under the backend's lock, while transfers read the flag without
    // it.
    std::atomic<bool> m_bGone{false};
};

// A null function detaches the present one. Channels opened before keep the function they were
// opened with.
void SimulatedBackend::AttachUsbFunction(const std::string& interfaceName,
                                         std::shared_ptr<IUsbInterfaceIo> function)
{
    std::lock_guard guard(m_lock);
    if (function)
    {
        m_functions[interfaceName] = std::move(function);
    }
    else
    {
        m_functions.erase(interfaceName);
    }
}

std::shared_ptr<IUsbInterfaceIo>
SimulatedBackend::OpenUsbInterface(const DeviceNode&, const DeviceRecord& usbInterface)
{
    std::lock_guard guard(m_lock);
    const auto entry = m_entries.find(usbInterface.key);
    const auto function = m_functions.find(usbInterface.key);
    // Opening needs a known, present interface with a function attached; otherwise the caller gets
    // null.
    if (entry == m_entries.end() || !entry->second.present || function == m_functions.end())
    {
        return nullptr;
    }
    auto channel = std::make_shared<Channel>(function->second);
    // Remembered so that SetPresence can close it. One interface may have several channels open at
    // once.
    m_channels.emplace(usbInterface.key, channel);
    return channel;
}

std::optional<std::string> SimulatedBackend::GetUsbPowerControl(const DeviceNode& usbDevice)
{
    std::lock_guard guard(m_lock);
    const auto set = m_powerControl.find(usbDevice.record.key);
    // Reads as "on" until SetUsbPowerControl stores a mode for the device.
    return set == m_powerControl.end() ? "on" : set->second;
}

bool SimulatedBackend::SetUsbPowerControl(const DeviceNode& usbDevice, std::string_view mode)
{
    std::lock_guard guard(m_lock);
    if (mode != "on" && mode != "auto")
    {
        return false; // as sysfs refuses any other word
    }
    m_powerControl[usbDevice.record.key] = std::string(mode);
    return true;
}

// An empty function takes the disk's present one away, after which commands to it end with Failed.
void SimulatedBackend::AttachScsiFunction(const std::string& diskName, ScsiFunction function)
{
    std::lock_guard guard(m_lock);
    if (function)
    {
        m_scsiFunctions[diskName] = std::move(function);
    }
    else
    {
        m_scsiFunctions.erase(diskName);
    }
}

ScsiResult SimulatedBackend::SendScsiCommand(const DeviceTree&, const DeviceNode& disk,
                                             const ScsiCommand& command)
{
    ScsiFunction function;
    {
        std::lock_guard guard(m_lock);
        const auto entry = m_entries.find(disk.record.key);
        // Absence is tested before the function, so a disk that is gone gives NoDevice whether or
        // not one is attached.
        if (entry == m_entries.end() || !entry->second.present)
        {
            return {ScsiStatus::NoDevice, 0};
        }
        const auto found = m_scsiFunctions.find(disk.record.key);
        if (found == m_scsiFunctions.end())
        {
            return {ScsiStatus::Failed, 0};
        }
        // Copied so that it stays valid after the lock is released, even if AttachScsiFunction
        // replaces it meanwhile.
        function = found->second;
    }
    // Outside the lock: the function may take the phone away.
    return function(command);
}

// The caller must hold m_lock, as SetPresence does; nothing here takes it.
void SimulatedBackend::CloseChannels(const std::string& name)
{
    const auto [first, last] = m_channels.equal_range(name);
    for (auto it = first; it != last; ++it)
    {
        // The list does not keep channels alive, so one its user has already dropped yields null
        // and is passed over.
        if (const auto channel = it->second.lock())
        {
            channel->Close();
        }
    }
    // Closed channels need no further notice, so their entries go.
    m_channels.erase(first, last);
}
} // namespace platform::device
