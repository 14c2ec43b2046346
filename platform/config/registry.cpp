/*
 * Offers registry functions over a tree of keys that ReadRegistry and WriteRegistry supply for
 * each hive. A handle holds no pointer into that tree, just a hive, a path and the access granted
 * when it was opened. Each operation copies this record with Describe, checks the rights it needs,
 * and walks the path from the hive's root inside a callback, so a key deleted meanwhile is
 * noticed. Text is stored as UTF-16LE and converted for narrow callers on the way in and out.
 * Handles from opening or creating a key live in one shared, locked set until RegCloseKey frees
 * them.
 */
#include "platform/config/registry.h"

#include "platform/base/text.h"
#include "platform/config/registry_store.h"
#include "platform/config/widen.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The record behind a handle. Describe also builds temporary ones for the predefined handles,
// which have no entry in the open set.
struct HKEY__
{
    platform::config::RegistryHive hive;
    std::vector<std::u16string> path;
    REGSAM access;
};

namespace platform::config
{
namespace
{
using Path = std::vector<std::u16string>;

constexpr std::size_t kMaximumKeyName = 255;

// The lock guards the set and the lifetime of the records in it: a record may be read through its
// handle only while the lock is held and the handle is in the set.
struct OpenKeys
{
    std::mutex lock;
    std::set<HKEY> keys;
};

OpenKeys& Open()
{
    // Created on first use and not destroyed, so handles can still be used and closed while static
    // objects are torn down at exit.
    static auto* open = new OpenKeys;
    return *open;
}

// A handle's hive, path and access; nullopt for a handle that is not open.
std::optional<HKEY__> Describe(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
    {
        return HKEY__{RegistryHive::LocalMachine, {}, KEY_ALL_ACCESS};
    }
    if (key == HKEY_CURRENT_USER)
    {
        return HKEY__{RegistryHive::CurrentUser, {}, KEY_ALL_ACCESS};
    }
    if (key == HKEY_USERS)
    {
        return HKEY__{RegistryHive::Users, {}, KEY_ALL_ACCESS};
    }
    if (key == HKEY_CLASSES_ROOT)
    {
        // This root is a view into another hive: its path starts with two components, which may
        // not exist yet. CreateKey adds them when needed, and MissingKey reports their absence as
        // a missing key.
        return HKEY__{RegistryHive::LocalMachine, {u"SOFTWARE", u"Classes"}, KEY_ALL_ACCESS};
    }
    // The set is searched before the pointer is followed, so a closed or made-up handle is not
    // dereferenced. The record is returned as a copy, because another thread may close the handle
    // once the lock is released.
    std::lock_guard lock(Open().lock);
    if (Open().keys.count(key) == 0)
    {
        return std::nullopt;
    }
    return *key;
}

bool IsPredefined(HKEY key)
{
    return key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER || key == HKEY_USERS ||
           key == HKEY_CLASSES_ROOT;
}

// Appends the components of a relative key path.
LONG AppendPath(Path& path, std::u16string_view subKey)
{
    if (subKey.empty())
    {
        return ERROR_SUCCESS;
    }
    if (subKey.front() == u'\\')
    {
        return ERROR_BAD_PATHNAME;
    }
    // One trailing backslash is tolerated: "A\B\" gives A and B. With two, one remains and leaves
    // an empty last component, which is refused.
    if (subKey.back() == u'\\')
    {
        subKey.remove_suffix(1);
    }
    // Takes one component per turn; the last is the one with no backslash after it. On an error
    // the components before it are already in path, so callers must drop the path, as they all do
    // here.
    for (std::size_t split = 0; split != std::u16string_view::npos;)
    {
        split = subKey.find(u'\\');
        std::u16string_view part = subKey.substr(0, split);
        if (part.empty())
        {
            return ERROR_BAD_PATHNAME;
        }
        if (part.size() > kMaximumKeyName)
        {
            return ERROR_INVALID_PARAMETER;
        }
        path.emplace_back(part);
        subKey.remove_prefix(split == std::u16string_view::npos ? subKey.size() : split + 1);
    }
    return ERROR_SUCCESS;
}

// Serves const and mutable trees alike. An empty path gives the root itself; the first component
// not found ends the walk with null.
template <typename Key>
Key* Walk(Key& root, const Path& path)
{
    Key* key = &root;
    for (const std::u16string& part : path)
    {
        if (!(key = key->Find(part)))
        {
            return nullptr;
        }
    }
    return key;
}

using detail::Widen;

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Text data between UTF-16LE (stored) and UTF-8 (narrow callers). Byte by
// byte: an empty value has no storage to copy from or to.
std::vector<BYTE> ToNarrow(const std::vector<BYTE>& data)
{
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        // Built from low and high byte rather than by a cast, so neither the host's byte order nor
        // the buffer's alignment matters.
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }
    std::string text = base::Utf16ToUtf8(units);
    return std::vector<BYTE>(text.begin(), text.end());
}

std::vector<BYTE> ToWide(const BYTE* data, DWORD size)
{
    // The empty case is split off because data may be null then.
    std::u16string units =
        size == 0 ? std::u16string()
                  : base::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<BYTE> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units)
    {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// Copies value data out as RegQueryValueEx does.
LONG Deliver(const RegistryValue& value, bool narrow, DWORD* type, BYTE* data, DWORD* size)
{
    // Without a size there is no telling how much the buffer holds.
    if (data && !size)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Converted before the size is reported, so a narrow caller is told UTF-8 bytes: "ab" with its
    // terminator is stored in 6 bytes and reported as 3. Other types pass through as stored.
    const std::vector<BYTE> bytes =
        narrow && IsText(value.type) ? ToNarrow(value.data) : value.data;
    if (type)
    {
        *type = value.type;
    }
    if (!size)
    {
        return ERROR_SUCCESS;
    }
    // The caller's room is saved before *size is overwritten with the size needed. That value is
    // set even when the buffer is null or too small, so the caller can allocate and ask again.
    const DWORD room = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data)
    {
        return ERROR_SUCCESS;
    }
    if (room < bytes.size())
    {
        return ERROR_MORE_DATA;
    }
    std::copy(bytes.begin(), bytes.end(), data);
    return ERROR_SUCCESS;
}

LONG CopyName(const std::u16string& name, char16_t* buffer, DWORD* length)
{
    if (!buffer || !length)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // On entry *length counts units including the terminator, on success it is set without it. The
    // name "abc" needs 4 and comes back as 3. When the buffer is too small, *length stays as it
    // was and does not tell the size needed.
    if (*length <= name.size())
    {
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
    buffer[name.size()] = u'\0';
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// A predefined handle cannot be deleted, so a path missing beneath it is just not found. For an
// opened handle the key existed when it was opened and must have gone since.
LONG MissingKey(HKEY key)
{
    return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// Runs a read on the key the handle names.
// The handle's key when it is open with the access needed.
LONG Authorize(HKEY handle, REGSAM needed, std::optional<HKEY__>& key)
{
    key = Describe(handle);
    if (!key)
    {
        return ERROR_INVALID_HANDLE;
    }
    // Every needed bit must be present, not just one of them. A need of 0 passes for any open
    // handle, which DeleteSubKey relies on.
    return (key->access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

template <typename Read>
LONG ReadKey(HKEY handle, REGSAM needed, Read read)
{
    std::optional<HKEY__> key;
    if (LONG error = Authorize(handle, needed, key))
    {
        return error;
    }
    return ReadRegistry(key->hive,
                        [&](const CRegistryKey& root)
                        {
                            // The path is walked anew on each call, so no pointer into the tree
                            // outlives the callback.
                            const CRegistryKey* found = Walk(root, key->path);
                            return found ? read(*found) : MissingKey(handle);
                        });
}

// The counterpart of ReadKey for changes. The callback reports through its second argument whether
// it altered the tree; when the key is gone it does not run and the flag is left alone.
template <typename Change>
LONG ChangeKey(HKEY handle, REGSAM needed, Change change)
{
    std::optional<HKEY__> key;
    if (LONG error = Authorize(handle, needed, key))
    {
        return error;
    }
    return WriteRegistry(key->hive,
                         [&](CRegistryKey& root, bool& changed)
                         {
                             CRegistryKey* found = Walk(root, key->path);
                             return found ? change(*found, changed) : MissingKey(handle);
                         });
}

// The record is on the heap and belongs to the open set until RegCloseKey deletes it, so each
// successful open or create needs one close.
HKEY NewHandle(HKEY__ key)
{
    HKEY handle = new HKEY__(std::move(key));
    std::lock_guard lock(Open().lock);
    Open().keys.insert(handle);
    return handle;
}

template <typename Ch>
LONG OpenKey(HKEY parent, const Ch* subKey, REGSAM access, PHKEY result)
{
    if (!result)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Describe rather than Authorize: opening a subkey asks for no right on the parent handle. The
    // new handle gets the access requested here, not the parent's.
    auto key = Describe(parent);
    if (!key)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (LONG error = AppendPath(key->path, Widen(subKey)))
    {
        return error;
    }
    // The two WOW64 flags choose a registry view and are not rights, so they are dropped; both
    // lead to the same tree here.
    key->access = access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    LONG error =
        ReadRegistry(key->hive, [&](const CRegistryKey& root)
                     { return Walk(root, key->path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
    if (error == ERROR_SUCCESS)
    {
        *result = NewHandle(std::move(*key));
    }
    return error;
}

template <typename Ch>
LONG CreateKey(HKEY parent, const Ch* subKey, REGSAM access, PHKEY result, DWORD* disposition)
{
    if (!result)
    {
        return ERROR_INVALID_PARAMETER;
    }
    std::optional<HKEY__> key;
    if (LONG error = Authorize(parent, KEY_CREATE_SUB_KEY, key))
    {
        return error;
    }
    // Marks where the parent's own path ends and the requested components begin, which decides
    // below what may be created.
    const std::size_t parentDepth = key->path.size();
    if (LONG error = AppendPath(key->path, Widen(subKey)))
    {
        return error;
    }
    key->access = access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    bool created = false;
    LONG error = WriteRegistry(key->hive,
                               [&](CRegistryKey& root, bool& changed)
                               {
                                   CRegistryKey* at = &root;
                                   // Walks the full path and adds what is missing. If the parent's
                                   // path has 2 components and the subkey is "A\B", indexes 2 and
                                   // 3 may be added, but a gap at 0 or 1 means that an opened
                                   // parent was deleted, and it is not brought back. That test
                                   // comes before the first addition, so a refused call leaves the
                                   // tree unchanged. A predefined parent is exempt, so its own
                                   // leading components are created too.
                                   for (std::size_t i = 0; i < key->path.size(); ++i)
                                   {
                                       CRegistryKey* next = at->Find(key->path[i]);
                                       if (!next && i < parentDepth && !IsPredefined(parent))
                                       {
                                           return static_cast<LONG>(ERROR_KEY_DELETED);
                                       }
                                       if (!next)
                                       {
                                           next = &at->Add(key->path[i]);
                                           created = changed = true;
                                       }
                                       at = next;
                                   }
                                   return static_cast<LONG>(ERROR_SUCCESS);
                               });
    if (error != ERROR_SUCCESS)
    {
        return error;
    }
    // Reports a new key if any component was added, not just the last.
    if (disposition)
    {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = NewHandle(std::move(*key));
    return ERROR_SUCCESS;
}

LONG QueryValue(HKEY key, const std::u16string& name, bool narrow, DWORD* type, BYTE* data,
                DWORD* size)
{
    return ReadKey(key, KEY_QUERY_VALUE,
                   [&](const CRegistryKey& found)
                   {
                       const RegistryValue* value = found.Value(name);
                       return value ? Deliver(*value, narrow, type, data, size)
                                    : ERROR_FILE_NOT_FOUND;
                   });
}

LONG SetValue(HKEY key, const std::u16string& name, RegistryValue value)
{
    // Counted in UTF-16 units, after a narrow name has been widened.
    if (name.size() > 16383)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return ChangeKey(key, KEY_SET_VALUE,
                     [&](CRegistryKey& found, bool& changed)
                     {
                         const RegistryValue* existing = found.Value(name);
                         // Compared before value is moved from, and before SetValue may replace
                         // what existing points to. Writing an equal value again is reported as no
                         // change.
                         changed = !existing || !(*existing == value);
                         found.SetValue(name, std::move(value));
                         return static_cast<LONG>(ERROR_SUCCESS);
                     });
}

// Deletes the subkey of the handle's key; a tree delete takes everything
// below it, a plain one refuses a key that has subkeys.
LONG DeleteSubKey(HKEY key, const char16_t* subKey, bool tree)
{
    Path relative;
    if (LONG error = AppendPath(relative, Widen(subKey)))
    {
        return error;
    }
    // An empty path means the handle's own key. A tree delete empties it of subkeys and values but
    // leaves the key in place, so the handle stays usable; a plain delete is refused.
    if (relative.empty())
    {
        if (!tree)
        {
            return ERROR_INVALID_PARAMETER;
        }
        return ChangeKey(key, 0,
                         [&](CRegistryKey& found, bool& changed)
                         {
                             changed = !found.subkeys.empty() || !found.Values().empty();
                             found.subkeys.clear();
                             found.ClearValues();
                             return static_cast<LONG>(ERROR_SUCCESS);
                         });
    }
    // Removal goes through the parent, so the last component is split off: "A\B" walks to A and
    // removes B. For a single component the walk is empty and the parent is the handle's key.
    const std::u16string leaf = relative.back();
    relative.pop_back();
    return ChangeKey(key, 0,
                     [&](CRegistryKey& found, bool& changed)
                     {
                         CRegistryKey* parent = Walk(found, relative);
                         CRegistryKey* target = parent ? parent->Find(leaf) : nullptr;
                         if (!target)
                         {
                             return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
                         }
                         // Checked before the removal, so a refused delete has altered nothing.
                         // Values alone do not prevent a plain delete.
                         if (!tree && !target->subkeys.empty())
                         {
                             return static_cast<LONG>(ERROR_ACCESS_DENIED);
                         }
                         parent->Remove(leaf);
                         changed = true;
                         return static_cast<LONG>(ERROR_SUCCESS);
                     });
}
} // namespace

LONG RegOpenKeyEx(HKEY key, const char16_t* subKey, DWORD, REGSAM access, PHKEY result)
{
    return OpenKey(key, subKey, access, result);
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, PHKEY result)
{
    return OpenKey(key, subKey, access, result);
}

LONG RegCreateKeyEx(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, REGSAM access, void*,
                    PHKEY result, DWORD* disposition)
{
    return CreateKey(key, subKey, access, result, disposition);
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*,
                    PHKEY result, DWORD* disposition)
{
    return CreateKey(key, subKey, access, result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    // Predefined handles are not in the set, so without this test closing one would be reported as
    // an invalid handle.
    if (IsPredefined(key))
    {
        return ERROR_SUCCESS;
    }
    std::lock_guard lock(Open().lock);
    // Erasing and deleting under one lock keeps Describe from copying a record that is being
    // freed. A second close finds nothing to erase and returns ERROR_INVALID_HANDLE instead of
    // freeing twice.
    if (Open().keys.erase(key) == 0)
    {
        return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char16_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return QueryValue(key, Widen(name), false, type, data, size);
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    return QueryValue(key, Widen(name), true, type, data, size);
}

LONG RegSetValueEx(HKEY key, const char16_t* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    // Null data is accepted with size 0 and stores an empty value, since the range from data to
    // data + 0 is then empty.
    if (!data && size)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return SetValue(key, Widen(name), RegistryValue{type, std::vector<BYTE>(data, data + size)});
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Text is stored in the wide form so that both kinds of caller read the same value. A
    // terminator counted in size is handed to the conversion with the rest; other types are kept
    // byte for byte.
    std::vector<BYTE> bytes =
        IsText(type) ? ToWide(data, size) : std::vector<BYTE>(data, data + size);
    return SetValue(key, Widen(name), RegistryValue{type, std::move(bytes)});
}

LONG RegDeleteValue(HKEY key, const char16_t* name)
{
    const std::u16string valueName = Widen(name);
    return ChangeKey(key, KEY_SET_VALUE,
                     [&](CRegistryKey& found, bool& changed)
                     {
                         // One result serves twice: it marks the tree as changed and tells a
                         // removed value from an absent one.
                         changed = found.RemoveValue(valueName);
                         return changed ? static_cast<LONG>(ERROR_SUCCESS)
                                        : static_cast<LONG>(ERROR_FILE_NOT_FOUND);
                     });
}

LONG RegDeleteKey(HKEY key, const char16_t* subKey)
{
    return DeleteSubKey(key, subKey, false);
}

LONG RegDeleteTree(HKEY key, const char16_t* subKey)
{
    return DeleteSubKey(key, subKey, true);
}

// Lists one subkey per call by its position in the tree as it is now. Deleting subkey 0 moves the
// old 1 to 0, so a loop that deletes should keep asking for index 0 or go from the end down.
LONG RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*,
                  char16_t* keyClass, DWORD* classLength, FILETIME* lastWriteTime)
{
    return ReadKey(key, KEY_ENUMERATE_SUB_KEYS,
                   [&](const CRegistryKey& found)
                   {
                       if (index >= found.subkeys.size())
                       {
                           return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
                       }
                       auto it = std::next(found.subkeys.begin(), index);
                       if (keyClass && classLength && *classLength > 0)
                       {
                           keyClass[0] = u'\0';
                           *classLength = 0;
                       }
                       if (lastWriteTime)
                       {
                           *lastWriteTime = FILETIME{};
                       }
                       // The name comes from the child and not from the map's key, which
                       // RegQueryInfoKey calls folded. Class and time have been filled in by then,
                       // even if the name does not fit.
                       return CopyName(it->second->name, name, nameLength);
                   });
}

LONG RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD*, DWORD* type,
                  BYTE* data, DWORD* size)
{
    return ReadKey(key, KEY_QUERY_VALUE,
                   [&](const CRegistryKey& found)
                   {
                       if (index >= found.Values().size())
                       {
                           return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
                       }
                       const auto& [valueName, value] = found.Values()[index];
                       // The name is copied first, so if it does not fit, type, data and size are
                       // left alone. If the data does not fit, *nameLength has already shrunk:
                       // after "abc" it is 3, too small for a second try, so the caller must set
                       // it again.
                       if (LONG error = CopyName(valueName, name, nameLength))
                       {
                           return error;
                       }
                       // There is no narrow form of this function, so text is delivered as stored
                       // in UTF-16LE.
                       return Deliver(value, false, type, data, size);
                   });
}

LONG RegQueryInfoKey(HKEY key, char16_t* keyClass, DWORD* classLength, DWORD*, DWORD* subKeys,
                     DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                     DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptor,
                     FILETIME* lastWriteTime)
{
    return ReadKey(
        key, KEY_QUERY_VALUE,
        [&](const CRegistryKey& found)
        {
            // Name lengths are in UTF-16 units without the terminator, so a caller sizing a buffer
            // for RegEnumKeyEx or RegEnumValue adds one. Data lengths are in stored bytes, which
            // for text can differ from what the narrow query reports.
            DWORD longestKey = 0;
            for (const auto& [folded, child] : found.subkeys)
            {
                longestKey = std::max(longestKey, static_cast<DWORD>(child->name.size()));
            }
            DWORD longestName = 0;
            DWORD longestData = 0;
            for (const auto& [valueName, value] : found.Values())
            {
                longestName = std::max(longestName, static_cast<DWORD>(valueName.size()));
                longestData = std::max(longestData, static_cast<DWORD>(value.data.size()));
            }
            // Pairs each optional output with its value so that a single loop does the null test.
            // Key classes and security descriptors are not kept, hence their zeros.
            const std::pair<DWORD*, DWORD> outputs[] = {
                {subKeys, static_cast<DWORD>(found.subkeys.size())},
                {maxSubKeyLength, longestKey},
                {maxClassLength, 0},
                {values, static_cast<DWORD>(found.Values().size())},
                {maxValueNameLength, longestName},
                {maxValueLength, longestData},
                {securityDescriptor, 0},
            };
            for (auto [out, value] : outputs)
            {
                if (out)
                {
                    *out = value;
                }
            }
            if (keyClass && classLength && *classLength > 0)
            {
                keyClass[0] = u'\0';
                *classLength = 0;
            }
            if (lastWriteTime)
            {
                *lastWriteTime = FILETIME{};
            }
            return static_cast<LONG>(ERROR_SUCCESS);
        });
}
} // namespace platform::config
