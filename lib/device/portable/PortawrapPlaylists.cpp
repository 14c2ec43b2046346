// Device playlists: names through the instance's name manager, capability
// answers through its attribute manager, objects and items on the device.

#include "lib/device/portable/ObjectScan.h"
#include "lib/device/portable/Portawrap.h"
#include "lib/device/portable/PortawrapInternal.h"
#include "platform/logging/export_guard.h"
#include "platform/wpd/keys.h"

#include <memory>

using namespace Portawrap;
namespace wpd = platform::wpd;

namespace Portawrap
{
// Creates, deletes, renames, lists and edits playlists on the phone, and answers attribute
// questions about them. Calls that deal in playlist names go through Enter, which gathers the
// instance, its device and its name manager; the item calls need just the current device. A puid
// from the caller is turned into an object id by Resolve before the device is asked. A listing
// lives in PlaylistEnumerations from begin to end, and the caller holds a key to it.
// NWPD_PLASetPlugin swaps the attribute manager that later NWPD_PLAGetAttribute calls ask.
struct PlaylistEnumeration
{
    // Carries the device it was started on, so a listing stays on that device even if the
    // instance's current one changes.
    WpdScan scan;
    // Playlist types to report, tested bit by bit against the parsed type; a mask of 0 therefore
    // matches nothing.
    std::int32_t mask = 0;
};
} // namespace Portawrap

namespace
{
// Marks the normal end of a listing, kept apart from DA_E_NOTHING, which NWPD_PLAEnumNext hands to
// its guard.
constexpr DeviceResult DA_E_NOMOREPLAYLISTS = 0x7035;

// The instance, its current device and its name manager, or 0x7007.
struct PlaylistContext
{
    std::shared_ptr<CWPDManager> instance;
    std::shared_ptr<CWPDDevice> device;
    std::shared_ptr<NameManagerHolder> holder;
    // Borrowed from holder, so it must not be used after the context is gone.
    IPLATypeManage* names = nullptr;
};

// Each step runs only if the one before it gave something, so the first null carries through to
// names and one test at the end covers the whole chain. The caller can't tell from the result
// which link was absent.
[[nodiscard]] DeviceResult Enter(WpdHandle handle, PlaylistContext& context)
{
    context.instance = InstanceOf(handle);
    context.device = context.instance ? context.instance->Current() : nullptr;
    context.holder = context.device ? NameHolderOf(*context.instance) : nullptr;
    context.names = context.holder ? context.holder->manager.get() : nullptr;
    return context.names ? DA_S_OK : DA_E_INVALIDARG;
}

// Measures the caller's text in UTF-16 units, not the full name that the name manager builds from
// it. A name of exactly kMaxPlaylistName units passes, one unit more gives DA_E_TOOLONG, and an
// empty name passes too.
[[nodiscard]] DeviceResult CheckPlainName(const WCHAR* name)
{
    // Has to come first, because building the view below reads up to the terminator.
    if (!name)
    {
        return DA_E_INVALIDARG;
    }
    return std::u16string_view(name).size() > kMaxPlaylistName ? DA_E_TOOLONG : DA_S_OK;
}
} // namespace

// Checks the type and name and builds the full name before touching the device, so a refused
// argument leaves nothing behind on the phone. The name manager hears of the playlist last,
// because it is told the puid, which can be looked up only once the object exists.
DeviceResult NWPD_PLACreate(WpdHandle handle, const WCHAR* name, std::int32_t type, WCHAR* puid)
{
    return platform::logging::GuardExport(
        "NWPD_PLACreate", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            PlaylistContext context;
            if (DeviceResult r = Enter(handle, context); r != DA_S_OK)
            {
                return r;
            }
            // Reports a null name ahead of an unsupported type; CheckPlainName would catch it as
            // well, but only after the type test.
            if (!name)
            {
                return DA_E_INVALIDARG;
            }
            // Compared for equality, so unlike the mask of a listing, the type must be exactly one
            // of these four values.
            if (type != PLA_TYPE_DEVICE && type != PLA_TYPE_ITUNES && type != PLA_TYPE_WMP &&
                type != PLA_TYPE_PODCAST)
            {
                return DA_E_UNSUPPORTED;
            }
            if (DeviceResult r = CheckPlainName(name); r != DA_S_OK)
            {
                return r;
            }
            const auto fullName = context.names->MakeName(name, type);
            if (!fullName)
            {
                return DA_E_NOTHING;
            }
            std::u16string objectId;
            if (DeviceResult r = context.device->CreatePlaylist(*fullName, objectId); r != DA_S_OK)
            {
                return r;
            }
            // The device hands back an object id, while callers and the name manager work with
            // puids.
            const auto made = context.device->OID2PUID(objectId);
            if (!made)
            {
                return DA_E_UNKNOWNOBJECT;
            }
            context.names->OnCreated(*made, type);
            CopyOut(*made, puid);
            return DA_S_OK;
        });
}

