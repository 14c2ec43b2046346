/*
 * Keeps a simulated phone's object tree consistent and answers questions about it: ids, values,
 * events and injected faults. `objects` owns every object by handle, while `children`,
 * `childNames` and `byPuid` are indexes over it, so linking, unlinking, renaming and removing must
 * change them together. An object needs its handle, file name and persistent id before it is
 * linked, and whether its name is free is a separate question that linking and renaming do not
 * ask. The phone's methods take no lock themselves; event delivery does, and has let go of it
 * before the sinks run.
 */
#include "platform/wpd/simulated_phone.h"

#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"

#include <chrono>
#include <thread>

namespace platform::wpd
{
namespace
{
void AddCommonKeys(ValueSet& values, const SimObject& object)
{
    values.Set(WPD_OBJECT_ID, object.Id());
    values.Set(WPD_OBJECT_NAME, object.name);
    values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID, object.puid);
    values.Set(WPD_OBJECT_CONTENT_TYPE, object.content);
    // A storage cannot be deleted, whatever its `readOnly` says.
    values.Set(WPD_OBJECT_CAN_DELETE, !object.readOnly && !object.isStorage);
}
} // namespace

bool SimObject::IsContainer() const
{
    return isStorage || content == WPD_CONTENT_TYPE_FOLDER;
}

std::u16string SimObject::Id() const
{
    return isStorage ? StorageObjectId(handle) : HandleObjectId(handle);
}

// Object ids and storage ids are two spellings over one handle map. The flag records which
// spelling matched, and the entry found must be of that kind: an object's handle written as a
// storage id gives null, as does text that neither parser accepts.
SimObject* SimPhone::Find(std::u16string_view id)
{
    std::optional<std::uint32_t> handle = ParseHandleObjectId(id);
    bool storage = false;
    if (!handle)
    {
        handle = ParseStorageObjectId(id);
        storage = true;
    }
    if (!handle)
    {
        return nullptr;
    }
    auto it = objects.find(*handle);
    return it != objects.end() && it->second.isStorage == storage ? &it->second : nullptr;
}

// Compares file names exactly, unlike NameTaken, which folds case. Handles are visited in
// ascending order, so among siblings that share a name the lowest handle wins.
SimObject* SimPhone::FindChild(const SimObject* parent, std::u16string_view fileName)
{
    const std::set<std::uint32_t>* children = nullptr;
    static const std::set<std::uint32_t> kNone;
    std::set<std::uint32_t> storageSet;
    if (parent)
    {
        children = &parent->children;
    }
    else
    {
        // Without a parent the search is among the storages, whose names stand in `fileName`; they
        // are copied into a set so that one loop serves both cases.
        storageSet.insert(storages.begin(), storages.end());
        children = &storageSet;
    }
    for (std::uint32_t handle : *children)
    {
        SimObject& child = objects.at(handle);
        if (child.fileName == fileName)
        {
            return &child;
        }
    }
    return nullptr;
}

std::filesystem::path SimPhone::DataPath(std::uint32_t handle) const
{
    return contentFolder / ("o" + std::to_string(handle));
}

// Climbs from the object to its storage and puts each name in front, so the result runs from the
// top down without the storage's own name: a.mp3 in folder F gives {F, a.mp3}. A storage gives an
// empty list.
std::vector<std::u16string> SimPhone::PathNames(const SimObject& object) const
{
    std::vector<std::u16string> names;
    const SimObject* current = &object;
    while (current && !current->isStorage)
    {
        names.insert(names.begin(), current->fileName);
        auto it = objects.find(current->parent);
        current = it == objects.end() ? nullptr : &it->second;
    }
    return names;
}

// Sets only the object's own fields; `byPuid` learns of the id in Link, so this has to come first.
// `path` matters only for a phone without ids of its own.
void SimPhone::NewPuid(SimObject& object, const std::vector<std::u16string>& path)
{
    if (!persistentIds)
    {
        object.puid = DerivedPersistentId(object.storage, path);
        return;
    }
    // Numbered as Windows shows them, "{0000002A-0001-0001-0000-000000000000}".
    const std::uint32_t n = nextPuid++;
    // The number goes in lowest byte first because the text form reads the first group as a
    // little-endian integer: 42 is stored as 2A 00 00 00 and shown as 0000002A. The eight bytes
    // not listed here are zero.
    object.uid = std::array<std::uint8_t, 16>{static_cast<std::uint8_t>(n),
                                              static_cast<std::uint8_t>(n >> 8),
                                              static_cast<std::uint8_t>(n >> 16),
                                              static_cast<std::uint8_t>(n >> 24),
                                              1,
                                              0,
                                              1,
                                              0};
    object.puid = OwnPersistentId(*object.uid);
}

