// The device objects of the simulated phones: every IPortableDevice request
// answered from the phone's tree under the phone's lock, events delivered
// after the lock is released.

#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/object_id_list.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/simulated_backend.h"
#include "platform/wpd/simulated_phone.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace platform::wpd
{
namespace
{
// Opens a session on one simulated phone and serves its object tree, data streams, event sinks and
// vendor commands. Open has to succeed first; the usual path is then Locked, which gives the phone
// the chance to refuse a request before the tree is touched. An object sent with data appears in
// the tree only when its WriteStream is committed and calls back into Create, which repeats the
// checks made when the stream was handed out. Changes gather their events in a local list that is
// passed on once Locked has returned. Streams and devices point at the phone without owning it, so
// the shared set of phones must outlive them.
const KeyList kObjectKeys = {WPD_OBJECT_ID,
                             WPD_OBJECT_PARENT_ID,
                             WPD_OBJECT_NAME,
                             WPD_OBJECT_PERSISTENT_UNIQUE_ID,
                             WPD_OBJECT_FORMAT,
                             WPD_OBJECT_CONTENT_TYPE,
                             WPD_OBJECT_SIZE,
                             WPD_OBJECT_ORIGINAL_FILE_NAME,
                             WPD_OBJECT_DATE_MODIFIED,
                             WPD_OBJECT_DATE_CREATED,
                             WPD_OBJECT_CAN_DELETE,
                             WPD_OBJECT_CONTAINER_FUNCTIONAL_OBJECT_ID,
                             WPD_OBJECT_IS_DRM_PROTECTED,
                             WPD_MUSIC_ALBUM,
                             WPD_OBJECT_REFERENCES};

// The milliseconds are dropped so that the date falls on a whole second, like the fixture's dates.
// A DATE counts days, with the time of day as the fraction, so noon adds 0.5.
double Now()
{
    DATE date = 0;
    SYSTEMTIME now = base::GetLocalTime();
    now.wMilliseconds = 0;
    base::SystemTimeToVariantTime(now, &date);
    return date;
}

// Shared by SetOne, which enforces it, and GetPropertyAttributes, which reports it, so the two
// agree. A key added here also needs its own branch in SetOne, where whatever is left at the end
// is taken for the modification date.
bool Writable(const PROPERTYKEY& key)
{
    return key == WPD_OBJECT_ORIGINAL_FILE_NAME || key == WPD_OBJECT_NAME ||
           key == WPD_OBJECT_REFERENCES || key == WPD_MUSIC_ALBUM ||
           key == WPD_OBJECT_DATE_MODIFIED;
}

// Reads an object's data or a resource held in memory.
class ReadStream : public IDataStream
{
public:
    // Takes the whole data as a copy, so later changes to the object or its removal do not alter
    // what an open stream returns. The phone is held by reference only.
    ReadStream(SimPhone& phone, std::string data, std::u16string id)
        : m_phone(phone), m_data(std::move(data)), m_id(std::move(id))
    {
    }
    // The phone may refuse each chunk or vanish between two of them. At the end of the data the
    // call succeeds with a count of 0.
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override
    {
        std::lock_guard guard(m_phone.lock);
        if (HRESULT hr = m_phone.Request(false); FAILED(hr))
        {
            return hr;
        }
        // The count is cut to what is left: with 10 bytes of data at position 8, a request for 4
        // yields 2. Seek keeps the position within the data, so the subtraction cannot wrap.
        const std::size_t n = std::min<std::size_t>(size, m_data.size() - m_position);
        // Asked before the copy: when the phone drops out here, the buffer, the position and the
        // dataSent counter stay as they were.
        if (!m_phone.Moved(n))
        {
            return HR_DEVICE_NOT_CONNECTED;
        }
        m_phone.dataSent += n;
        std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        if (read)
        {
            *read = static_cast<ULONG>(n);
        }
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_ACCESSDENIED; }
    HRESULT Seek(LONGLONG offset, DWORD origin, ULONGLONG* position) override
    {
        // Origins 0, 1 and 2 count from the start, the current position and the end. Another
        // origin gives -1, which the next test turns into E_INVALIDARG.
        const LONGLONG base = origin == 0   ? 0
                              : origin == 1 ? static_cast<LONGLONG>(m_position)
                              : origin == 2 ? static_cast<LONGLONG>(m_data.size())
                                            : -1;
        // The end itself is a valid position: with 10 bytes of data, offset 0 from the end gives
        // 10, and offset 1 is refused. A refused seek leaves the position alone.
        if (base < 0 || base + offset < 0 || base + offset > static_cast<LONGLONG>(m_data.size()))
        {
            return E_INVALIDARG;
        }
        m_position = static_cast<std::size_t>(base + offset);
        if (position)
        {
            *position = m_position;
        }
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT GetObjectID(std::u16string& id) override
    {
        id = m_id;
        return S_OK;
    }

private:
    SimPhone& m_phone;
    std::string m_data;
    std::size_t m_position = 0;
    std::u16string m_id;
};

// Collects written bytes; Commit hands them to `finish`, which makes the
// object or the resource.
class WriteStream : public IDataStream
{
public:
    using Finish = std::function<HRESULT(std::string data, std::u16string& id)>;
    // `declared` is the exact number of bytes the stream must hold at Commit. `finish` runs
    // without the phone's lock held, so it has to take the lock itself.
    WriteStream(SimPhone& phone, std::uint64_t declared, Finish finish)
        : m_phone(phone), m_declared(declared), m_finish(std::move(finish))
    {
    }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_ACCESSDENIED; }
    // The lock covers only the talk with the phone; the buffer belongs to the stream and is filled
    // after the lock is released.
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override
    {
        {
            std::lock_guard guard(m_phone.lock);
            if (HRESULT hr = m_phone.Request(false); FAILED(hr))
            {
                return hr;
            }
            if (!m_phone.Moved(size))
            {
                return HR_DEVICE_NOT_CONNECTED;
            }
        }
        // A chunk that would pass the announced size is refused whole: with 10 bytes declared and
        // 8 held, a write of 4 keeps none of them. After a successful Commit the stream takes no
        // more data.
        if (m_committed || m_data.size() + size > m_declared)
        {
            return E_INVALIDARG;
        }
        m_data.append(static_cast<const char*>(buffer), size);
        if (written)
        {
            *written = size;
        }
        return S_OK;
    }
    HRESULT Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
    // Creates the object or resource at most once, since a repeated call after success returns
    // S_OK without running `finish` again.
    HRESULT Commit() override
    {
        if (m_committed)
        {
            return S_OK;
        }
        // Too little data counts as a failed transfer: 8 bytes of a declared 10 never reach
        // `finish`, so nothing is made on the phone.
        if (m_data.size() != m_declared)
        {
            return HR_GEN_FAILURE; // MTP needs exactly the announced size
        }
        HRESULT hr = m_finish(std::move(m_data), m_id);
        m_committed = SUCCEEDED(hr);
        return hr;
    }
    HRESULT Revert() override
    {
        m_data.clear();
        m_declared = 0;
        return S_OK;
    }
    // The id is unknown before Commit, because the phone hands out the object's handle only when
    // Create runs.
    HRESULT GetObjectID(std::u16string& id) override
    {
        if (!m_committed)
        {
            return E_UNEXPECTED;
        }
        id = m_id;
        return S_OK;
    }

private:
    SimPhone& m_phone;
    std::uint64_t m_declared;
    Finish m_finish;
    std::string m_data;
    bool m_committed = false;
    std::u16string m_id;
};

// Loads the file in one piece, in binary mode so that the bytes stay as stored. A file that cannot
// be opened yields an empty string, just like an empty file.
std::string ReadData(const SimPhone& phone, std::uint32_t handle)
{
    std::ifstream in(phone.DataPath(handle), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimulatedDevice : public IPortableDevice
{
public:
    explicit SimulatedDevice(std::shared_ptr<SimulatedPhones> phones) : m_phones(std::move(phones))
    {
    }
    // Closing here gives up the session and the event sinks even when the client never called
    // Close.
    ~SimulatedDevice() override { Close(); }

    HRESULT Open(std::u16string_view deviceId, const ValueSet&) override
    {
        // The lock of the phone set comes first and the phone's own second. Code that needs both
        // must keep this order, or two threads could wait for each other.
        std::lock_guard guard(m_phones->lock);
        SimPhone* phone = m_phones->ById(deviceId);
        if (!phone || !phone->present || phone->disconnected)
        {
            return HR_DEVICE_NOT_CONNECTED;
        }
        std::lock_guard phoneGuard(phone->lock);
        // The session count decides whether an exclusive phone is free, so it is tested and raised
        // under one hold of the phone's lock.
        if (phone->exclusive && phone->sessions > 0)
        {
            return HR_DEVICE_NOT_CONNECTED; // the interface is claimed by the other session
        }
        ++phone->sessions;
        m_phone = phone;
        return S_OK;
    }

    // May be called again, or without a successful Open, because a null m_phone skips the phone's
    // part. It does not ask the phone through Request, so an injected fault cannot keep a session
    // open.
    HRESULT Close() override
    {
        if (m_phone)
        {
            std::lock_guard guard(m_phone->lock);
            // Only this session's sinks go; other sessions on the same phone keep theirs.
            for (const std::u16string& cookie : m_cookies)
            {
                m_phone->sinks.erase(cookie);
            }
            --m_phone->sessions;
        }
        m_cookies.clear();
        m_phone = nullptr;
        return S_OK;
    }

    // The ids are copied into a list of their own, so the enumeration does not follow later
    // changes and the caller may walk it without the lock.
    HRESULT EnumObjects(std::u16string_view parentId, std::unique_ptr<IObjectIdEnum>& ids) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                Strings children;
                // The device itself is the root of the tree, and its children are the storages.
                if (parentId == kDeviceObjectId)
                {
                    for (std::uint32_t storage : phone.storages)
                    {
                        children.push_back(StorageObjectId(storage));
                    }
                }
                else if (SimObject* parent = phone.Find(parentId))
                {
                    for (std::uint32_t child : parent->children)
                    {
                        // `at` relies on each handle in a children list having its entry in
                        // `objects`.
                        children.push_back(phone.objects.at(child).Id());
                    }
                }
                else
                {
                    return HR_MTP_INVALID_OBJECT_HANDLE;
                }
                ids = std::make_unique<ObjectIdList>(std::move(children));
                return S_OK;
            });
    }

    // Makes an object without data through the same Create that a stream's Commit uses. If Create
    // refuses, no event has been added to the list.
    HRESULT CreateObjectWithPropertiesOnly(const ValueSet& values,
                                           std::u16string& objectId) override
    {
        std::vector<ValueSet> events;
        HRESULT hr = Locked([&](SimPhone& phone)
                            { return Create(phone, values, std::string(), objectId, events); });
        // Sinks are called with the lock free, so a sink may itself send requests to this phone.
        DeliverEvents(*m_phone, events);
        return hr;
    }

    // Nothing is added to the tree yet: the call checks the request and hands out a stream, and
    // the object comes into being when the stream is committed.
    HRESULT CreateObjectWithPropertiesAndData(const ValueSet& values,
                                              std::unique_ptr<IDataStream>& stream,
                                              ULONG& optimal) override
    {
        HRESULT hr = Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                // Checking now spares the caller a whole transfer that could not succeed. Create
                // checks again at Commit, since the name or the space may have been taken in the
                // meantime.
                if (HRESULT check = CheckCreation(phone, values); FAILED(check))
                {
                    return check;
                }
                optimal = phone.optimal;
                SimPhone* target = &phone;
                stream = std::make_unique<WriteStream>(
                    phone, values.UInt64(WPD_OBJECT_SIZE).value_or(0),
                    [this, target, values](std::string data, std::u16string& id)
                    {
                        std::vector<ValueSet> events;
                        HRESULT made =
                            Locked([&](SimPhone& p)
                                   { return Create(p, values, std::move(data), id, events); });
                        DeliverEvents(*target, events);
                        return made;
                    });
                return S_OK;
            });
        return hr;
    }

    // Each id gets its own result at the same index, and a failure does not stop the rest. The
    // call returns S_OK when all succeeded, also for an empty list, and S_FALSE otherwise.
    HRESULT Delete(DWORD options, const Strings& objectIds, std::vector<HRESULT>& results) override
    {
        std::vector<ValueSet> events;
        HRESULT hr = Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                results.clear();
                bool allDone = true;
                for (const std::u16string& id : objectIds)
                {
                    SimObject* object = phone.Find(id);
                    HRESULT one = S_OK;
                    if (!object || object->isStorage)
                    {
                        // Storages exist but cannot be deleted, hence access denied rather than
                        // not found.
                        one = object ? E_ACCESSDENIED : HR_NOT_FOUND;
                    }
                    else if (object->readOnly)
                    {
                        one = E_ACCESSDENIED;
                    }
                    else if (!object->children.empty() &&
                             options != PORTABLE_DEVICE_DELETE_WITH_RECURSION)
                    {
                        one = MtpResponse(0x2012); // partial deletion
                    }
                    else
                    {
                        // The event is built while the object still exists, since `object` must
                        // not be used after RemoveSubtree. A deleted folder adds one event here,
                        // for the folder itself.
                        events.push_back(phone.EventFor(WPD_EVENT_OBJECT_REMOVED, *object));
                        phone.RemoveSubtree(object->handle);
                    }
                    results.push_back(one);
                    allDone = allDone && one == S_OK;
                }
                return allDone ? S_OK : S_FALSE;
            });
        DeliverEvents(*m_phone, events);
        return hr;
    }

    // The answer lines up with the question: each persistent id yields one entry, and an unknown
    // one yields an empty string instead of an error. Each lookup walks the phone's objects.
    HRESULT GetObjectIDsFromPersistentUniqueIDs(const Strings& puids, Strings& ids) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                ids.clear();
                for (const std::u16string& puid : puids)
                {
                    std::u16string found;
                    for (const auto& [handle, object] : phone.objects)
                    {
                        if (object.puid == puid)
                        {
                            found = object.Id();
                            break;
                        }
                    }
                    // The device is not looked up among the objects; its persistent id is the same
                    // as its object id.
                    if (puid == kDeviceObjectId)
                    {
                        found = puid;
                    }
                    ids.push_back(found);
                }
                return S_OK;
            });
    }

    // Lists the keys the object has a value for at the moment, so two objects of one format can
    // give different lists. An injected read fault fails this call as well.
    HRESULT GetSupportedProperties(std::u16string_view objectId, KeyList& keys) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                keys.clear();
                ValueSet all;
                if (HRESULT hr = Values(phone, objectId, all); FAILED(hr))
                {
                    return hr;
                }
                for (const auto& [key, value] : all.Items())
                {
                    keys.push_back(key);
                }
                return S_OK;
            });
    }

    // Answers each requested key: one the object lacks gets an error value of HR_NOT_SUPPORTED
    // while the call as a whole still returns S_OK. If the object cannot be read, `values` is left
    // untouched.
    HRESULT GetValues(std::u16string_view objectId, const KeyList& keys, ValueSet& values) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                ValueSet all;
                if (HRESULT hr = Values(phone, objectId, all); FAILED(hr))
                {
                    return hr;
                }
                values = ValueSet();
                for (const PROPERTYKEY& key : keys)
                {
                    const Value* value = all.Find(key);
                    values.Set(key, value ? *value : Value{ErrorValue{HR_NOT_SUPPORTED}});
                }
                return S_OK;
            });
    }

    // Properties are written one by one, with an outcome for each. There is no rollback: if the
    // second of three is refused, the first and third still take effect and the call returns
    // S_FALSE.
    HRESULT SetValues(std::u16string_view objectId, const ValueSet& values,
                      ValueSet& results) override
    {
        std::vector<ValueSet> events;
        HRESULT hr = Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                SimObject* object = phone.Find(objectId);
                if (!object)
                {
                    return HR_MTP_INVALID_OBJECT_HANDLE;
                }
                results = ValueSet();
                bool allDone = true;
                for (const auto& [key, value] : values.Items())
                {
                    HRESULT one = SetOne(phone, *object, key, value);
                    results.Set(key, ErrorValue{one});
                    allDone = allDone && one == S_OK;
                }
                // Built after the loop so that the event reflects the object with its new values;
                // one call raises one event, however many properties it sets.
                events.push_back(phone.EventFor(WPD_EVENT_OBJECT_UPDATED, *object));
                return allDone ? S_OK : S_FALSE;
            });
        DeliverEvents(*m_phone, events);
        return hr;
    }

    HRESULT GetPropertyAttributes(std::u16string_view objectId, const PROPERTYKEY& key,
                                  ValueSet& attributes) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                SimObject* object = phone.Find(objectId);
                if (!object)
                {
                    return HR_MTP_INVALID_OBJECT_HANDLE;
                }
                attributes = ValueSet();
                attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_READ, true);
                // The same test with which SetOne begins.
                attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_WRITE,
                               !object->readOnly && Writable(key));
                attributes.Set(WPD_PROPERTY_ATTRIBUTE_CAN_DELETE, false);
                return S_OK;
            });
    }

    // Answered from a setting without going through Request, so asking costs no request and works
    // on a busy phone.
    bool OffersBulkProperties() override { return m_phone && m_phone->bulk; }

    // Reads the properties of a whole folder. With 250 children, a phone without bulk gets 251
    // full requests, one for the listing and one per child. A bulk phone gets two, and then only
    // the lighter Request(false) per child. A failure returns at once and leaves the children read
    // so far in the list.
    HRESULT GetChildrenValues(std::u16string_view parentId, const ListingProgress& progress,
                              std::vector<ChildValues>& children) override
    {
        if (!m_phone)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        children.clear();
        std::unique_ptr<IObjectIdEnum> ids;
        // EnumObjects takes the lock itself, so it is called before any lock is taken here.
        if (HRESULT hr = EnumObjects(parentId, ids); FAILED(hr))
        {
            return hr;
        }
        Strings batch;
        const bool bulk = m_phone->bulk;
        if (bulk)
        {
            std::lock_guard guard(m_phone->lock);
            if (HRESULT hr = m_phone->Request(); FAILED(hr))
            {
                return hr;
            }
        }
        HRESULT more = S_OK;
        while (more == S_OK)
        {
            // Next may return a last, shorter batch together with S_FALSE, so the batch is worked
            // through before the loop looks at the result again.
            more = ids->Next(100, batch);
            for (const std::u16string& id : batch)
            {
                ChildValues child{id, {}};
                // The lock is held for one child at a time, so other sessions can get in between
                // and `progress` below runs with the lock free. A child that is gone by its turn
                // fails the whole listing.
                std::lock_guard guard(m_phone->lock);
                if (HRESULT hr = bulk ? m_phone->Request(false) : m_phone->Request(); FAILED(hr))
                {
                    return hr;
                }
                if (HRESULT hr = Values(*m_phone, id, child.values); FAILED(hr))
                {
                    return hr;
                }
                children.push_back(std::move(child));
            }
            // Called after each batch with the running total, for example 100, 200 and 250 when
            // 250 children come in full batches. Returning false cancels the listing.
            if (progress && !progress(children.size()))
            {
                return HR_CANCELLED;
            }
        }
        // S_FALSE only marks the end of the enumeration, so it becomes S_OK; real errors pass
        // through.
        return more == S_FALSE ? S_OK : more;
    }

    // The data is loaded under the lock in full before the stream is returned, so an open stream
    // no longer needs the object.
    HRESULT GetStream(std::u16string_view objectId, const PROPERTYKEY& resource, DWORD mode,
                      ULONG& optimal, std::unique_ptr<IDataStream>& stream) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                SimObject* object = phone.Find(objectId);
                if (!object || object->isStorage)
                {
                    return HR_MTP_INVALID_OBJECT_HANDLE;
                }
                if (mode != STGM_READ)
                {
                    return E_ACCESSDENIED;
                }
                std::string data;
                if (resource == WPD_RESOURCE_DEFAULT && !object->IsContainer())
                {
                    data = ReadData(phone, object->handle);
                }
                else if ((resource == WPD_RESOURCE_THUMBNAIL ||
                          resource == WPD_RESOURCE_ALBUM_ART) &&
                         !object->thumbnail.empty())
                {
                    data.assign(object->thumbnail.begin(), object->thumbnail.end());
                }
                else
                {
                    return HR_NOT_SUPPORTED;
                }
                optimal = phone.optimal;
                stream = std::make_unique<ReadStream>(phone, std::move(data), object->Id());
                return S_OK;
            });
    }

    HRESULT GetResourceAttributes(std::u16string_view objectId, const PROPERTYKEY& resource,
                                  ValueSet& attributes) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                SimObject* object = phone.Find(objectId);
                if (!object || object->isStorage)
                {
                    return HR_MTP_INVALID_OBJECT_HANDLE;
                }
                // Only an object's main data is described here; thumbnails can be read through
                // GetStream but have no attributes.
                if (resource != WPD_RESOURCE_DEFAULT || object->IsContainer())
                {
                    return HR_NOT_SUPPORTED;
                }
                attributes = ValueSet();
                attributes.Set(WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE, object->size);
                attributes.Set(WPD_RESOURCE_ATTRIBUTE_OPTIMAL_READ_BUFFER_SIZE, phone.optimal);
                return S_OK;
            });
    }

    // Stores a picture with an existing object. As with new objects, nothing changes before the
    // stream is committed.
    HRESULT CreateResource(const ValueSet& attributes, std::unique_ptr<IDataStream>& stream,
                           ULONG& optimal) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                const auto id = attributes.String(WPD_OBJECT_ID);
                SimObject* object = id ? phone.Find(*id) : nullptr;
                if (!object || object->isStorage)
                {
                    return HR_MTP_INVALID_OBJECT_HANDLE;
                }
                // The key must be there, but its value is not looked at: the bytes go into the one
                // thumbnail buffer that GetStream serves for both picture resources.
                if (attributes.Find(WPD_RESOURCE_ATTRIBUTE_RESOURCE_KEY) == nullptr)
                {
                    return E_INVALIDARG;
                }
                optimal = phone.optimal;
                SimPhone* target = &phone;
                const std::u16string objectId = *id;
                stream = std::make_unique<WriteStream>(
                    phone, attributes.UInt64(WPD_RESOURCE_ATTRIBUTE_TOTAL_SIZE).value_or(0),
                    [target, objectId](std::string data, std::u16string& made)
                    {
                        std::lock_guard guard(target->lock);
                        SimObject* owner = target->Find(objectId);
                        if (!owner)
                        {
                            return HR_MTP_INVALID_OBJECT_HANDLE;
                        }
                        owner->thumbnail.assign(data.begin(), data.end());
                        made = objectId;
                        return S_OK;
                    });
                return S_OK;
            });
    }

    // A category other than storage and device gives an empty list and S_OK.
    HRESULT GetFunctionalObjects(const GUID& category, Strings& objectIds) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                objectIds.clear();
                if (category == WPD_FUNCTIONAL_CATEGORY_STORAGE)
                {
                    for (std::uint32_t storage : phone.storages)
                    {
                        objectIds.push_back(StorageObjectId(storage));
                    }
                }
                else if (category == WPD_FUNCTIONAL_CATEGORY_DEVICE)
                {
                    objectIds.emplace_back(kDeviceObjectId);
                }
                return S_OK;
            });
    }

    HRESULT GetSupportedContentTypes(const GUID& category, std::vector<GUID>& types) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                types.clear();
                if (category == WPD_FUNCTIONAL_CATEGORY_STORAGE)
                {
                    for (const auto& [content, formats] : phone.formats)
                    {
                        types.push_back(content);
                    }
                }
                return S_OK;
            });
    }

    // A content type the phone does not know is no error; it has an empty list of formats.
    HRESULT GetSupportedFormats(const GUID& contentType, std::vector<GUID>& formats) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                auto it = phone.formats.find(contentType);
                formats = it == phone.formats.end() ? std::vector<GUID>() : it->second;
                return S_OK;
            });
    }

    // The answer is the same for every format.
    HRESULT GetSupportedFormatProperties(const GUID&, KeyList& keys) override
    {
        return Locked(
            [&](SimPhone&) -> HRESULT
            {
                keys = kObjectKeys;
                return S_OK;
            });
    }

    HRESULT Advise(EventSink sink, std::u16string& cookie) override
    {
        return Locked(
            [&](SimPhone& phone) -> HRESULT
            {
                // The injected refusal comes before a cookie is used up, so a failed call leaves
                // no trace.
                if (phone.failAdvise)
                {
                    return HR_NOT_SUPPORTED;
                }
                // Numbers run per phone, across its sessions, giving for example {cookie-3}. Two
                // phones can hand out the same text.
                cookie = base::Format(u"{cookie-%u}", phone.nextCookie++);
                phone.sinks[cookie] = std::move(sink);
                // Remembered here as well, so that Close can find the sinks this session
                // registered.
                m_cookies.push_back(cookie);
                return S_OK;
            });
    }

    // Bypasses Request, so a sink can be removed even while the phone refuses other calls.
    // Removing the same cookie twice gives E_INVALIDARG the second time.
    HRESULT Unadvise(std::u16string_view cookie) override
    {
        if (!m_phone)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        std::lock_guard guard(m_phone->lock);
        std::erase(m_cookies, std::u16string(cookie));
        return m_phone->sinks.erase(std::u16string(cookie)) ? S_OK : E_INVALIDARG;
    }

    HRESULT SendCommand(const ValueSet& parameters, ValueSet& results) override
    {
        if (!m_phone)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        {
            std::lock_guard guard(m_phone->lock);
            if (HRESULT hr = m_phone->Request(); FAILED(hr))
            {
                return hr;
            }
        }
        ++m_phone->commands;
        return m_phone->vendor->Send(parameters, results);
    }