// The device goes first and the name manager is told only after success, so a failed deletion
// leaves the manager's knowledge of the playlist as it was.
DeviceResult NWPD_PLADelete(WpdHandle handle, const WCHAR* puid)
{
    return platform::logging::GuardExport(
        "NWPD_PLADelete", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            PlaylistContext context;
            if (DeviceResult r = Enter(handle, context); r != DA_S_OK)
            {
                return r;
            }
            std::u16string id;
            if (DeviceResult r = Resolve(*context.device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            if (DeviceResult r = context.device->DeletePlaylist(id); r != DA_S_OK)
            {
                return r;
            }
            context.names->OnDeleted(puid);
            return DA_S_OK;
        });
}

// The new full name depends on the puid and on the name now stored on the device, so the object's
// record is read before the manager can build it. The plain name is checked first, which spares
// the device reads for a name that is null or too long.
DeviceResult NWPD_PLARename(WpdHandle handle, const WCHAR* puid, const WCHAR* name)
{
    return platform::logging::GuardExport(
        "NWPD_PLARename", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            PlaylistContext context;
            if (DeviceResult r = Enter(handle, context); r != DA_S_OK)
            {
                return r;
            }
            if (DeviceResult r = CheckPlainName(name); r != DA_S_OK)
            {
                return r;
            }
            std::u16string id;
            WpdObjectRecord record;
            if (DeviceResult r = Resolve(*context.device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            if (DeviceResult r = context.device->ReadObjectRecord(id, record); r != DA_S_OK)
            {
                return r;
            }
            const auto fullName = context.names->MakeRenamedName(puid, record.name, name);
            if (!fullName)
            {
                return DA_E_NOTHING;
            }
            return context.device->RenamePlaylist(id, *fullName);
        });
}

// The stored name is not handed out as it is: the name manager parses it, and the caller gets the
// plain part. If parsing leaves no plain part, the result is DA_E_NOTHING and the name buffer is
// not written.
DeviceResult NWPD_PLAGetName(WpdHandle handle, const WCHAR* puid, WCHAR* name)
{
    return platform::logging::GuardExport(
        "NWPD_PLAGetName", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            PlaylistContext context;
            if (DeviceResult r = Enter(handle, context); r != DA_S_OK)
            {
                return r;
            }
            std::u16string id;
            WpdObjectRecord record;
            if (DeviceResult r = Resolve(*context.device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            if (DeviceResult r = context.device->ReadObjectRecord(id, record); r != DA_S_OK)
            {
                return r;
            }
            const PlaylistName parsed = context.names->ParseName(puid, record.name);
            if (parsed.plain.empty())
            {
                return DA_E_NOTHING;
            }
            CopyOut(parsed.plain, name);
            return DA_S_OK;
        });
}

// Starts a scan of the files in the playlists folder and registers it; no playlist is read out
// until NWPD_PLAEnumNext is called. Each successful begin needs a matching NWPD_PLAEnumEnd, which
// takes the entry out again.
DeviceResult NWPD_PLAEnumBegin(WpdHandle handle, std::int32_t mask, void** enumeration)
{
    return platform::logging::GuardExport(
        "NWPD_PLAEnumBegin", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            PlaylistContext context;
            if (DeviceResult r = Enter(handle, context); r != DA_S_OK)
            {
                return r;
            }
            // Without a place for the key the caller could not continue or end the listing, so no
            // scan is started.
            if (!enumeration)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string folder;
            if (DeviceResult r = context.device->PlaylistsFolder(folder); r != DA_S_OK)
            {
                return r;
            }
            auto made = std::make_shared<PlaylistEnumeration>();
            // A scan that can't start is reported as DA_E_NOTHING whatever its own code was, while
            // a failed folder lookup above keeps its code.
            if (context.device->StartScan(folder, nullptr, CScanMatcher::kFiles, made->scan) !=
                DA_S_OK)
            {
                return DA_E_NOTHING;
            }
            // NWPD_PLAEnumNext steps the scan through this pointer, so it must be set before the
            // entry is registered.
            made->scan.device = context.device;
            made->mask = mask;
            *enumeration = PlaylistEnumerations().Add(std::move(made));
            // A null key means that the entry could not be registered.
            return *enumeration ? DA_S_OK : DA_E_OUTOFMEMORY;
        });
}

// Steps the scan until one object passes both filters, so a single call may pass over many objects
// before it returns. The scan keeps its position between calls, and each call continues after the
// last object read.
DeviceResult NWPD_PLAEnumNext(WpdHandle handle, void* enumeration, WCHAR* puid, WCHAR* name,
                              std::int32_t* type)
{
    return platform::logging::GuardExport(
        "NWPD_PLAEnumNext", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            PlaylistContext context;
            // The shared pointer keeps the listing alive for this call even if NWPD_PLAEnumEnd
            // removes it meanwhile.
            const std::shared_ptr<PlaylistEnumeration> open =
                PlaylistEnumerations().Find(enumeration);
            if (DeviceResult r = Enter(handle, context); r != DA_S_OK || !open)
            {
                return DA_E_INVALIDARG;
            }
            for (;;)
            {
                // Declared inside the loop so that nothing from a skipped object carries over into
                // the next.
                DeviceFileInfo info{};
                WpdObjectRecord record;
                // Uses the scan's own device, not context.device, which may have changed since the
                // listing began.
                const DeviceResult next = open->scan.device->ScanNext(open->scan, info, &record);
                // From ScanNext this code means that the scan has run out, so it is translated
                // into the end-of-list code; other failures are passed on unchanged.
                if (next == DA_E_NOTHING)
                {
                    return DA_E_NOMOREPLAYLISTS;
                }
                if (next != DA_S_OK)
                {
                    return next;
                }
                // The folder can hold other files, and a playlist without a name gives the name
                // manager nothing to parse.
                if (record.format != wpd::WPD_OBJECT_FORMAT_ABSTRACT_AV_PLAYLIST ||
                    record.name.empty())
                {
                    continue;
                }
                const PlaylistName parsed = context.names->ParseName(record.puid, record.name);
                // With a mask of 2, for instance, a playlist of type 1 is skipped because 1 & 2 is
                // 0, while one of type 2 is returned.
                if (parsed.plain.empty() || (parsed.type & open->mask) == 0)
                {
                    continue;
                }
                CopyOut(record.puid, puid);
                CopyOut(parsed.plain, name);
                if (type)
                {
                    *type = parsed.type;
                }
                return DA_S_OK;
            }
        });
}

// Succeeds whether or not the key was known, and ignores the handle, so a listing can be ended
// after its instance has gone.
DeviceResult NWPD_PLAEnumEnd(WpdHandle, void* enumeration)
{
    return platform::logging::GuardExport("NWPD_PLAEnumEnd", DA_E_NOTHING,
                                          [&]() -> DeviceResult
                                          {
                                              PlaylistEnumerations().Take(enumeration);
                                              return DA_S_OK;
                                          });
}

// The count is written only after the items were read; a null count still resolves the playlist
// and reads it.
DeviceResult NWPD_PLAGetItemCount(WpdHandle handle, const WCHAR* puid, std::int32_t* count)
{
    return platform::logging::GuardExport(
        "NWPD_PLAGetItemCount", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            if (!device)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string id;
            std::size_t items = 0;
            if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            if (DeviceResult r = device->ReadPlaylistItems(id, items); r != DA_S_OK)
            {
                return r;
            }
            if (count)
            {
                *count = static_cast<std::int32_t>(items);
            }
            return DA_S_OK;
        });
}