ValueSet SimPhone::AllValues(const SimObject& object) const
{
    ValueSet values;
    AddCommonKeys(values, object);
    if (object.isStorage)
    {
        values.Set(WPD_OBJECT_PARENT_ID, std::u16string(kDeviceObjectId));
        values.Set(WPD_FUNCTIONAL_OBJECT_CATEGORY, WPD_FUNCTIONAL_CATEGORY_STORAGE);
        values.Set(WPD_STORAGE_TYPE, object.storageType);
        values.Set(WPD_STORAGE_CAPACITY, object.capacity);
        values.Set(WPD_STORAGE_FREE_SPACE_IN_BYTES, object.freeBytes);
        values.Set(WPD_STORAGE_SERIAL_NUMBER, object.serial);
        values.Set(WPD_STORAGE_DESCRIPTION, object.description);
        return values;
    }
    // A misreported parent shows up in the values only; EventFor and the tree itself keep to the
    // real one.
    auto parent = objects.find(object.reportedParent.value_or(object.parent));
    values.Set(WPD_OBJECT_PARENT_ID, parent->second.Id());
    values.Set(WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID, StorageObjectId(object.storage));
    values.Set(WPD_OBJECT_ORIGINAL_FILE_NAME, object.fileName);
    values.Set(WPD_OBJECT_FORMAT, object.format);
    values.Set(WPD_OBJECT_SIZE, object.size);
    values.Set(WPD_OBJECT_DATE_MODIFIED, DateValue{object.modified});
    values.Set(WPD_OBJECT_DATE_CREATED, DateValue{object.created});
    // 0 leaves the key out altogether, 1 gives true and 2 gives false, so a client can tell "not
    // protected" from "not reported".
    if (object.drm != 0)
    {
        values.Set(WPD_OBJECT_IS_DRM_PROTECTED, object.drm == 1);
    }
    if (object.album)
    {
        values.Set(WPD_MUSIC_ALBUM, *object.album);
    }
    if (object.references)
    {
        values.Set(WPD_OBJECT_REFERENCES, *object.references);
    }
    return values;
}

ValueSet SimPhone::DeviceValues() const
{
    ValueSet values;
    values.Set(WPD_OBJECT_ID, std::u16string(kDeviceObjectId));
    values.Set(WPD_OBJECT_NAME, friendly);
    values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID, std::u16string(kDeviceObjectId));
    values.Set(WPD_OBJECT_CONTENT_TYPE, WPD_CONTENT_TYPE_FUNCTIONAL_OBJECT);
    values.Set(WPD_FUNCTIONAL_OBJECT_CATEGORY, WPD_FUNCTIONAL_CATEGORY_DEVICE);
    values.Set(WPD_DEVICE_PROTOCOL, protocol);
    values.Set(WPD_DEVICE_MANUFACTURER, manufacturer);
    // An empty model or firmware leaves its key out, where the other texts are set even when
    // empty.
    if (!model.empty())
    {
        values.Set(WPD_DEVICE_MODEL, model);
    }
    values.Set(WPD_DEVICE_SERIAL_NUMBER, serial);
    values.Set(WPD_DEVICE_FRIENDLY_NAME, friendly);
    if (!firmware.empty())
    {
        values.Set(WPD_DEVICE_FIRMWARE_VERSION, firmware);
    }
    return values;
}

ValueSet SimPhone::EventFor(const GUID& event, const SimObject& object) const
{
    ValueSet values;
    values.Set(WPD_EVENT_PARAMETER_EVENT_ID, event);
    values.Set(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, deviceId);
    values.Set(WPD_OBJECT_ID, object.Id());
    values.Set(WPD_OBJECT_PERSISTENT_UNIQUE_ID, object.puid);
    values.Set(WPD_OBJECT_PARENT_ID,
               object.isStorage ? std::u16string(kDeviceObjectId) : objects.at(object.parent).Id());
    values.Set(WPD_OBJECT_CONTENT_TYPE, object.content);
    return values;
}

// The order decides what a fault costs: a phone that is gone answers at once, uncounted and
// without latency, while a busy answer is counted and waited for like a successful one.
HRESULT SimPhone::Request(bool count)
{
    if (!present || disconnected)
    {
        return HR_DEVICE_NOT_CONNECTED;
    }
    if (count)
    {
        ++requests;
        if (latencyMicroseconds != 0)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(latencyMicroseconds));
        }
    }
    // Each call uses up one busy answer, uncounted calls too: with `busy` at 2, two calls get
    // HR_BUSY and the third S_OK.
    if (busy > 0)
    {
        --busy;
        return HR_BUSY;
    }
    return S_OK;
}

// `disconnectAfter` holds the bytes left until the phone drops out. From 3000, a move of 1000
// leaves 2000, and a further 2000 disconnects, since reaching the limit exactly is enough. After
// that Request refuses because of `disconnected`.
bool SimPhone::Moved(std::uint64_t bytes)
{
    if (!disconnectAfter)
    {
        return true;
    }
    if (bytes >= *disconnectAfter)
    {
        disconnected = true;
        disconnectAfter.reset();
        return false;
    }
    *disconnectAfter -= bytes;
    return true;
}

