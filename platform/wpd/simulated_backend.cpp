/*
 * Builds a set of in-memory phones from a text fixture and lets a caller read and change them as a
 * phone's owner would. Parsing turns the text into sections, and each section in turn adds a
 * phone, or an object below one already added, so a parent has to come before its children.
 * Objects live in each phone's tables, while their contents are files in the phone's content
 * folder. Later calls find an object by its slash-separated path, change it under the phone's
 * lock, and deliver events once that lock is released. Where both locks are held, the lock of the
 * whole set is taken before a phone's. The device list is a snapshot that changes when it is
 * refreshed.
 */
#include "platform/wpd/simulated_backend.h"

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/device/identity.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/simulated_phone.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform::wpd
{
namespace
{
using Fields = std::map<std::string, std::string>;

// Strips spaces, tabs and carriage returns, so a fixture with CRLF line ends parses like one with
// LF. Text made up of these characters alone gives an empty string.
std::string Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
    {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Cuts at each separator, trims the parts and drops empty ones: "a//b/" gives "a" and "b", and
// empty text gives no parts.
std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The test is <= because a trailing separator leaves start equal to the size; that last, empty
    // part is still looked at and then dropped.
    while (start <= text.size())
    {
        const std::size_t end = text.find(separator, start);
        std::string part =
            Trim(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (!part.empty())
        {
            parts.push_back(part);
        }
        if (end == std::string_view::npos)
        {
            break;
        }
        start = end + 1;
    }
    return parts;
}

// The fallback stands in for a missing field only. With base 16, the value may be written with or
// without a leading 0x.
std::uint64_t Number(const Fields& fields, const std::string& key, std::uint64_t fallback,
                     int base = 10)
{
    auto it = fields.find(key);
    return it == fields.end() ? fallback : std::stoull(it->second, nullptr, base);
}

// A field that is present but empty gives the empty string, not the fallback.
std::string Text(const Fields& fields, const std::string& key, const std::string& fallback = "")
{
    auto it = fields.find(key);
    return it == fields.end() ? fallback : it->second;
}

// Reads "2020-01-01 12:00:00" into a DATE, the day count with a fraction used by OLE automation.
// Gives none unless all six numbers are there and the conversion accepts them.
std::optional<double> ParseDate(const std::string& text)
{
    SYSTEMTIME time{};
    unsigned y, mo, d, h, mi, s;
    if (std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) != 6)
    {
        return std::nullopt;
    }
    time.wYear = static_cast<WORD>(y);
    time.wMonth = static_cast<WORD>(mo);
    time.wDay = static_cast<WORD>(d);
    time.wHour = static_cast<WORD>(h);
    time.wMinute = static_cast<WORD>(mi);
    time.wSecond = static_cast<WORD>(s);
    DATE date = 0;
    if (!base::SystemTimeToVariantTime(time, &date))
    {
        return std::nullopt;
    }
    return date;
}

// Makes repeatable contents from a size and a seed, so a reader can check bytes without a stored
// copy. Seed 65 begins with 65 * 7 + 3 = 458, which is 202 in a byte, then 233; the sequence
// repeats after 256 bytes.
Bytes Pattern(std::uint64_t size, std::uint32_t seed)
{
    Bytes data(size);
    for (std::uint64_t i = 0; i < size; ++i)
    {
        data[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + 3) & 0xFF);
    }
    return data;
}

// One bracketed head of the fixture with the fields under it, still as text; AddPhone and
// AddObject interpret the values.
struct Section
{
    std::string kind;
    std::string path;
    Fields fields;
};

// Reads the fixture line by line. "[file Phone/Card/My Song.mp3]" opens a section of kind "file",
// and "size = 10" adds a field to the section opened last. The first malformed line ends the parse
// with its number, counted from 1, in the error.
std::optional<std::vector<Section>> ParseSections(std::string_view fixture, std::string* error)
{
    std::vector<Section> sections;
    std::istringstream in{std::string(fixture)};
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // A '#' starts a comment wherever it stands, so a field's value cannot contain one.
        // Without a '#', find gives npos and substr keeps the whole line.
        std::string text = Trim(line.substr(0, line.find('#')));
        if (text.empty())
        {
            continue;
        }
        if (text.front() == '[' && text.back() == ']')
        {
            const std::string head = Trim(text.substr(1, text.size() - 2));
            // Only the first space separates kind from path, so the path may hold spaces itself.
            const std::size_t space = head.find(' ');
            if (space == std::string::npos)
            {
                *error = "line " + std::to_string(number) + ": a section is [<kind> <path>]";
                return std::nullopt;
            }
            sections.push_back({head.substr(0, space), Trim(head.substr(space + 1)), {}});
            continue;
        }
        const std::size_t equals = text.find('=');
        // A field ahead of the first section has nowhere to go and is refused like a line without
        // '='.
        if (equals == std::string::npos || sections.empty())
        {
            *error = "line " + std::to_string(number) + ": expected field = value";
            return std::nullopt;
        }
        // The split is at the first '=', so a value may contain more of them. A field given twice
        // keeps its last value.
        sections.back().fields[Trim(text.substr(0, equals))] = Trim(text.substr(equals + 1));
    }
    return sections;
}