DeviceResult NWPD_PLAGetItemAt(WpdHandle handle, const WCHAR* puid, std::int32_t index, WCHAR* item)
{
    return platform::logging::GuardExport(
        "NWPD_PLAGetItemAt", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            // A negative index must be stopped before the cast below, where -1 would become the
            // largest size_t. The upper limit is left to PlaylistItemAt.
            if (!device || !item || index < 0)
            {
                return DA_E_INVALIDARG;
            }
            std::u16string id, itemId;
            if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            if (DeviceResult r =
                    device->PlaylistItemAt(id, static_cast<std::size_t>(index), itemId);
                r != DA_S_OK)
            {
                return r;
            }
            const auto itemPuid = device->OID2PUID(itemId);
            if (!itemPuid)
            {
                return DA_E_UNKNOWNOBJECT;
            }
            CopyOut(*itemPuid, item);
            return DA_S_OK;
        });
}

// Collects the new items first and writes them in one call. Order and duplicates are kept, and
// dropped items close the gap: from A, an unknown puid and C, the ids of A and C are written. A
// count of 0 writes an empty list.
DeviceResult NWPD_PLAReplaceItems(WpdHandle handle, const WCHAR* puid, const WCHAR* const* items,
                                  std::int32_t count)
{
    return platform::logging::GuardExport(
        "NWPD_PLAReplaceItems", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            auto device = CurrentOf(handle);
            // A null array is accepted when the count is 0, since the loop then never reads it.
            if (!device || (count > 0 && !items))
            {
                return DA_E_INVALIDARG;
            }
            std::u16string id;
            if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            wpd::Strings ids;
            for (std::int32_t i = 0; i < count; ++i)
            {
                // Items the phone no longer knows are left out.
                if (auto itemId = items[i] ? device->PUID2OID(items[i]) : std::nullopt)
                {
                    ids.push_back(*itemId);
                }
            }
            return device->WritePlaylistItems(id, ids);
        });
}

