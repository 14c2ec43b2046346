// A playlist plug-in for the tests: collections and items that the test
// sets up through the FakePlugin_ calls, a log of every plug-in call with
// its arguments, and per-function faults (answer a code, or throw). Built
// as several libraries (one per name the category library loads), and as
// a bare one that offers nothing but Create and Destroy.

#include "lib/categories/ExternalPlaylist.h"
#include "platform/base/export.h"
#include "platform/base/text.h"
#include "platform/base/wintypes.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Answers the plug-in calls from file-scope tables that the test fills beforehand through the
// FakePlugin_ functions. The plug-in calls pass through Enter, which logs the call first and then
// looks for a fault, so refused calls appear in the log as well. The instance handle selects
// nothing: all instances of one loaded library share the tables, while each library built from
// this source has its own. Reset should come before a test's set-up, since it clears collections,
// faults and log together.
struct Item
{
    std::string path;
    std::string name;
    std::string id; // property 7; empty: the property fails
    std::string modified;
    std::string size;
};

struct Collection
{
    UINT64 id;
    std::string name;
    std::string path; // property 1; empty: the property fails
    std::string kind; // property 2
    std::vector<Item> items;
};

std::vector<Collection> g_collections;
// Keyed by the function's name without its prefix, as it appears in the log, for example
// "GetInfo". An entry of 0 works like no entry.
std::map<std::string, INT32> g_faults;
std::string g_log;
int g_instances = 0;
// Shared by new collections and inserted items, and raised before use, so the first id handed out
// is 0x101. Ids a test picks itself should stay clear of that range.
[[maybe_unused]] UINT64 g_nextID = 0x100;
constexpr INT32 kThrow = 0x7FFFFFFF;
// E_FAIL, the usual HRESULT for an unspecified failure.
[[maybe_unused]] constexpr INT32 kFail = static_cast<INT32>(0x80004005);

std::string U8(const WCHAR* text)
{
    return text == nullptr ? "(null)" : platform::base::Utf16ToUtf8(text);
}

[[maybe_unused]] void Put(WCHAR* out, const std::string& text)
{
    // The buffer's size is not known here, so the caller must have room for the text and its
    // closing zero.
    const std::u16string wide = platform::base::Utf8ToUtf16(text);
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
}

// Logs the call; the fault's answer (0 when none), or throws.
INT32 Enter(const std::string& function, const std::string& arguments)
{
    // Written ahead of the fault check, so a call that fails or throws is logged too.
    g_log += function + "(" + arguments + ")\n";
    auto it = g_faults.find(function);
    if (it == g_faults.end())
    {
        return 0;
    }
    if (it->second == kThrow)
    {
        throw std::runtime_error("fake plug-in fault in " + function);
    }
    return it->second;
}

// The first collection with the id wins if a test adds it twice. The pointer goes into
// g_collections and holds until a collection is added or the tables are reset.
Collection* Find(UINT64 id)
{
    for (Collection& collection : g_collections)
    {
        if (collection.id == id)
        {
            return &collection;
        }
    }
    return nullptr;
}

std::string Hex(UINT64 value)
{
    char text[32];
    // Lower case without a prefix, so the handle 0xC0FFEE is logged as "c0ffee". Sixteen digits at
    // most fit the buffer easily.
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}
} // namespace

// The test's side.
CORVANA_EXPORT void FakePlugin_Reset()
{
    // The instance count and g_nextID are left alone, so instances still alive stay counted and
    // ids do not repeat after a reset.
    g_collections.clear();
    g_faults.clear();
    g_log.clear();
}
CORVANA_EXPORT void FakePlugin_AddCollection(UINT64 id, const char* name, const char* path,
                                             const char* kind)
{
    // A null path is stored as empty, which makes property 1 fail. Name and kind must not be null,
    // as a std::string is built from them directly.
    g_collections.push_back({id, name, path != nullptr ? path : "", kind, {}});
}
CORVANA_EXPORT void FakePlugin_AddItem(UINT64 collection, const char* path, const char* name,
                                       const char* id, const char* modified, const char* size)
{
    // The collection must have been added before. Items keep the order of these calls, which is
    // the index GetMediaPropertyByIndex uses.
    Find(collection)->items.push_back({path, name, id, modified, size});
}
// A code the function answers instead of its own, or 0x7FFFFFFF to throw.
CORVANA_EXPORT void FakePlugin_SetFault(const char* function, INT32 answer)
{
    g_faults[function] = answer;
}
CORVANA_EXPORT const char* FakePlugin_Log()
{
    // The pointer goes into the live log, so it should be read or copied before the next plug-in
    // call or reset.
    return g_log.c_str();
}
CORVANA_EXPORT int FakePlugin_Instances()
{
    return g_instances;
}