// Replaces the object's data file. The file is named by handle, not by path, so renaming or moving
// an object leaves its data where it is.
bool WriteData(const SimPhone& phone, const SimObject& object, const Bytes& data)
{
    std::ofstream out(phone.DataPath(object.handle), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

// Where a fixture path leads: the phone and the object (null for the phone itself).
struct Resolved
{
    SimPhone* phone = nullptr;
    SimObject* object = nullptr;
};

// Walks the path from the phone down, one name at a time. "Phone" alone gives a phone and a null
// object; if a name is not found, both are null, never a partly followed path. It takes no lock
// itself, and the pointers refer to the phone's own entries, so they hold only while the object
// stays in place.
Resolved Resolve(SimulatedPhones& phones, const std::string& path)
{
    std::vector<std::string> names = Split(path, '/');
    Resolved result;
    if (names.empty() || !(result.phone = phones.ByName(names[0])))
    {
        return {};
    }
    for (std::size_t i = 1; i < names.size(); ++i)
    {
        // On the first round the object is still null, which makes FindChild look among the
        // phone's storages.
        result.object = result.phone->FindChild(result.object, base::Utf8ToUtf16(names[i]));
        if (!result.object)
        {
            return {};
        }
    }
    return result;
}

// Creates a phone from its section, filling in defaults for fields left out, and registers it
// under the section's path. The content folder must exist before objects are added, since
// WriteData opens files in it.
bool AddPhone(SimulatedPhones& phones, const Section& section, std::string* error)
{
    auto phone = std::make_unique<SimPhone>();
    phone->name = section.path;
    const Fields& f = section.fields;
    phone->manufacturer = base::Utf8ToUtf16(Text(f, "manufacturer", "Corvana"));
    phone->model = base::Utf8ToUtf16(Text(f, "model"));
    phone->serial = base::Utf8ToUtf16(Text(f, "serial"));
    // Falls back first to the model, then to the section's path, so the friendly name is missing
    // only if a field sets it empty.
    phone->friendly = base::Utf8ToUtf16(Text(f, "friendly", Text(f, "model", section.path)));
    phone->protocol = base::Utf8ToUtf16(Text(f, "protocol", "MTP: 1.0"));
    phone->firmware = base::Utf8ToUtf16(Text(f, "firmware"));
    phone->present = Number(f, "present", 1) != 0;
    phone->bulk = Number(f, "bulk", 1) != 0;
    phone->persistentIds = Number(f, "persistent", 1) != 0;
    phone->duplicates = Number(f, "duplicates", 0) != 0;
    phone->exclusive = Number(f, "exclusive", 0) != 0;
    phone->optimal = static_cast<ULONG>(Number(f, "optimal", 262144));
    phone->latencyMicroseconds = static_cast<std::uint32_t>(Number(f, "latency", 0));
    phone->formats = DefaultFormats();
    // A given id is used as it stands. Otherwise a USB interface path is put together from vid,
    // pid, serial and interface; vid and pid are read as hexadecimal, and the section's path
    // replaces a missing serial so that such phones still get distinct ids.
    std::string id = Text(f, "id");
    if (id.empty())
    {
        const auto vid = static_cast<std::uint16_t>(Number(f, "vid", 0x1a2b, 16));
        const auto pid = static_cast<std::uint16_t>(Number(f, "pid", 0x3c4d, 16));
        const std::string device =
            device::UsbDeviceInstanceId(vid, pid, Text(f, "serial", section.path), 1, "1");
        id = device::MakeInterfacePath(
            device::UsbInterfaceInstanceId(device, static_cast<int>(Number(f, "interface", 1))),
            device::kClassPortableDevice);
    }
    phone->deviceId = base::Utf8ToUtf16(id);
    phone->contentFolder = phones.contentRoot / section.path;
    std::error_code failed;
    // The overload with an error code reports failure instead of throwing; a folder that is
    // already there is not an error.
    std::filesystem::create_directories(phone->contentFolder, failed);
    if (failed)
    {
        *error = "cannot create " + phone->contentFolder.string();
        return false;
    }
    // The callbacks below belong to the phone, so they hold a plain pointer to it. Moving the
    // unique_ptr into the map later leaves the phone at the same address.
    SimPhone* raw = phone.get();
    phone->vendor = std::make_unique<VendorCommands>(
        [raw](std::uint32_t handle, std::uint64_t offset, std::uint64_t count, Bytes& data)
        {
            auto it = raw->objects.find(handle);
            if (it == raw->objects.end() || it->second.IsContainer())
            {
                return HR_MTP_INVALID_OBJECT_HANDLE;
            }
            std::ifstream in(raw->DataPath(handle), std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            // Cuts the request to what the object has left: with size 100, offset 90 and count 50,
            // 10 bytes are returned. An offset at or past the end gives none; testing it first
            // keeps the unsigned subtraction from wrapping.
            data.resize(static_cast<std::size_t>(
                offset >= it->second.size ? 0 : std::min(count, it->second.size - offset)));
            in.read(reinterpret_cast<char*>(data.data()),
                    static_cast<std::streamsize>(data.size()));
            // The bytes are counted before Moved decides whether the connection survived, so
            // dataSent includes a transfer that ends as disconnected.
            raw->dataSent += data.size();
            return raw->Moved(data.size()) ? S_OK : HR_DEVICE_NOT_CONNECTED;
        },
        [raw](std::uint32_t handle, Bytes& sample)
        {
            auto it = raw->objects.find(handle);
            if (it == raw->objects.end())
            {
                return HR_MTP_INVALID_OBJECT_HANDLE;
            }
            // An empty sample means the object has none, which is answered as a property the
            // object does not have.
            if (it->second.sample.empty())
            {
                return MtpResponse(0xA801); // invalid object property code
            }
            sample = it->second.sample;
            return S_OK;
        },
        phone->optimal);
    phones.order.push_back(section.path);
    phones.phones[section.path] = std::move(phone);
    return true;
}

// Adds a storage, folder, file, playlist or album below a parent that must already be there. The
// object is filled in as a local value and moved into the phone near the end, after its data is
// written. It takes no lock, as AddByOwner calls it with the phone's lock held.
bool AddObject(SimulatedPhones& phones, const Section& section, std::string* error)
{
    const std::size_t slash = section.path.rfind('/');
    if (slash == std::string::npos)
    {
        *error = section.path + ": an object's path names its phone";
        return false;
    }
    Resolved parent = Resolve(phones, section.path.substr(0, slash));
    // A storage sits directly under the phone and other kinds under a storage or folder; a file
    // cannot be a parent.
    if (!parent.phone || (parent.object && !parent.object->IsContainer()) ||
        (!parent.object && section.kind != "storage") ||
        (parent.object && section.kind == "storage"))
    {
        *error = section.path + ": no folder or storage above it";
        return false;
    }
    SimPhone& phone = *parent.phone;
    const Fields& f = section.fields;
    SimObject object;
    object.fileName = base::Utf8ToUtf16(section.path.substr(slash + 1));
    object.name = object.fileName;
    // A date that cannot be read becomes 0 rather than an error. The created date falls back to
    // the modified one.
    object.modified = ParseDate(Text(f, "date", "2020-01-01 12:00:00")).value_or(0);
    object.created =
        ParseDate(Text(f, "created", Text(f, "date", "2020-01-01 12:00:00"))).value_or(0);
    Bytes data;
    if (section.kind == "storage")
    {
        object.isStorage = true;
        // By default the first storage is 0x10001, the second 0x20001, and so on. An id in the
        // fixture is read as hexadecimal.
        object.handle = static_cast<std::uint32_t>(
            Number(f, "id", 0x10001 + 0x10000 * phone.storages.size(), 16));
        object.storage = object.handle;
        object.content = WPD_CONTENT_TYPE_FUNCTIONAL_OBJECT;
        object.storageType = static_cast<std::uint32_t>(Number(f, "type", 3));
        // The default capacity is 8 GiB, and half of the capacity is free unless the fixture says
        // otherwise. Files listed in the fixture do not reduce the free space.
        object.capacity = Number(f, "capacity", 8ull << 30);
        object.freeBytes = Number(f, "free", object.capacity / 2);
        object.serial = base::Utf8ToUtf16(Text(f, "serial"));
        // A storage's "name" field serves only as the fallback for its description; its name stays
        // the last part of the path.
        object.description = base::Utf8ToUtf16(Text(f, "description", Text(f, "name", "")));
        phone.storages.push_back(object.handle);
        phone.NewPuid(object, {});
    }
    else
    {
        object.name = base::Utf8ToUtf16(Text(f, "name", section.path.substr(slash + 1)));
        // Handles follow the order of the sections. They also seed Pattern, so inserting an object
        // shifts the generated contents of those added after it on the same phone.
        object.handle = phone.nextHandle++;
        object.parent = parent.object->handle;
        object.storage = parent.object->isStorage ? parent.object->handle : parent.object->storage;
        if (section.kind == "folder")
        {
            object.content = WPD_CONTENT_TYPE_FOLDER;
            object.format = WPD_OBJECT_FORMAT_PROPERTIES_ONLY;
        }
        else if (section.kind == "file" || section.kind == "playlist" || section.kind == "album")
        {
            // A format given in hexadecimal wins over the one taken from the file's extension. The
            // content type follows from the format, so the format has to be set first.
            object.format = f.count("format")
                                ? MtpFormat(static_cast<WORD>(Number(f, "format", 0, 16)))
                                : FormatOfExtension(object.fileName);
            object.content = ContentTypeOfFormat(object.format);
            // Literal text takes precedence over "size", which asks for generated bytes. Either
            // way the object's size comes from the data itself.
            if (f.count("text"))
            {
                const std::string text = Text(f, "text");
                data.assign(text.begin(), text.end());
            }
            else
            {
                data = Pattern(Number(f, "size", 0), object.handle);
            }
            object.size = data.size();
            // Three states are kept apart: 0 when the field is missing, 1 when it is nonzero, 2
            // when it is given as zero.
            object.drm = f.count("drm") ? (Number(f, "drm", 0) ? 1 : 2) : 0;
            if (f.count("album"))
            {
                object.album = base::Utf8ToUtf16(Text(f, "album"));
            }
            // The seeds differ by one, so the data, thumbnail and sample of one object start with
            // different bytes and cannot be mistaken for each other.
            object.thumbnail = Pattern(Number(f, "thumbnail", 0), object.handle + 1);
            object.sample = Pattern(Number(f, "sample", 0), object.handle + 2);
            object.readOnly = Number(f, "readonly", 0) != 0;
            if (section.kind != "file")
            {
                Strings references;
                // References are paths separated by semicolons, each starting with a phone's name.
                // They are resolved at once, so the items must come earlier in the fixture.
                for (const std::string& path : Split(Text(f, "references"), ';'))
                {
                    Resolved item = Resolve(phones, path);
                    if (!item.object)
                    {
                        *error = section.path + ": no object " + path;
                        return false;
                    }
                    references.push_back(item.object->Id());
                }
                object.references = std::move(references);
            }
        }
        else
        {
            *error = section.path + ": unknown kind " + section.kind;
            return false;
        }
        // The object is not linked yet, so its path is made from the parent's names with its own
        // added.
        std::vector<std::u16string> names = phone.PathNames(*parent.object);
        names.push_back(object.fileName);
        phone.NewPuid(object, names);
    }
    // A fixture id replaces the one NewPuid made, and the uid is parsed again to match. This comes
    // before the object is stored, so the storage branch below registers the final id.
    if (f.count("puid"))
    {
        object.puid = base::Utf8ToUtf16(Text(f, "puid"));
        object.uid = ParseOwnPersistentId(object.puid);
    }
    // A storage has no data file; a folder gets an empty one.
    if (!object.isStorage && !WriteData(phone, object, data))
    {
        *error = section.path + ": cannot write its data";
        return false;
    }
    if (object.isStorage)
    {
        phone.byPuid[object.puid] = object.handle;
        // The handle is copied first because the object is moved from in the next call.
        const std::uint32_t handle = object.handle;
        phone.objects.emplace(handle, std::move(object));
    }
    else
    {
        SimObject& linked = *parent.object;
        const std::uint32_t handle = object.handle;
        phone.Link(linked, std::move(object));
        if (f.count("parent"))
        {
            // Resolved once the object is in place, so that it may name itself.
            Resolved reported = Resolve(phones, Text(f, "parent"));
            if (!reported.object)
            {
                *error = section.path + ": no object " + Text(f, "parent");
                return false;
            }
            // The local object has been moved from, so the phone's own entry is the one to change.
            phone.objects.at(handle).reportedParent = reported.object->handle;
        }
    }
    return true;
}
} // namespace

SimulatedBackend::SimulatedBackend() : m_phones(std::make_shared<SimulatedPhones>()) {}

SimulatedBackend::~SimulatedBackend() = default;

// Builds the whole set or nothing: the first section that fails gives null, with the reason in the
// error if the caller passed one.
std::shared_ptr<SimulatedBackend> SimulatedBackend::FromText(std::string_view fixture,
                                                             const std::string& contentRoot,
                                                             std::string* error)
{
    std::string ignored;
    // Binding to a local string when no error is wanted lets the helpers write their message
    // without testing for null.
    std::string& message = error ? *error : ignored;
    auto sections = ParseSections(fixture, &message);
    if (!sections)
    {
        return nullptr;
    }
    std::shared_ptr<SimulatedBackend> backend(new SimulatedBackend());
    // Must be set before the loop, as AddPhone derives each content folder from it.
    backend->m_phones->contentRoot = contentRoot;
    for (const Section& section : *sections)
    {
        const bool added = section.kind == "phone"
                               ? AddPhone(*backend->m_phones, section, &message)
                               : AddObject(*backend->m_phones, section, &message);
        if (!added)
        {
            return nullptr;
        }
    }
    return backend;
}

std::shared_ptr<SimulatedBackend> SimulatedBackend::FromFile(const std::string& path,
                                                             const std::string& contentRoot,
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
    std::stringstream text;
    text << in.rdbuf();
    return FromText(text.str(), contentRoot, error);
}

void SimulatedBackend::SetRuntimeInstalled(bool installed)
{
    std::lock_guard guard(m_phones->lock);
    m_phones->runtimeInstalled = installed;
}

// Clears the disconnected flag too, since RefreshDeviceList leaves out a phone with that flag even
// when it is present. The phone appears in Devices() after the next refresh.
bool SimulatedBackend::Arrive(const std::string& name)
{
    std::lock_guard guard(m_phones->lock);
    SimPhone* phone = m_phones->ByName(name);
    if (!phone)
    {
        return false;
    }
    std::lock_guard inner(phone->lock);
    phone->present = true;
    phone->disconnected = false;
    return true;
}

// Marks the phone absent but keeps its objects, so Arrive brings it back with the same contents.
// False means the name is unknown.
bool SimulatedBackend::Remove(const std::string& name)
{
    std::lock_guard guard(m_phones->lock);
    SimPhone* phone = m_phones->ByName(name);
    if (!phone)
    {
        return false;
    }
    std::lock_guard inner(phone->lock);
    phone->present = false;
    return true;
}

std::u16string SimulatedBackend::DeviceId(const std::string& name) const
{
    SimPhone* phone = m_phones->ByName(name);
    return phone ? phone->deviceId : std::u16string();
}

// None when the path leads nowhere, and also when it names just a phone, which is not an object.
std::optional<std::u16string> SimulatedBackend::ObjectId(const std::string& path) const
{
    Resolved found = Resolve(*m_phones, path);
    if (!found.object)
    {
        return std::nullopt;
    }
    std::lock_guard guard(found.phone->lock);
    return found.object->Id();
}

std::optional<std::u16string> SimulatedBackend::PersistentId(const std::string& path) const
{
    Resolved found = Resolve(*m_phones, path);
    if (!found.object)
    {
        return std::nullopt;
    }
    std::lock_guard guard(found.phone->lock);
    return found.object->puid;
}

// Reads the data file from disk, so it shows what was last written there. An empty file gives an
// empty string; a container or unknown path gives none.
std::optional<std::string> SimulatedBackend::Content(const std::string& path) const
{
    Resolved found = Resolve(*m_phones, path);
    if (!found.object || found.object->IsContainer())
    {
        return std::nullopt;
    }
    std::lock_guard guard(found.phone->lock);
    std::ifstream in(found.phone->DataPath(found.object->handle), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For a phone's path the children are its storages. An unknown path gives an empty list, the same
// as an empty folder.
std::vector<std::string> SimulatedBackend::ChildNames(const std::string& path) const
{
    std::vector<std::string> names;
    Resolved found = Resolve(*m_phones, path);
    if (!found.phone)
    {
        return names;
    }
    std::lock_guard guard(found.phone->lock);
    if (!found.object)
    {
        for (std::uint32_t storage : found.phone->storages)
        {
            names.push_back(base::Utf16ToUtf8(found.phone->objects.at(storage).fileName));
        }
        return names;
    }
    for (std::uint32_t child : found.object->children)
    {
        names.push_back(base::Utf16ToUtf8(found.phone->objects.at(child).fileName));
    }
    return names;
}

std::optional<Strings> SimulatedBackend::References(const std::string& path) const
{
    Resolved found = Resolve(*m_phones, path);
    if (!found.object)
    {
        return std::nullopt;
    }
    std::lock_guard guard(found.phone->lock);
    return found.object->references;
}

namespace
{
// Adds an object as the phone's owner would, raising its event.
bool AddByOwner(SimulatedPhones& phones, const std::string& path, const std::string& kind,
                std::string_view content)
{
    const std::size_t slash = path.rfind('/');
    Resolved parent =
        slash == std::string::npos ? Resolved{} : Resolve(phones, path.substr(0, slash));
    // A path without a slash has no parent and is refused here, as is one that already exists, so
    // the owner cannot add the same path twice.
    if (!parent.object || Resolve(phones, path).object)
    {
        return false;
    }
    Section section{kind, path, {}};
    if (kind == "file")
    {
        // The field is set directly rather than parsed, so the content keeps '#', line breaks and
        // outer spaces that a fixture line would lose.
        section.fields["text"] = std::string(content);
    }
    std::vector<ValueSet> events;
    {
        std::lock_guard guard(parent.phone->lock);
        std::string ignored;
        if (!AddObject(phones, section, &ignored))
        {
            return false;
        }
        // AddObject moved its object into the phone, so it is looked up again for the event.
        SimObject* object =
            parent.phone->FindChild(parent.object, base::Utf8ToUtf16(path.substr(slash + 1)));
        object->size = content.size();
        // Unlike objects from the fixture, one added by the owner takes up space. A folder has
        // size 0 and leaves the free space as it was.
        parent.phone->objects.at(object->storage).freeBytes -= object->size;
        events.push_back(parent.phone->EventFor(WPD_EVENT_OBJECT_ADDED, *object));
    }
    // Events go out after the scope has released the phone's lock, so a receiver that calls back
    // into this phone does not meet a lock held here.
    DeliverEvents(*parent.phone, events);
    return true;
}
} // namespace

bool SimulatedBackend::AddFile(const std::string& path, std::string_view content)
{
    return AddByOwner(*m_phones, path, "file", content);
}

bool SimulatedBackend::AddFolder(const std::string& path)
{
    return AddByOwner(*m_phones, path, "folder", {});
}

// Removes a file or a folder with all below it; storages are refused.
bool SimulatedBackend::RemoveObject(const std::string& path)
{
    Resolved found = Resolve(*m_phones, path);
    if (!found.object || found.object->isStorage)
    {
        return false;
    }
    std::vector<ValueSet> events;
    {
        std::lock_guard guard(found.phone->lock);
        // The event is built first, while the object still exists; RemoveSubtree leaves the
        // pointer unusable. One event is queued, for the object named by the path.
        events.push_back(found.phone->EventFor(WPD_EVENT_OBJECT_REMOVED, *found.object));
        found.phone->RemoveSubtree(found.object->handle);
    }
    DeliverEvents(*found.phone, events);
    return true;
}

bool SimulatedBackend::RenameObject(const std::string& path, const std::string& newName)
{
    Resolved found = Resolve(*m_phones, path);
    if (!found.object || found.object->isStorage)
    {
        return false;
    }
    std::vector<ValueSet> events;
    {
        std::lock_guard guard(found.phone->lock);
        found.object->fileName = base::Utf8ToUtf16(newName);
        found.object->name = found.object->fileName;
        // Without persistent ids, the id is derived from the storage and the path, so a new name
        // gives a new id. The file name is set first because PathNames reads it.
        if (!found.phone->persistentIds)
        {
            found.object->puid =
                DerivedPersistentId(found.object->storage, found.phone->PathNames(*found.object));
        }
        events.push_back(found.phone->EventFor(WPD_EVENT_OBJECT_UPDATED, *found.object));
    }
    DeliverEvents(*found.phone, events);
    return true;
}

// Moves a file within one storage of one phone, keeping its handle; containers and moves to
// another storage or phone are refused. The entry is taken out, altered and linked again under the
// new parent.
bool SimulatedBackend::MoveObject(const std::string& path, const std::string& folderPath)
{
    Resolved found = Resolve(*m_phones, path);
    Resolved folder = Resolve(*m_phones, folderPath);
    if (!found.object || found.object->IsContainer() || !folder.object ||
        folder.phone != found.phone || !folder.object->IsContainer() ||
        (folder.object->isStorage ? folder.object->handle : folder.object->storage) !=
            found.object->storage)
    {
        return false;
    }
    std::vector<ValueSet> events;
    {
        std::lock_guard guard(found.phone->lock);
        SimPhone& phone = *found.phone;
        // Copied before Unlink, which takes the entry out of the phone; the object is found again
        // by this handle for the event.
        const std::uint32_t handle = found.object->handle;
        SimObject moved = phone.Unlink(handle);
        moved.parent = folder.object->handle;
        // Drops a parent set by the fixture's "parent" field, so that it does not outlive the
        // move.
        moved.reportedParent.reset();
        if (!phone.persistentIds)
        {
            std::vector<std::u16string> names = phone.PathNames(*folder.object);
            names.push_back(moved.fileName);
            moved.puid = DerivedPersistentId(moved.storage, names);
        }
        SimObject& parent = phone.objects.at(moved.parent);
        phone.Link(parent, std::move(moved));
        events.push_back(phone.EventFor(WPD_EVENT_OBJECT_UPDATED, phone.objects.at(handle)));
    }
    DeliverEvents(*found.phone, events);
    return true;
}

namespace
{
// Runs a change with the phone's lock held and does nothing for an unknown name, so the setters
// below ignore one silently and Requests gives 0.
template <class F>
void WithPhone(SimulatedPhones& phones, const std::string& name, F&& change)
{
    if (SimPhone* phone = phones.ByName(name))
    {
        std::lock_guard guard(phone->lock);
        change(*phone);
    }
}
} // namespace

void SimulatedBackend::FailWithBusy(const std::string& phone, int requests)
{
    // Replaces what is left of an earlier count; it does not add to it.
    WithPhone(*m_phones, phone, [&](SimPhone& p) { p.busy = requests; });
}

void SimulatedBackend::DisconnectAfter(const std::string& phone, std::uint64_t bytes)
{
    WithPhone(*m_phones, phone, [&](SimPhone& p) { p.disconnectAfter = bytes; });
}

void SimulatedBackend::SetFreeSpace(const std::string& storagePath, std::uint64_t bytes)
{
    Resolved found = Resolve(*m_phones, storagePath);
    if (found.object && found.object->isStorage)
    {
        std::lock_guard guard(found.phone->lock);
        found.object->freeBytes = bytes;
    }
}

std::optional<std::uint64_t> SimulatedBackend::FreeSpace(const std::string& storagePath) const
{
    Resolved found = Resolve(*m_phones, storagePath);
    if (!found.object || !found.object->isStorage)
    {
        return std::nullopt;
    }
    std::lock_guard guard(found.phone->lock);
    return found.object->freeBytes;
}

void SimulatedBackend::FailReads(const std::string& path, HRESULT hr)
{
    Resolved found = Resolve(*m_phones, path);
    if (found.object)
    {
        std::lock_guard guard(found.phone->lock);
        found.object->readFault = hr;
    }
}

void SimulatedBackend::FailAdvise(const std::string& phone, bool fail)
{
    WithPhone(*m_phones, phone, [&](SimPhone& p) { p.failAdvise = fail; });
}

void SimulatedBackend::SetLatency(const std::string& phone, std::uint32_t microseconds)
{
    WithPhone(*m_phones, phone, [&](SimPhone& p) { p.latencyMicroseconds = microseconds; });
}

std::uint64_t SimulatedBackend::Requests(const std::string& phone) const
{
    std::uint64_t count = 0;
    WithPhone(*m_phones, phone, [&](SimPhone& p) { count = p.requests; });
    return count;
}

// The counter is atomic, so it is read without the phone's lock.
std::uint64_t SimulatedBackend::Commands(const std::string& phone) const
{
    SimPhone* p = m_phones->ByName(phone);
    return p ? p->commands.load() : 0;
}

std::size_t SimulatedBackend::OpenVendorPhases(const std::string& phone) const
{
    SimPhone* p = m_phones->ByName(phone);
    return p ? p->vendor->OpenPhases() : 0;
}

void SimulatedBackend::ResetCounters(const std::string& phone)
{
    WithPhone(*m_phones, phone,
              [&](SimPhone& p)
              {
                  p.requests = 0;
                  p.commands = 0;
              });
}

bool SimulatedBackend::RuntimeInstalled()
{
    std::lock_guard guard(m_phones->lock);
    return m_phones->runtimeInstalled;
}

// Rebuilds the list in the order the phones were added, leaving out those absent or disconnected.
// The lock of the set is held throughout, so Devices() sees either the old list or the complete
// new one.
HRESULT SimulatedBackend::RefreshDeviceList()
{
    std::lock_guard guard(m_phones->lock);
    m_phones->listed.clear();
    for (const std::string& name : m_phones->order)
    {
        SimPhone& phone = *m_phones->phones.at(name);
        std::lock_guard inner(phone.lock);
        if (phone.present && !phone.disconnected)
        {
            m_phones->listed.push_back(phone.deviceId);
        }
    }
    return S_OK;
}

// Returns a copy of the last snapshot; Arrive and Remove do not show in it until the next refresh.
Strings SimulatedBackend::Devices()
{
    std::lock_guard guard(m_phones->lock);
    return m_phones->listed;
}

std::unique_ptr<IPortableDevice> SimulatedBackend::CreateDevice()
{
    // Passes on the shared state, so the device works on the same phones that the calls above
    // change.
    return MakeSimulatedDevice(m_phones);
}
} // namespace platform::wpd