// An id without text selects the generic manager and kPluginId the Quillon one; another id is
// refused and the present manager stays in place. The last parameter is ignored.
DeviceResult NWPD_PLASetPlugin(WpdHandle handle, const WCHAR* plugin, std::int32_t)
{
    return platform::logging::GuardExport(
        "NWPD_PLASetPlugin", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CWPDManager> instance = InstanceOf(handle);
            const std::shared_ptr<AttributeManagerHolder> holder =
                instance && instance->Current() ? AttributeHolderOf(*instance) : nullptr;
            if (!holder)
            {
                return DA_E_INVALIDARG;
            }
            const std::u16string_view id = plugin ? plugin : u"";
            if (id.empty())
            {
                // Replaces the manager inside the shared holder, so a NWPD_PLAGetAttribute call
                // already under way finishes with the one it took.
                holder->Set(std::make_shared<CPLAAttributeManageGeneric>());
            }
            else if (id == CPLAAttributeManageQuillon::kPluginId)
            {
                holder->Set(std::make_shared<CPLAAttributeManageQuillon>());
            }
            else
            {
                return DA_E_INVALIDARG;
            }
            return DA_S_OK;
        });
}

namespace
{
// The value property or the property whose attributes an attribute is read from.
const PROPERTYKEY* SelectedProperty(std::uint32_t flags)
{
    // The same selector can mean different things in the two modes. Selector 1 works only with
    // PLA_FLAG_VALUE and 4 only without it, while 2 and 3 name the same property in both. A null
    // result becomes DA_E_UNSUPPORTED in ReadAttributeData.
    const std::uint32_t selector = flags & PLA_SELECTOR_MASK;
    if (flags & PLA_FLAG_VALUE)
    {
        return selector == 1   ? &wpd::WPD_OBJECT_CAN_DELETE
               : selector == 2 ? &wpd::WPD_OBJECT_NAME
               : selector == 3 ? &wpd::WPD_OBJECT_ORIGINAL_FILE_NAME
                               : nullptr;
    }
    return selector == 2   ? &wpd::WPD_OBJECT_NAME
           : selector == 3 ? &wpd::WPD_OBJECT_ORIGINAL_FILE_NAME
           : selector == 4 ? &wpd::WPD_OBJECT_REFERENCES
                           : nullptr;
}

// Fills data with text or a bool when the flags ask for the value, and otherwise with a bit set
// describing access to the property. On failure data is left as it came in.
[[nodiscard]] DeviceResult ReadAttributeData(CWPDDevice& device, const std::u16string& id,
                                             std::uint32_t flags, AttributeData& data)
{
    const PROPERTYKEY* key = SelectedProperty(flags);
    if (!key || !device.IsOpen())
    {
        return DA_E_UNSUPPORTED;
    }
    wpd::ValueSet values;
    if (flags & PLA_FLAG_VALUE)
    {
        if (HRESULT hr = device.Device().GetValues(id, {*key}, values); FAILED(hr))
        {
            return MapHResult(hr);
        }
        const wpd::Value* value = values.Find(*key);
        // The request as a whole can succeed while this one property carries an error, so the
        // entry itself has to be checked before its type is tried.
        if (const auto* error = value ? std::get_if<wpd::ErrorValue>(value) : nullptr)
        {
            return MapHResult(error->hr);
        }
        if (const auto* text = value ? std::get_if<std::u16string>(value) : nullptr)
        {
            data = *text;
            return DA_S_OK;
        }
        if (const auto* flag = value ? std::get_if<bool>(value) : nullptr)
        {
            data = *flag;
            return DA_S_OK;
        }
        return DA_E_UNSUPPORTED;
    }
    if (HRESULT hr = device.Device().GetPropertyAttributes(id, *key, values); FAILED(hr))
    {
        return MapHResult(hr);
    }
    // An attribute the device leaves out counts as not granted. A property that can be read and
    // written but not deleted gives 1 | 2 = 3.
    std::uint32_t bits = 0;
    bits |= values.Bool(wpd::WPD_PROPERTY_ATTRIBUTE_CAN_READ).value_or(false) ? 1 : 0;
    bits |= values.Bool(wpd::WPD_PROPERTY_ATTRIBUTE_CAN_WRITE).value_or(false) ? 2 : 0;
    bits |= values.Bool(wpd::WPD_PROPERTY_ATTRIBUTE_CAN_DELETE).value_or(false) ? 4 : 0;
    data = bits;
    return DA_S_OK;
}
} // namespace

