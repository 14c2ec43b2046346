#pragma once

// The device's objects as the library reads them, with three caches in
// front of the device: every property of an object (read in one request,
// or with its whole folder where the device offers that), the folder tree,
// and the PUID/object id maps; plus a case-folded index of file names per
// listed folder, so a search in a folder of thousands of objects is one
// lookup. The caches follow the library's own changes and the device's
// events. Each cache has its own lock, never held while the device is
// asked: two threads that miss together both ask, the later answer wins.
// Returned property sets are shared and read-only. A cache entry is never
// aged; a change made on the phone reaches it only through an event.

#include "lib/device/portable/ObjectTreeCache.h"
#include "platform/wpd/device.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Portawrap
{
using Values = std::shared_ptr<const platform::wpd::ValueSet>;

class CWPDDeviceCachedImpl
{
public:
    explicit CWPDDeviceCachedImpl(platform::wpd::IPortableDevice& device) : m_device(device) {}

    [[nodiscard]] HRESULT GetValues(const std::u16string& objectId, Values& values);
    [[nodiscard]] HRESULT SetValues(const std::u16string& objectId,
                                    const platform::wpd::ValueSet& values,
                                    platform::wpd::ValueSet& results);
    [[nodiscard]] HRESULT CreateObjectWithPropertiesOnly(const platform::wpd::ValueSet& values,
                                                         std::u16string& objectId);
    // An object made through a data stream: entered under its parent.
    void NoteCreated(const platform::wpd::ValueSet& values, const std::u16string& objectId);
    [[nodiscard]] HRESULT Delete(const std::u16string& objectId, bool recursive,
                                 HRESULT& itemResult);
    std::optional<std::u16string> ObjectIdFromPUID(const std::u16string& puid);
    std::optional<std::u16string> PUIDOfObject(const std::u16string& objectId);
    // The folder's children in ascending order of their ids.
    [[nodiscard]] HRESULT ListChildren(const std::u16string& parentId, IdSet& children);
    // S_OK with the child whose file name (or, without byFileName, name)
    // equals `name` without regard to case; S_FALSE when there is none.
    [[nodiscard]] HRESULT FindChild(const std::u16string& parentId, const std::u16string& name,
                                    bool byFileName, std::u16string& childId);
    void OnObjectChange(const platform::wpd::ValueSet& parameters);
    void Clear();

    // The cancel flag a long listing on this thread obeys (null: none).
    static void SetListingCancel(const std::atomic<std::int32_t>* flag);

private:
    using NameIndex = std::map<std::u16string, std::u16string>; // folded name -> id
    void RemoveFromCaches(const std::u16string& objectId);
    void IndexName(const std::u16string& parentId, const std::u16string& childId,
                   const std::optional<std::u16string>& fileName);
    void DropIndexEntry(const std::u16string& childId);

    platform::wpd::IPortableDevice& m_device;
    std::mutex m_lockA; // property cache
    std::map<std::u16string, Values> m_properties;
    std::mutex m_lockB; // tree and name index
    ObjectTreeCache m_tree;
    std::map<std::u16string, NameIndex> m_names; // by parent
    std::map<std::u16string, std::pair<std::u16string, std::u16string>>
        m_nameOf;                              // child -> parent, folded
    std::map<std::u16string, IdSet> m_unnamed; // added by events, names not read yet
    std::mutex m_lockC;                        // id maps
    std::map<std::u16string, std::u16string> m_puidToId;
    std::map<std::u16string, std::u16string> m_idToPuid;
};
} // namespace Portawrap