// The plug-in's side.
CORVANA_EXPORT UINT64 NExternalPlaylist_Create(INT32, INT32, INT32, const WCHAR* text)
{
    // Any fault code becomes handle 0, and the instance is not counted.
    if (Enter("Create", U8(text)) != 0)
    {
        return 0;
    }
    ++g_instances;
    return 0xC0FFEE;
}

CORVANA_EXPORT INT32 NExternalPlaylist_Destroy(UINT64 instance)
{
    // A fault code is ignored here, but a throwing fault leaves before the count goes down.
    Enter("Destroy", Hex(instance));
    --g_instances;
    return 0;
}

#ifndef FAKE_PLUGIN_BARE
CORVANA_EXPORT INT32 NExternalPlaylist_SetParam(UINT64, INT32 id, const void* value)
{
    std::string shown;
    // The value's type depends on the id. For 3 it is a pointer whose address differs from run to
    // run, so the log shows just whether one was given.
    if (id == 3)
    {
        shown = value != nullptr ? "view" : "null";
    }
    else if (id == 4 || id == 11 || id == 12)
    {
        // 4 points to a DWORD, 11 and 12 to a single BYTE, and reading the wrong width would log
        // neighbouring bytes. A BYTE of 1 for 11 is logged as "SetParam(11,1)".
        shown = std::to_string(id == 4 ? *static_cast<const DWORD*>(value)
                                       : *static_cast<const BYTE*>(value));
    }
    else
    {
        shown = U8(static_cast<const WCHAR*>(value));
    }
    return Enter("SetParam", std::to_string(id) + "," + shown);
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetCollectionCount(UINT64)
{
    const INT32 fault = Enter("GetCollectionCount", "");
    // The result is the count itself and has no room for an error code, so any fault shows as no
    // collections.
    return fault != 0 ? 0 : static_cast<INT32>(g_collections.size());
}

CORVANA_EXPORT UINT64 NExternalPlaylist_GetCollectionIDByIndex(UINT64, INT32 index)
{
    // Enter stands first in the condition so that an index out of range is logged before it is
    // answered with 0.
    if (Enter("GetCollectionIDByIndex", std::to_string(index)) != 0 || index < 0 ||
        static_cast<std::size_t>(index) >= g_collections.size())
    {
        return 0;
    }
    return g_collections[index].id;
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetCollectionProperty(UINT64, UINT64 id, INT32 property,
                                                             WCHAR* out)
{
    if (const INT32 fault =
            Enter("GetCollectionProperty", Hex(id) + "," + std::to_string(property)))
    {
        return fault;
    }
    const Collection* collection = Find(id);
    if (collection == nullptr)
    {
        return kFail;
    }
    switch (property)
    {
    case 0:
        Put(out, collection->name);
        return 0;
    case 1:
        if (collection->path.empty())
        {
            return kFail;
        }
        Put(out, collection->path);
        return 0;
    case 2:
        // The buffer is written even when the kind is empty: the caller then gets an empty string
        // along with the failure.
        Put(out, collection->kind);
        return collection->kind.empty() ? kFail : 0;
    default:
        // Even properties allow, odd ones do not.
        Put(out, property % 2 == 0 ? "1" : "0");
        return 0;
    }
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaCount(UINT64, UINT64 id)
{
    const INT32 fault = Enter("GetMediaCount", Hex(id));
    // Looked up after the call is logged. An unknown collection counts as one without items.
    const Collection* collection = Find(id);
    return fault != 0 || collection == nullptr ? 0 : static_cast<INT32>(collection->items.size());
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaPropertyByIndex(UINT64, UINT64 id, INT32 index,
                                                               INT32 property, WCHAR* out)
{
    if (const INT32 fault = Enter("GetMediaPropertyByIndex", Hex(id) + "," + std::to_string(index) +
                                                                 "," + std::to_string(property)))
    {
        return fault;
    }
    const Collection* collection = Find(id);
    if (collection == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= collection->items.size())
    {
        return kFail;
    }
    const Item& item = collection->items[index];
    // The position in the table is the property number: 0 name, 1 path, 4 modified, 5 size, 7 id.
    // The null entries at 2 and 3 fail below, and 6 is answered before the table is used.
    const std::string* values[] = {&item.name,     &item.path, nullptr, nullptr,
                                   &item.modified, &item.size, nullptr, &item.id};
    if (property == 6)
    {
        Put(out, "0");
        return 0;
    }
    // The range is tested first, since the later conditions index the table with the property.
    if (property < 0 || property > 7 || values[property] == nullptr || values[property]->empty())
    {
        return kFail;
    }
    Put(out, *values[property]);
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_CreateCollection(UINT64, const WCHAR* name, UINT64* id)
{
    if (const INT32 fault = Enter("CreateCollection", U8(name)))
    {
        return fault;
    }
    *id = ++g_nextID;
    // The new collection goes to the end of the index order. Its path and kind are empty, so
    // properties 1 and 2 fail for it.
    g_collections.push_back({*id, U8(name), "", "", {}});
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_RenameCollection(UINT64, UINT64 id, const WCHAR* name)
{
    if (const INT32 fault = Enter("RenameCollection", Hex(id) + "," + U8(name)))
    {
        return fault;
    }
    Collection* collection = Find(id);
    if (collection == nullptr)
    {
        return kFail;
    }
    collection->name = U8(name);
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_RemoveCollection(UINT64, UINT64 id)
{
    // Any fault code is answered as kFail, and so is an unknown id. On success the collection
    // stays in g_collections, so the removal shows in the log and not in the count.
    return Enter("RemoveCollection", Hex(id)) != 0 || Find(id) == nullptr ? kFail : 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_InsertItem(UINT64, UINT64 id, const WCHAR* path,
                                                  UINT64* item)
{
    // The collection's id is logged but not looked up, and its items stay as the test set them up:
    // the caller gets a new id while GetMediaCount answers as before.
    if (const INT32 fault = Enter("InsertItem", Hex(id) + "," + U8(path)))
    {
        return fault;
    }
    *item = ++g_nextID;
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_RenameItem(UINT64, UINT64 id, UINT64 item, const WCHAR* name,
                                                  WCHAR* newPath)
{
    if (const INT32 fault = Enter("RenameItem", Hex(id) + "," + Hex(item) + "," + U8(name)))
    {
        return fault;
    }
    // Renaming to "b.mp3" answers "/renamed/b.mp3", a path the test can recognise. The stored item
    // keeps its old name and path.
    Put(newPath, "/renamed/" + U8(name));
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_RemoveItem(UINT64, UINT64 id, UINT64 item)
{
    // Nothing is changed or checked: the answer is the fault's code, or 0 when none is set.
    return Enter("RemoveItem", Hex(id) + "," + Hex(item));
}

CORVANA_EXPORT INT32 NExternalPlaylist_UpdateItem(UINT64, const WCHAR* oldPath,
                                                  const WCHAR* newPath)
{
    return Enter("UpdateItem", U8(oldPath) + "," + U8(newPath));
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetMediaMetadata(UINT64, UINT64 item, const void* key,
                                                        void* out)
{
    if (const INT32 fault = Enter("GetMediaMetadata", Hex(item)))
    {
        return fault;
    }
    // The key is read as UTF-16 text and the item's id shown in hex, so key "Title" for item 0x101
    // gives "Title of 101".
    Put(static_cast<WCHAR*>(out), U8(static_cast<const WCHAR*>(key)) + " of " + Hex(item));
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetInfo(UINT64, const WCHAR* key, WCHAR* out)
{
    if (const INT32 fault = Enter("GetInfo", U8(key)))
    {
        return fault;
    }
    Put(out, "info " + U8(key));
    return 0;
}

CORVANA_EXPORT INT32 NExternalPlaylist_SaveUpdateAsFile(UINT64, const WCHAR* path)
{
    return Enter("SaveUpdateAsFile", U8(path));
}

CORVANA_EXPORT INT32 NExternalPlaylist_GetGeneralInfos(INT32 count, WCHAR (*keys)[MAX_PATH],
                                                       WCHAR (*values)[MAX_PATH], INT32* results)
{
    // The log gets the count and not the keys. A fault refuses the whole batch before any value is
    // written.
    if (const INT32 fault = Enter("GetGeneralInfos", std::to_string(count)))
    {
        return fault;
    }
    for (INT32 i = 0; i < count; ++i)
    {
        Put(values[i], "general " + U8(keys[i]));
        // The results array is optional. When given, each key's own result is 0, as no single key
        // can fail here.
        if (results != nullptr)
        {
            results[i] = 0;
        }
    }
    return 0;
}
#endif