// The attribute manager decides where the answer comes from: its flags name either a constant or a
// property to read, and its Convert turns the raw data into the number returned.
DeviceResult NWPD_PLAGetAttribute(WpdHandle handle, const WCHAR* puid, std::int32_t attribute,
                                  std::int32_t* value)
{
    return platform::logging::GuardExport(
        "NWPD_PLAGetAttribute", DA_E_NOTHING,
        [&]() -> DeviceResult
        {
            const std::shared_ptr<CWPDManager> instance = InstanceOf(handle);
            auto device = instance ? instance->Current() : nullptr;
            const std::shared_ptr<AttributeManagerHolder> holder =
                device ? AttributeHolderOf(*instance) : nullptr;
            // The manager this call asks, whatever another thread puts in its place.
            const std::shared_ptr<const IPLAAttributeManage> asked =
                holder ? holder->Get() : nullptr;
            if (!asked || !value)
            {
                return DA_E_INVALIDARG;
            }
            const IPLAAttributeManage& manager = *asked;
            const std::uint32_t flags = manager.GetFlags(attribute);
            // Zero flags mean that this manager has no answer for the attribute.
            if (flags == 0)
            {
                return DA_E_UNSUPPORTED;
            }
            // Constants are answered before the puid is resolved, so they need no valid playlist.
            if (flags & PLA_FLAG_CONSTANT)
            {
                manager.Convert(flags, std::monostate{}, attribute, *value);
                return DA_S_OK;
            }
            std::u16string id;
            if (DeviceResult r = Resolve(*device, puid, id); r != DA_S_OK)
            {
                return r;
            }
            AttributeData data;
            if (DeviceResult r = ReadAttributeData(*device, id, flags, data); r != DA_S_OK)
            {
                return r;
            }
            manager.Convert(flags, data, attribute, *value);
            return DA_S_OK;
        });
}