void SimPhone::RemoveSubtree(std::uint32_t handle)
{
    auto it = objects.find(handle);
    if (it == objects.end())
    {
        return;
    }
    // Works on a copy, because each recursive call erases its handle from this object's own set,
    // which would invalidate the loop's iterator.
    const std::set<std::uint32_t> children = it->second.children;
    for (std::uint32_t child : children)
    {
        RemoveSubtree(child);
    }
    SimObject& object = objects.at(handle);
    if (auto parent = objects.find(object.parent); parent != objects.end() && !object.isStorage)
    {
        parent->second.children.erase(handle);
        if (auto name = parent->second.childNames.find(base::FoldCase(object.fileName));
            name != parent->second.childNames.end())
        {
            // Erases by iterator to take out one entry; erasing by key would drop the names of all
            // siblings that fold to the same text.
            parent->second.childNames.erase(name);
        }
    }
    byPuid.erase(object.puid);
    if (auto storage = objects.find(object.storage); storage != objects.end() && !object.isStorage)
    {
        storage->second.freeBytes += object.size;
    }
    std::error_code ignored;
    // An object without a data file is no error here, and other failures are ignored so that the
    // tree is still cleaned up.
    std::filesystem::remove(DataPath(handle), ignored);
    // Comes last because `object` refers into the map.
    objects.erase(handle);
}

// Fills the indexes while `child` still has its strings, then moves it into the map. The child's
// `parent` and `storage` and the storage's free space are left to the caller.
void SimPhone::Link(SimObject& parent, SimObject&& child)
{
    parent.children.insert(child.handle);
    parent.childNames.insert(base::FoldCase(child.fileName));
    byPuid[child.puid] = child.handle;
    const std::uint32_t handle = child.handle;
    objects.emplace(handle, std::move(child));
}

// Descendants stay in `objects` and go on naming this handle as their parent, so the object must
// be linked again under the same handle. Free space does not change.
SimObject SimPhone::Unlink(std::uint32_t handle)
{
    SimObject object = std::move(objects.at(handle));
    objects.erase(handle);
    SimObject& parent = objects.at(object.parent);
    parent.children.erase(handle);
    if (auto name = parent.childNames.find(base::FoldCase(object.fileName));
        name != parent.childNames.end())
    {
        parent.childNames.erase(name);
    }
    byPuid.erase(object.puid);
    return object;
}

// The old folded name has to leave `childNames` before `fileName` is overwritten, as it is
// computed from it. `name` is not touched.
void SimPhone::Rename(SimObject& object, const std::u16string& fileName)
{
    SimObject& parent = objects.at(object.parent);
    if (auto name = parent.childNames.find(base::FoldCase(object.fileName));
        name != parent.childNames.end())
    {
        parent.childNames.erase(name);
    }
    object.fileName = fileName;
    parent.childNames.insert(base::FoldCase(fileName));
    if (!persistentIds)
    {
        byPuid.erase(object.puid);
        // PathNames reads the new `fileName`, so the derived id already holds it; the old id was
        // erased from `byPuid` first, while it was still known.
        object.puid = DerivedPersistentId(object.storage, PathNames(object));
        byPuid[object.puid] = object.handle;
    }
}

// Case is folded, so NEW.mp3 is taken where new.mp3 exists. A phone that allows duplicates never
// reports a name as taken.
bool SimPhone::NameTaken(const SimObject& parent, std::u16string_view fileName) const
{
    return !duplicates && parent.childNames.count(base::FoldCase(fileName)) != 0;
}

SimPhone* SimulatedPhones::ByName(const std::string& name)
{
    auto it = phones.find(name);
    return it == phones.end() ? nullptr : it->second.get();
}

SimPhone* SimulatedPhones::ById(std::u16string_view id)
{
    for (auto& [name, phone] : phones)
    {
        if (base::EqualsAsciiNoCase(phone->deviceId, id))
        {
            return phone.get();
        }
    }
    return nullptr;
}

// Must be called without the phone's lock, which is not recursive. Sinks are copied under it and
// called after it is released, so a sink may use the phone again; one that is unregistered after
// the copy can still receive these events. Every sink gets the first event before any gets the
// second.
void DeliverEvents(SimPhone& phone, const std::vector<ValueSet>& events)
{
    if (events.empty())
    {
        return;
    }
    std::vector<EventSink> sinks;
    {
        std::lock_guard guard(phone.lock);
        for (const auto& [cookie, sink] : phone.sinks)
        {
            sinks.push_back(sink);
        }
    }
    for (const ValueSet& event : events)
    {
        for (const EventSink& sink : sinks)
        {
            sink(event);
        }
    }
}
} // namespace platform::wpd
