// The simulated phones' MTP face: the PTP operations a phone answers on its
// MTP interface, over the object trees its WPD face shows, for the tests
// that reach a phone over USB through libmtp. A phone without persistent
// ids of its own refuses their property, as phones without one do; one
// that reads no properties of a whole folder at once lists none
// (GetObjectPropList).

#include "platform/base/format.h"
#include "platform/base/time.h"
#include "platform/wpd/keys.h"
#include "platform/wpd/object_ids.h"
#include "platform/wpd/ptp.h"
#include "platform/wpd/simulated_backend.h"
#include "platform/wpd/simulated_phone.h"

#include <algorithm>
#include <fstream>

namespace platform::wpd
{
namespace
{
using Reply = SimulatedBackend::MtpReply;

// The all-ones value plays several parts: the wildcard for storages, the root marker for parents
// in HandlesBelow, "all objects" or "all properties" in PropertyList, and the ceiling for the
// 32-bit size in ObjectInfo.
constexpr std::uint32_t kEverything = 0xFFFFFFFF;
constexpr std::uint16_t kAssociation = 0x3001;
constexpr std::uint16_t kFriendlyName = 0xD402;

// DeviceInfo announces this list and Transact has a case for each entry, so the two must change
// together. GetObjectPropList is struck from the announced copy for a phone without bulk reads.
const std::vector<std::uint16_t> kOperations = {
    ptp::kGetDeviceInfo,      ptp::kOpenSession,         ptp::kCloseSession,
    ptp::kGetStorageIds,      ptp::kGetStorageInfo,      ptp::kGetObjectHandles,
    ptp::kGetObjectInfo,      ptp::kGetObject,           ptp::kDeleteObject,
    ptp::kSendObjectInfo,     ptp::kSendObject,          ptp::kGetDevicePropDesc,
    ptp::kGetDevicePropValue, ptp::kGetPartialObject,    ptp::kGetObjectPropsSupported,
    ptp::kGetObjectPropDesc,  ptp::kGetObjectPropValue,  ptp::kSetObjectPropValue,
    ptp::kGetObjectPropList,  ptp::kGetObjectReferences, ptp::kSetObjectReferences,
};

struct PropertyRow
{
    // The type must match what WriteProperty writes for the code, because a property list carries
    // the type next to the raw bytes and a reader decodes by it.
    std::uint16_t code;
    std::uint16_t type;
};
// A new row needs a case in WriteProperty too, or the property is announced and never has a value.
// The row order is also the order in which properties are listed.
const PropertyRow kProperties[] = {
    {ptp::kPropStorageId, ptp::kTypeUint32},           {ptp::kPropObjectFormat, ptp::kTypeUint16},
    {ptp::kPropObjectSize, ptp::kTypeUint64},          {ptp::kPropObjectFileName, ptp::kTypeString},
    {ptp::kPropDateModified, ptp::kTypeString},        {ptp::kPropParentObject, ptp::kTypeUint32},
    {ptp::kPropPersistentUniqueId, ptp::kTypeUint128}, {ptp::kPropName, ptp::kTypeString},
};

Reply Answer(std::uint16_t response, std::vector<std::uint32_t> parameters = {})
{
    // The nullopt says that there is no data phase at all, which differs from Data with zero
    // bytes, such as the content of an empty file.
    return Reply{response, std::move(parameters), std::nullopt};
}

Reply Data(Bytes data, std::vector<std::uint32_t> parameters = {})
{
    return Reply{ptp::kOk, std::move(parameters), std::move(data)};
}

std::uint16_t FormatCode(const SimObject& object)
{
    // The container test comes first because a folder made by SendInfo carries the properties-only
    // format, so its kind shows in the container test and not in its format.
    return object.IsContainer() ? kAssociation : MtpFormatCode(object.format);
}

// "YYYYMMDDThhmmss", as MTP writes dates.
std::u16string DateText(double date)
{
    SYSTEMTIME time{};
    // A date of 0 counts as unset and gives an empty string, as does one that cannot be converted.
    // For example 2.5 is noon on 1 January 1900 and becomes "19000101T120000".
    if (date == 0 || !base::VariantTimeToSystemTime(date, &time))
    {
        return {};
    }
    return base::Format(u"%04u%02u%02uT%02u%02u%02u", time.wYear, time.wMonth, time.wDay,
                        time.wHour, time.wMinute, time.wSecond);
}

bool HasProperty(const SimPhone& phone, std::uint16_t code)
{
    // Codes missing from kProperties pass here as well, so callers must also match the code
    // against that table.
    return code != ptp::kPropPersistentUniqueId || phone.persistentIds;
}

// The parent an object's MTP face reports: 0 for the root of a storage.
std::uint32_t ParentOf(const SimPhone& phone, const SimObject& object)
{
    // A reportedParent overrides the real parent only in what the phone tells about an object.
    // HandlesBelow still lists by the true tree, so the two can differ on purpose-built trees.
    const std::uint32_t parent = object.reportedParent.value_or(object.parent);
    auto it = phone.objects.find(parent);
    return it == phone.objects.end() || it->second.isStorage ? 0 : parent;
}

const SimObject* ObjectOf(const SimPhone& phone, std::uint32_t handle)
{
    // Storages live in the same map as files and folders, so a storage's handle would be found
    // here; it is turned into null to keep object operations off storages.
    auto it = phone.objects.find(handle);
    return it == phone.objects.end() || it->second.isStorage ? nullptr : &it->second;
}

Bytes ReadData(const SimPhone& phone, const SimObject& object, std::uint64_t offset,
               std::uint64_t count)
{
    std::ifstream in(phone.DataPath(object.handle), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    // The count is cut to what lies behind the offset: size 100, offset 90 and count 50 give 10
    // bytes. Testing the offset first keeps the unsigned subtraction from wrapping. The length
    // follows object.size and not the file, so bytes the file cannot supply stay zero.
    Bytes data(static_cast<std::size_t>(
        offset >= object.size ? 0 : std::min(count, object.size - offset)));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

// One property's value as the dataset holds it; false where the object
// has none.
bool WriteProperty(const SimPhone& phone, const SimObject& object, std::uint16_t code,
                   ptp::Writer& out)
{
    switch (code)
    {
    case ptp::kPropStorageId:
        out.U32(object.storage);
        return true;
    case ptp::kPropObjectFormat:
        out.U16(FormatCode(object));
        return true;
    case ptp::kPropObjectSize:
        out.U64(object.size);
        return true;
    case ptp::kPropObjectFileName:
        out.String(object.fileName);
        return true;
    case ptp::kPropDateModified:
        out.String(DateText(object.modified));
        return true;
    case ptp::kPropParentObject:
        out.U32(ParentOf(phone, object));
        return true;
    case ptp::kPropPersistentUniqueId:
        // Both the phone and the object must have an id. On false nothing has been written, so
        // PropertyList leaves the element out and GetObjectPropValue answers with an invalid
        // property code.
        if (!phone.persistentIds || !object.uid)
        {
            return false;
        }
        out.U128(*object.uid);
        return true;
    case ptp::kPropName:
        out.String(object.name);
        return true;
    default:
        return false;
    }
}

Bytes DeviceInfo(const SimPhone& phone)
{
    std::vector<std::uint16_t> formats;
    for (const auto& [content, list] : phone.formats)
    {
        for (const GUID& format : list)
        {
            const std::uint16_t code = MtpFormatCode(format);
            // The same format can stand under several content types, and different GUIDs can map
            // to one code, so each code is added only once.
            if (std::find(formats.begin(), formats.end(), code) == formats.end())
            {
                formats.push_back(code);
            }
        }
    }
    ptp::Writer out;
    // The dataset has no field tags: a reader finds each value by its position alone. Adding,
    // dropping or swapping a call here shifts everything after it.
    out.U16(100).U32(6).U16(100).String(u"microsoft.com: 1.0;").U16(0);
    std::vector<std::uint16_t> operations = kOperations;
    // This is the same flag that Transact tests before it answers GetObjectPropList, so what is
    // announced and what is served agree. The list is a copy because kOperations is shared by all
    // phones.
    if (!phone.bulk)
    {
        std::erase(operations, ptp::kGetObjectPropList);
    }
    out.U16Array(operations).U16Array({0x4002, 0x4003}).U16Array({kFriendlyName});
    // The empty array holds the capture formats; the formats gathered above go out as the playback
    // formats.
    out.U16Array({}).U16Array(formats);
    out.String(phone.manufacturer).String(phone.model).String(phone.firmware).String(phone.serial);
    return out.Take();
}

Bytes StorageInfo(const SimObject& storage)
{
    ptp::Writer out;
    out.U16(static_cast<std::uint16_t>(storage.storageType)).U16(2).U16(0);
    // The free bytes are current, since SendData lowers them with each file received. The all-ones
    // value fills the field for free space counted in objects, which is not tracked.
    out.U64(storage.capacity).U64(storage.freeBytes).U32(kEverything);
    out.String(storage.description).String(storage.serial);
    return out.Take();
}

Bytes ObjectInfo(const SimPhone& phone, const SimObject& object)
{
    const bool folder = object.IsContainer();
    ptp::Writer out;
    out.U32(object.storage).U16(FormatCode(object)).U16(object.readOnly ? 1 : 0);
    // This field has 32 bits, so larger sizes are capped: a file of 5,368,709,120 bytes reports
    // 4,294,967,295. The object size property carries the full 64-bit value.
    out.U32(static_cast<std::uint32_t>(std::min<std::uint64_t>(object.size, kEverything)));
    out.U16(object.thumbnail.empty() ? 0 : 0x3801)
        .U32(static_cast<std::uint32_t>(object.thumbnail.size()));
    // Five zeros stand for the thumbnail's width and height and the picture's width, height and
    // bit depth. SendInfo skips the same fields when it reads such a dataset.
    out.U32(0).U32(0).U32(0).U32(0).U32(0);
    out.U32(ParentOf(phone, object)).U16(folder ? 1 : 0).U32(0).U32(0);
    out.String(object.fileName).String(DateText(object.created)).String(DateText(object.modified));
    out.String(u"");
    return out.Take();
}

// The objects a GetObjectHandles names: those of the storage (all storages
// for 0xFFFFFFFF), all of them for parent 0, its root for 0xFFFFFFFF, else
// the parent's children. Null result: no such storage or parent.
std::optional<std::vector<std::uint32_t>> HandlesBelow(const SimPhone& phone, std::uint32_t storage,
                                                       std::uint32_t parent)
{
    // With a folder A in the root and a file B inside it, parent 0 gives A and B, 0xFFFFFFFF gives
    // A alone, and A's handle gives B.
    std::vector<std::uint32_t> handles;
    if (storage != kEverything && !ObjectOf(phone, storage) &&
        std::find(phone.storages.begin(), phone.storages.end(), storage) == phone.storages.end())
    {
        return std::nullopt;
    }
    if (parent != 0 && parent != kEverything)
    {
        const SimObject* folder = ObjectOf(phone, parent);
        if (!folder || !folder->IsContainer())
        {
            return std::nullopt;
        }
        // The storage has been checked but does not filter here: the folder's children are
        // returned whichever valid storage was named.
        handles.assign(folder->children.begin(), folder->children.end());
        return handles;
    }
    for (const auto& [handle, object] : phone.objects)
    {
        if (!object.isStorage && (storage == kEverything || object.storage == storage) &&
            (parent == 0 || phone.objects.at(object.parent).isStorage))
        {
            handles.push_back(handle);
        }
    }
    return handles;
}

// GetObjectPropList(handle, format, property, group, depth); the format and
// the group are not looked at.
Reply PropertyList(const SimPhone& phone, const std::vector<std::uint32_t>& p)
{
    // Transact pads the parameters to five, which makes the index 4 below valid however few the
    // caller sent.
    const std::uint32_t handle = p[0];
    const std::uint32_t property = p[2];
    const std::uint32_t depth = p[4];
    std::vector<std::uint32_t> handles;
    if (handle == kEverything)
    {
        // The result can be dereferenced unchecked, because neither path to a null result is open
        // with all storages and parent 0. The depth is ignored in this case.
        handles = *HandlesBelow(phone, kEverything, 0);
    }
    else if (depth == 1)
    {
        // Handle 0 at depth 1 asks for the root's own objects, but HandlesBelow reads 0 as the
        // whole tree, so it is translated to the root marker.
        auto below = HandlesBelow(phone, kEverything, handle == 0 ? kEverything : handle);
        if (!below)
        {
            return Answer(ptp::kInvalidObjectHandle);
        }
        handles = *below;
    }
    else if (depth == 0 && ObjectOf(phone, handle))
    {
        handles = {handle};
    }
    else
    {
        // Depth 0 gets here only when the handle names no object, which includes handle 0. Any
        // other depth, such as a whole subtree below one folder, is not supported.
        return Answer(depth == 0 ? ptp::kInvalidObjectHandle
                                 : ptp::kSpecificationByDepthUnsupported);
    }
    // The parameter is 32 bits wide, so the range is tested before the cast can drop its upper
    // half. The table scan is needed because HasProperty lets unknown codes through.
    if (property != kEverything &&
        (property > 0xFFFF || !HasProperty(phone, static_cast<std::uint16_t>(property)) ||
         std::none_of(std::begin(kProperties), std::end(kProperties),
                      [&](const PropertyRow& row) { return row.code == property; })))
    {
        return Answer(ptp::kInvalidObjectPropCode);
    }
    std::vector<ptp::PropertyElement> elements;
    for (std::uint32_t object : handles)
    {
        for (const PropertyRow& row : kProperties)
        {
            // Each element owns its bytes, so each pair gets a fresh writer. An object without the
            // value is passed over, which means a valid request can return fewer elements than
            // objects, or none.
            ptp::Writer value;
            if ((property == kEverything || row.code == property) &&
                WriteProperty(phone, phone.objects.at(object), row.code, value))
            {
                elements.push_back({object, row.code, row.type, value.Take()});
            }
        }
    }
    return Data(ptp::WritePropertyList(elements));
}

Reply PropertyDescription(const SimPhone& phone, std::uint16_t code)
{
    for (const PropertyRow& row : kProperties)
    {
        if (row.code != code || !HasProperty(phone, code))
        {
            continue;
        }
        // SetProperty accepts these same two codes; a property made writable must be added in both
        // places.
        const bool writable = code == ptp::kPropObjectFileName || code == ptp::kPropName;
        ptp::Writer out;
        out.U16(code).U16(row.type).U8(writable ? 1 : 0);
        // The default value must take exactly as many bytes as its type, or the group code and
        // form flag after it would be read from the wrong place. A 64-bit size, for instance,
        // takes 8 zeros.
        const std::size_t zeros = row.type == ptp::kTypeUint16    ? 2
                                  : row.type == ptp::kTypeUint32  ? 4
                                  : row.type == ptp::kTypeUint64  ? 8
                                  : row.type == ptp::kTypeUint128 ? 16
                                                                  : 1; // an empty string
        out.Raw(Bytes(zeros, 0)).U32(0).U8(0);
        return Data(out.Take());
    }
    return Answer(ptp::kInvalidObjectPropCode);
}

Reply SetProperty(SimPhone& phone, std::uint32_t handle, std::uint16_t code, const Bytes& data)
{
    auto it = phone.objects.find(handle);
    if (it == phone.objects.end() || it->second.isStorage)
    {
        return Answer(ptp::kInvalidObjectHandle);
    }
    SimObject& object = it->second;
    ptp::Reader in(data);
    // The data is read as a string before the code is looked at, which works because both writable
    // properties are strings. Any other code is refused below even if its data parses.
    const std::u16string text = in.String();
    if (!in.Ok() || (code != ptp::kPropObjectFileName && code != ptp::kPropName))
    {
        return Answer(ptp::kAccessDenied);
    }
    if (object.readOnly)
    {
        return Answer(ptp::kAccessDenied);
    }
    // The display name is free: it may be empty or equal a sibling's. The file name has to be
    // non-empty and unused in its folder.
    if (code == ptp::kPropName)
    {
        object.name = text;
        return Answer(ptp::kOk);
    }
    if (text.empty() || phone.NameTaken(phone.objects.at(object.parent), text))
    {
        return Answer(0xA803); // invalid object property value
    }
    phone.Rename(object, text);
    return Answer(ptp::kOk);
}

// SendObjectInfo: the object waits for its data, which SendObject brings.
Reply SendInfo(SimPhone& phone, std::uint32_t storage, std::uint32_t parentHandle,
               const Bytes& data)
{
    // Both 0 and 0xFFFFFFFF mean the root, in which case the storage itself is the parent. With a
    // real folder the storage parameter is not used, and the object takes the folder's storage.
    const bool root = parentHandle == 0 || parentHandle == kEverything;
    auto parent = phone.objects.find(root ? storage : parentHandle);
    if (parent == phone.objects.end() || !parent->second.IsContainer())
    {
        return Answer(ptp::kInvalidParentObject);
    }
    // The fields are read in the order ObjectInfo writes them, and unused ones must still be read
    // to reach the name. The dates and keywords after it are left unread.
    ptp::Reader in(data);
    in.U32(); // the storage, given as the parameter
    const std::uint16_t format = in.U16();
    in.U16(); // protection
    const std::uint32_t size = in.U32();
    in.U16(); // the thumbnail's format, size and width and height, the picture's three
    for (int i = 0; i < 6; ++i)
    {
        in.U32();
    }
    in.U32(); // the parent, given as the parameter
    in.U16(); // association type, description and sequence number
    in.U32();
    in.U32();
    const std::u16string name = in.String();
    // One check at the end covers all the reads above, so a dataset that is cut short is refused
    // before anything in the phone changes.
    if (!in.Ok() || name.empty())
    {
        return Answer(ptp::kParameterNotSupported);
    }
    if (phone.NameTaken(parent->second, name))
    {
        return Answer(0xA803);
    }
    SimObject object;
    // The handle is drawn only after all checks have passed, so a refused request uses none up.
    object.handle = phone.nextHandle++;
    object.parent = parent->second.handle;
    object.storage = parent->second.isStorage ? parent->second.handle : parent->second.storage;
    object.fileName = name;
    object.name = name;
    object.format = format == kAssociation ? WPD_OBJECT_FORMAT_PROPERTIES_ONLY : MtpFormat(format);
    object.content =
        format == kAssociation ? WPD_CONTENT_TYPE_FOLDER : ContentTypeOfFormat(object.format);
    // This is the size the sender declared; SendData replaces it with the number of bytes that
    // really arrive.
    object.size = size;
    std::vector<std::u16string> path = phone.PathNames(parent->second);
    path.push_back(name);
    phone.NewPuid(object, path);
    // The reply's values are copied out now because the object is moved away below.
    const std::uint32_t handle = object.handle;
    const std::uint32_t storageId = object.storage;
    // The root is reported as 0xFFFFFFFF even when the caller asked with 0.
    const std::uint32_t parentId = root ? kEverything : parent->second.handle;
    // A folder has no data to wait for and joins the tree at once. Anything else stays outside
    // phone.objects until SendData links it, and a second SendObjectInfo for a file replaces the
    // one still waiting.
    if (object.IsContainer())
    {
        phone.Link(parent->second, std::move(object));
    }
    else
    {
        phone.pendingSend = std::move(object);
    }
    return Answer(ptp::kOk, {storageId, parentId, handle});
}

Reply SendData(SimPhone& phone, const Bytes& data)
{
    if (!phone.pendingSend)
    {
        return Answer(0x2015); // no valid object info
    }
    // The waiting object is taken out before the space check, so a full storage drops it too and
    // the sender has to start again with SendObjectInfo.
    SimObject object = std::move(*phone.pendingSend);
    phone.pendingSend.reset();
    SimObject& storage = phone.objects.at(object.storage);
    // The bytes received are compared, not the declared size. Data that fills the storage exactly
    // is accepted.
    if (data.size() > storage.freeBytes)
    {
        return Answer(ptp::kStoreFull);
    }
    object.size = data.size();
    {
        // The inner block closes the file, and so flushes it, before the object is linked and can
        // be read back.
        std::ofstream out(phone.DataPath(object.handle), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
    }
    storage.freeBytes -= data.size();
    phone.Link(phone.objects.at(object.parent), std::move(object));
    return Answer(ptp::kOk);
}

Reply References(SimPhone& phone, std::uint32_t handle, const Bytes* set)
{
    auto it = phone.objects.find(handle);
    if (it == phone.objects.end() || it->second.isStorage)
    {
        return Answer(ptp::kInvalidObjectHandle);
    }
    // A null pointer means read and a non-null one means write. An empty array is a valid write
    // and leaves the object with an empty list.
    if (set)
    {
        ptp::Reader in(*set);
        Strings ids;
        for (std::uint32_t item : in.U32Array())
        {
            // References are kept as object id strings and turned back into handles on reading.
            // The handles are not checked against the phone's objects.
            ids.push_back(HandleObjectId(item));
        }
        // The array is checked before it is stored, so malformed data leaves the old references in
        // place.
        if (!in.Ok())
        {
            return Answer(ptp::kParameterNotSupported);
        }
        it->second.references = std::move(ids);
        return Answer(ptp::kOk);
    }
    std::vector<std::uint32_t> items;
    // An object that never had references answers with an empty array and not with an error. Ids
    // that do not parse as handles are skipped.
    for (const std::u16string& id : it->second.references.value_or(Strings()))
    {
        if (auto item = ParseHandleObjectId(id))
        {
            items.push_back(*item);
        }
    }
    return Data(ptp::Writer().U32Array(items).Take());
}

Reply Transact(SimPhone& phone, std::uint16_t operation, std::vector<std::uint32_t> p,
               const Bytes& data)
{
    // Missing parameters become 0 and surplus ones are cut, so the cases below can index p[0] to
    // p[4] without checking.
    p.resize(5, 0);
    // The first parameter is not an object handle for every operation. Null is therefore no error
    // yet, and each case that needs the object tests it.
    const SimObject* object = ObjectOf(phone, p[0]);
    switch (operation)
    {
    case ptp::kGetDeviceInfo:
        return Data(DeviceInfo(phone));
    case ptp::kOpenSession:
    // No session state is kept, so the other operations are answered whether or not a session was
    // opened.
    case ptp::kCloseSession:
        return Answer(ptp::kOk);
    case ptp::kGetStorageIds:
        return Data(ptp::Writer().U32Array(phone.storages).Take());
    case ptp::kGetStorageInfo:
    {
        auto it = phone.objects.find(p[0]);
        return it == phone.objects.end() || !it->second.isStorage ? Answer(ptp::kInvalidStorageId)
                                                                  : Data(StorageInfo(it->second));
    }
    case ptp::kGetObjectHandles:
    {
        // The format filter in p[1] is not looked at. An unknown storage gets the same invalid
        // handle answer as an unknown parent, since HandlesBelow does not tell them apart.
        const auto handles = HandlesBelow(phone, p[0], p[2]);
        return handles ? Data(ptp::Writer().U32Array(*handles).Take())
                       : Answer(ptp::kInvalidObjectHandle);
    }
    case ptp::kGetObjectInfo:
        return object ? Data(ObjectInfo(phone, *object)) : Answer(ptp::kInvalidObjectHandle);
    case ptp::kGetObject:
    case ptp::kGetPartialObject:
    {
        if (!object || object->IsContainer())
        {
            return Answer(ptp::kInvalidObjectHandle);
        }
        const bool whole = operation == ptp::kGetObject;
        // For a partial read p[1] is the offset and p[2] the most bytes wanted. A 1000-byte file
        // read from 900 with a limit of 200 sends 100 bytes, and the reply's parameter says 100.
        Bytes bytes = ReadData(phone, *object, whole ? 0 : p[1], whole ? object->size : p[2]);
        // Only file content is counted, which lets DataSent show how much was really read;
        // datasets and property lists add nothing.
        phone.dataSent += bytes.size();
        const auto sent = static_cast<std::uint32_t>(bytes.size());
        return Data(std::move(bytes), whole ? std::vector<std::uint32_t>{} : std::vector{sent});
    }
    case ptp::kDeleteObject:
        if (!object || object->readOnly)
        {
            return Answer(object ? ptp::kAccessDenied : ptp::kInvalidObjectHandle);
        }
        phone.RemoveSubtree(p[0]);
        return Answer(ptp::kOk);
    case ptp::kSendObjectInfo:
        return SendInfo(phone, p[0], p[1], data);
    case ptp::kSendObject:
        return SendData(phone, data);
    case ptp::kGetDevicePropDesc:
    case ptp::kGetDevicePropValue:
    {
        if (p[0] != kFriendlyName)
        {
            return Answer(ptp::kDevicePropNotSupported);
        }
        ptp::Writer out;
        if (operation == ptp::kGetDevicePropDesc)
        {
            // The description holds the name twice, here as the default and below as the current
            // value. The plain value request sends only the second.
            out.U16(kFriendlyName).U16(ptp::kTypeString).U8(0).String(phone.friendly);
        }
        out.String(phone.friendly);
        if (operation == ptp::kGetDevicePropDesc)
        {
            out.U8(0);
        }
        return Data(out.Take());
    }
    case ptp::kGetObjectPropsSupported:
    {
        std::vector<std::uint16_t> codes;
        for (const PropertyRow& row : kProperties)
        {
            if (HasProperty(phone, row.code))
            {
                codes.push_back(row.code);
            }
        }
        return Data(ptp::Writer().U16Array(codes).Take());
    }
    case ptp::kGetObjectPropDesc:
        return PropertyDescription(phone, static_cast<std::uint16_t>(p[0]));
    case ptp::kGetObjectPropValue:
    {
        if (!object)
        {
            return Answer(ptp::kInvalidObjectHandle);
        }
        ptp::Writer out;
        return WriteProperty(phone, *object, static_cast<std::uint16_t>(p[1]), out)
                   ? Data(out.Take())
                   : Answer(ptp::kInvalidObjectPropCode);
    }
    case ptp::kSetObjectPropValue:
        return SetProperty(phone, p[0], static_cast<std::uint16_t>(p[1]), data);
    case ptp::kGetObjectPropList:
        return phone.bulk ? PropertyList(phone, p) : Answer(ptp::kOperationNotSupported);
    case ptp::kGetObjectReferences:
        return References(phone, p[0], nullptr);
    case ptp::kSetObjectReferences:
        return References(phone, p[0], &data);
    default:
        return Answer(ptp::kOperationNotSupported);
    }
}
} // namespace

bool SimulatedBackend::MtpTakesData(std::uint16_t operation)
{
    // These are the operations whose cases in Transact use the data argument; one added there must
    // be added here as well.
    return operation == ptp::kSendObjectInfo || operation == ptp::kSendObject ||
           operation == ptp::kSetObjectPropValue || operation == ptp::kSetObjectReferences;
}

SimulatedBackend::MtpReply SimulatedBackend::AnswerMtp(const std::string& name,
                                                       std::uint16_t operation,
                                                       const std::vector<std::uint32_t>& parameters,
                                                       const Bytes& data)
{
    SimPhone* phone = m_phones->ByName(name);
    if (!phone)
    {
        return {};
    }
    // The lock is held through the whole transaction, because Transact and its helpers change the
    // phone's tree, pending object and counter without locking themselves.
    std::lock_guard guard(phone->lock);
    const HRESULT hr = phone->Request();
    // This has to come before the general test, since it is a failure code too and would otherwise
    // be answered as a busy phone.
    if (hr == HR_DEVICE_NOT_CONNECTED)
    {
        return {}; // an unplugged phone answers nothing
    }
    if (FAILED(hr))
    {
        return Answer(ptp::kDeviceBusy);
    }
    return Transact(*phone, operation, parameters, data);
}

std::uint64_t SimulatedBackend::DataSent(const std::string& name) const
{
    SimPhone* phone = m_phones->ByName(name);
    if (!phone)
    {
        return 0;
    }
    // AnswerMtp raises the counter under the same lock, so the value is never read halfway through
    // a transaction.
    std::lock_guard guard(phone->lock);
    return phone->dataSent;
}
} // namespace platform::wpd