private:
    // The common gate: no open phone, then the lock, then the phone's own say through Request.
    // `body` runs only when all three pass, so a refused request changes neither the tree nor the
    // caller's outputs. `body` holds the lock throughout, so event delivery and calls that take
    // the lock belong after it.
    template <class F>
    HRESULT Locked(F&& body)
    {
        if (!m_phone)
        {
            return E_WPD_DEVICE_NOT_OPEN;
        }
        std::lock_guard guard(m_phone->lock);
        if (HRESULT hr = m_phone->Request(); FAILED(hr))
        {
            return hr;
        }
        return body(*m_phone);
    }

    // Gathers all properties of the device or of one object for the calls that read them; the
    // caller must hold the lock. An injected read fault is returned in place of the values.
    static HRESULT Values(SimPhone& phone, std::u16string_view objectId, ValueSet& values)
    {
        if (objectId == kDeviceObjectId)
        {
            values = phone.DeviceValues();
            return S_OK;
        }
        SimObject* object = phone.Find(objectId);
        if (!object)
        {
            return HR_MTP_INVALID_OBJECT_HANDLE;
        }
        if (FAILED(object->readFault))
        {
            return object->readFault;
        }
        values = phone.AllValues(*object);
        return S_OK;
    }

    // Decides whether an object may be created without changing anything, with the lock held. The
    // order of the tests settles which error is reported when several apply: parent, file name,
    // duplicate, format, then space.
    static HRESULT CheckCreation(SimPhone& phone, const ValueSet& values)
    {
        const auto parentId = values.String(WPD_OBJECT_PARENT_ID);
        SimObject* parent = parentId ? phone.Find(*parentId) : nullptr;
        if (!parent || !parent->IsContainer())
        {
            return HR_MTP_INVALID_PARENT;
        }
        const auto fileName = values.String(WPD_OBJECT_ORIGINAL_FILE_NAME);
        if (!fileName || fileName->empty())
        {
            return MtpResponse(0x2015); // no valid object info
        }
        if (phone.NameTaken(*parent, *fileName))
        {
            return HR_ALREADY_EXISTS;
        }
        const GUID content = values.Guid(WPD_OBJECT_CONTENT_TYPE).value_or(GUID_NULL);
        // Folders carry no data, so neither format nor free space is tested for them.
        if (content == WPD_CONTENT_TYPE_FOLDER)
        {
            return S_OK;
        }
        const GUID format = values.Guid(WPD_OBJECT_FORMAT).value_or(GUID_NULL);
        // The format may belong to any content type the phone supports; it is not matched against
        // the content type in the request.
        for (const auto& [type, formats] : phone.formats)
        {
            if (std::find(formats.begin(), formats.end(), format) != formats.end())
            {
                const std::uint64_t size = values.UInt64(WPD_OBJECT_SIZE).value_or(0);
                // A storage's own handle serves as the storage handle; any other parent carries
                // the handle of the storage it lies in.
                const std::uint32_t storage = parent->isStorage ? parent->handle : parent->storage;
                // An exact fit is allowed: with 1000 bytes free, 1000 pass and 1001 are refused. A
                // missing size counts as 0.
                return size <= phone.objects.at(storage).freeBytes ? S_OK : HR_MTP_STORE_FULL;
            }
        }
        return MtpResponse(0x200B); // invalid object format code
    }

    // Adds the object to the tree; the caller holds the lock and delivers `events` afterwards. The
    // order matters: the data is written first, so a failed write returns before space is charged,
    // an event is added or the object is linked.
    static HRESULT Create(SimPhone& phone, const ValueSet& values, std::string data,
                          std::u16string& objectId, std::vector<ValueSet>& events)
    {
        if (HRESULT hr = CheckCreation(phone, values); FAILED(hr))
        {
            return hr;
        }
        // Both dereferences rely on CheckCreation having found the parent and a file name that is
        // not empty.
        SimObject& parent = *phone.Find(*values.String(WPD_OBJECT_PARENT_ID));
        SimObject object;
        object.handle = phone.nextHandle++;
        object.parent = parent.handle;
        object.storage = parent.isStorage ? parent.handle : parent.storage;
        object.fileName = *values.String(WPD_OBJECT_ORIGINAL_FILE_NAME);
        object.name = values.String(WPD_OBJECT_NAME).value_or(object.fileName);
        object.content = values.Guid(WPD_OBJECT_CONTENT_TYPE).value_or(GUID_NULL);
        object.format = object.content == WPD_CONTENT_TYPE_FOLDER
                            ? WPD_OBJECT_FORMAT_PROPERTIES_ONLY
                            : values.Guid(WPD_OBJECT_FORMAT).value_or(GUID_NULL);
        // Taken from the bytes received, not from the requested size, so an object made from
        // properties only has size 0.
        object.size = data.size();
        object.modified = values.Date(WPD_OBJECT_DATE_MODIFIED).value_or(Now());
        object.created = Now();
        object.album = values.String(WPD_MUSIC_ALBUM);
        object.references = values.StringList(WPD_OBJECT_REFERENCES);
        // A new playlist starts with an empty list rather than with no list at all.
        if (object.content == WPD_CONTENT_TYPE_PLAYLIST && !object.references)
        {
            object.references = Strings();
        }
        // The persistent id can depend on the path, so the path must already end with the new file
        // name.
        std::vector<std::u16string> path = phone.PathNames(parent);
        path.push_back(object.fileName);
        phone.NewPuid(object, path);
        {
            std::ofstream out(phone.DataPath(object.handle), std::ios::binary | std::ios::trunc);
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            if (!out)
            {
                return HR_GEN_FAILURE;
            }
        }
        // For a file this cannot drop below zero: CheckCreation compared the declared size with
        // the free space, and WriteStream passes on exactly that many bytes.
        phone.objects.at(object.storage).freeBytes -= object.size;
        // The id and the event are taken before `object` is moved into the tree on the next lines.
        objectId = object.Id();
        events.push_back(phone.EventFor(WPD_EVENT_OBJECT_ADDED, object));
        phone.Link(parent, std::move(object));
        return S_OK;
    }

    // Changes one property under the caller's lock, or returns an error and leaves it as it was.
    // The caller raises the event.
    static HRESULT SetOne(SimPhone& phone, SimObject& object, const PROPERTYKEY& key,
                          const Value& value)
    {
        if (object.readOnly || !Writable(key))
        {
            return E_ACCESSDENIED;
        }
        if (key == WPD_OBJECT_ORIGINAL_FILE_NAME || key == WPD_OBJECT_NAME ||
            key == WPD_MUSIC_ALBUM)
        {
            const std::u16string* text = std::get_if<std::u16string>(&value);
            // Empty text is refused for all three keys, so an album, once set, cannot be cleared
            // this way.
            if (!text || text->empty())
            {
                return HR_MTP_INVALID_OBJECT_PROP_VALUE;
            }
            if (key == WPD_OBJECT_ORIGINAL_FILE_NAME)
            {
                // A storage cannot change its file name, though its WPD_OBJECT_NAME may still be
                // written.
                if (object.isStorage)
                {
                    return E_ACCESSDENIED;
                }
                // A change of case alone skips the duplicate test, because the object's own
                // present name would count as taken: "song.mp3" can become "Song.mp3".
                if (!base::EqualsNoCase(object.fileName, *text) &&
                    phone.NameTaken(phone.objects.at(object.parent), *text))
                {
                    return HR_MTP_INVALID_OBJECT_PROP_VALUE;
                }
                phone.Rename(object, *text);
            }
            else if (key == WPD_OBJECT_NAME)
            {
                object.name = *text;
            }
            else
            {
                object.album = *text;
            }
            return S_OK;
        }
        if (key == WPD_OBJECT_REFERENCES)
        {
            const Strings* items = std::get_if<Strings>(&value);
            if (!items)
            {
                return HR_MTP_INVALID_OBJECT_PROP_VALUE;
            }
            // Every reference is checked before the list is stored, so one bad id leaves the old
            // list whole. An empty list passes and removes all references.
            for (const std::u16string& item : *items)
            {
                if (!phone.Find(item))
                {
                    return MtpResponse(0xA804); // invalid object reference
                }
            }
            object.references = *items;
            return S_OK;
        }
        // The only writable key left at this point is WPD_OBJECT_DATE_MODIFIED.
        const DateValue* date = std::get_if<DateValue>(&value);
        if (!date)
        {
            return HR_MTP_INVALID_OBJECT_PROP_VALUE;
        }
        object.modified = date->date;
        return S_OK;
    }

    // Keeps the phones alive for as long as the device exists, which m_phone relies on.
    std::shared_ptr<SimulatedPhones> m_phones;
    // Null while no session is open; Open sets it and Close clears it.
    SimPhone* m_phone = nullptr;
    std::vector<std::u16string> m_cookies;
};
} // namespace

// The device starts without a phone, so requests answer E_WPD_DEVICE_NOT_OPEN until Open succeeds.
// Devices made from the same set see each other's changes.
std::unique_ptr<IPortableDevice> MakeSimulatedDevice(std::shared_ptr<SimulatedPhones> phones)
{
    return std::make_unique<SimulatedDevice>(std::move(phones));
}
} // namespace platform::wpd
