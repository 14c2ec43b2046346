/*
 * Gives structs described by a RecordDescriptor a working IRecordInfo: clearing, deep copying and
 * access by field name, all driven by the descriptor's field list. One process-wide table, guarded
 * by a mutex, holds the registered libraries and one information object per descriptor. A lookup
 * by GUID picks a descriptor from the libraries and then fetches its object from the table; nested
 * records fetch theirs the same way, so clearing and copying recurse. Record memory must be zeroed
 * or hold a valid record before it is cleared, copied into or written by field, because those
 * steps first free what it holds.
 */
#include "platform/com/record_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform::com
{
namespace
{
// Frees what one field holds and zeroes it.
void ClearField(const RecordField& field, char* record)
{
    void* p = record + field.offset;
    switch (field.vt)
    {
    case VT_BSTR:
        SysFreeString(*static_cast<BSTR*>(p));
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (auto* unknown = *static_cast<IUnknown**>(p))
        {
            unknown->Release();
        }
        break;
    case VT_VARIANT:
        VariantClear(static_cast<VARIANT*>(p));
        break;
    case VT_RECORD:
        RecordInfoOf(*field.nested)->RecordClear(p);
        // The nested RecordClear has already zeroed its own fields, so the memset below is
        // skipped.
        return;
    default:
        break;
    }
    std::memset(p, 0, VarTypeSize(field.vt));
}

// Makes the field at `to` an independent copy of the field at `from`
// (`to` holds a bitwise copy on entry).
HRESULT CopyField(const RecordField& field, const char* from, char* to)
{
    const void* source = from + field.offset;
    void* target = to + field.offset;
    switch (field.vt)
    {
    case VT_BSTR:
        // A null string is already right in the bitwise copy. Otherwise the pointer in `target`
        // still belongs to the source, so it is overwritten and not freed; a failed allocation
        // leaves null there.
        if (BSTR text = *static_cast<const BSTR*>(source))
        {
            *static_cast<BSTR*>(target) = AllocBstr(BstrView(text));
            if (!*static_cast<BSTR*>(target))
            {
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (auto* unknown = *static_cast<IUnknown* const*>(source))
        {
            // Both records now hold the same pointer, and each will release it when cleared, so
            // the copy needs its own reference.
            unknown->AddRef();
        }
        return S_OK;
    case VT_VARIANT:
        // VariantCopy clears its destination first. Without this reset it would free the contents
        // that the bitwise copy shares with the source.
        VariantInit(static_cast<VARIANT*>(target));
        return VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(source));
    case VT_RECORD:
        // RecordCopy clears its target before copying, so the shared pointers must be wiped here
        // or the source's strings and objects would be freed.
        std::memset(target, 0, field.nested->size);
        return RecordInfoOf(*field.nested)->RecordCopy(const_cast<void*>(source), target);
    default:
        return S_OK;
    }
}

// Works from one descriptor and keeps no changing state, so a single object serves all callers.
// The table owns it, and the fixed reference counts mean that no Release deletes it.
class RecordInfo final : public IRecordInfo
{
public:
    explicit RecordInfo(const RecordDescriptor& descriptor) : m_descriptor(descriptor) {}

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        if (iid != IID_IUnknown && iid != IRecordInfo::iid)
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IRecordInfo*>(this);
        AddRef();
        return S_OK;
    }
    // One object per descriptor, kept for the life of the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RecordInit(void* record) override
    {
        if (!record)
        {
            return E_INVALIDARG;
        }
        std::memset(record, 0, m_descriptor.size);
        return S_OK;
    }
    HRESULT RecordClear(void* record) override
    {
        if (!record)
        {
            return E_INVALIDARG;
        }
        for (const RecordField& field : m_descriptor.fields)
        {
            ClearField(field, static_cast<char*>(record));
        }
        return S_OK;
    }
    HRESULT RecordCopy(void* existing, void* copy) override
    {
        if (!existing || !copy)
        {
            return E_INVALIDARG;
        }
        // Clearing the target first would destroy the source if both were the same record.
        if (existing == copy)
        {
            return S_OK;
        }
        RecordClear(copy);
        std::memcpy(copy, existing, m_descriptor.size);
        HRESULT result = S_OK;
        for (const RecordField& field : m_descriptor.fields)
        {
            HRESULT hr = CopyField(field, static_cast<char*>(existing), static_cast<char*>(copy));
            if (FAILED(hr))
            {
                // Undo the fields not copied so far, then clear what was.
                result = hr;
                for (const RecordField& rest : m_descriptor.fields)
                {
                    // Both references point into the same field array, so comparing addresses
                    // compares positions. With fields A, B and C and a failure at B, B and C are
                    // zeroed because C still holds the source's pointers; RecordClear then frees
                    // only A's copy.
                    if (&rest >= &field)
                    {
                        std::memset(static_cast<char*>(copy) + rest.offset, 0,
                                    rest.vt == VT_RECORD ? rest.nested->size
                                                         : VarTypeSize(rest.vt));
                    }
                }
                RecordClear(copy);
                break;
            }
        }
        return result;
    }
    HRESULT GetGuid(GUID* guid) override
    {
        if (!guid)
        {
            return E_INVALIDARG;
        }
        *guid = m_descriptor.guid;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override
    {
        if (!name)
        {
            return E_INVALIDARG;
        }
        *name = SysAllocString(m_descriptor.name);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetSize(ULONG* size) override
    {
        if (!size)
        {
            return E_INVALIDARG;
        }
        *size = m_descriptor.size;
        return S_OK;
    }
    HRESULT GetTypeInfo(ITypeInfo** typeInfo) override
    {
        if (typeInfo)
        {
            *typeInfo = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT GetField(void* record, LPCOLESTR name, VARIANT* value) override
    {
        const RecordField* field = Find(name);
        if (!record || !value)
        {
            return E_INVALIDARG;
        }
        if (!field)
        {
            return DISP_E_UNKNOWNNAME;
        }
        VARIANT result;
        VariantInit(&result);
        const void* p = static_cast<char*>(record) + field->offset;
        if (field->vt == VT_RECORD)
        {
            IRecordInfo* nested = RecordInfoOf(*field->nested);
            // The copy is allocated for the caller, who owns it through the returned VARIANT.
            HRESULT hr = nested->RecordCreateCopy(const_cast<void*>(p), &result.pvRecord);
            if (FAILED(hr))
            {
                return hr;
            }
            result.pRecInfo = nested;
            result.vt = VT_RECORD;
        }
        else if (field->vt == VT_VARIANT)
        {
            HRESULT hr = VariantCopy(&result, static_cast<const VARIANT*>(p));
            if (FAILED(hr))
            {
                return hr;
            }
        }
        else
        {
            // A borrowed view of the field's bytes, wrapped as a VARIANT so that VariantCopy can
            // duplicate a string or add a reference. It is not cleared, since that would free what
            // the record still holds.
            VARIANT view;
            VariantInit(&view);
            view.vt = field->vt;
            std::memcpy(&view.llVal, p, VarTypeSize(field->vt));
            HRESULT hr = VariantCopy(&result, &view);
            if (FAILED(hr))
            {
                return hr;
            }
        }
        // `value` must be an initialised VARIANT. Its old contents go only once the result is
        // complete, so a failed read leaves it as it was.
        VariantClear(value);
        *value = result;
        return S_OK;
    }
    HRESULT GetFieldNoCopy(void*, LPCOLESTR, VARIANT*, void**) override { return E_NOTIMPL; }
    HRESULT PutField(ULONG, void* record, LPCOLESTR name, VARIANT* value) override
    {
        const RecordField* field = Find(name);
        if (!record || !value)
        {
            return E_INVALIDARG;
        }
        if (!field)
        {
            return DISP_E_UNKNOWNNAME;
        }
        void* p = static_cast<char*>(record) + field->offset;
        if (field->vt == VT_RECORD)
        {
            // Accepts VT_RECORD with or without VT_BYREF. Types match by GUID, so the caller's
            // information object need not be the same one as ours.
            if ((value->vt & ~VT_BYREF) != VT_RECORD || !value->pRecInfo || !value->pvRecord ||
                !RecordInfoOf(*field->nested)->IsMatchingType(value->pRecInfo))
            {
                return DISP_E_TYPEMISMATCH;
            }
            return RecordInfoOf(*field->nested)->RecordCopy(value->pvRecord, p);
        }
        VARIANT converted;
        VariantInit(&converted);
        HRESULT hr = field->vt == VT_VARIANT ? VariantCopy(&converted, value)
                                             : VariantChangeType(&converted, value, 0, field->vt);
        if (FAILED(hr))
        {
            return hr;
        }
        // The old contents are freed only after the conversion has succeeded, so a type mismatch
        // leaves the field unchanged. Copying first also allows `value` to be the very VARIANT
        // stored in this field.
        ClearField(*field, static_cast<char*>(record));
        if (field->vt == VT_VARIANT)
        {
            *static_cast<VARIANT*>(p) = converted;
        }
        else
        {
            // Ownership of a string or interface pointer moves into the record with these bytes,
            // which is why `converted` is not cleared.
            std::memcpy(p, &converted.llVal, VarTypeSize(field->vt));
        }
        return S_OK;
    }
    HRESULT PutFieldNoCopy(ULONG, void*, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetFieldNames(ULONG* count, BSTR* names) override
    {
        if (!count)
        {
            return E_INVALIDARG;
        }
        const auto total = static_cast<ULONG>(m_descriptor.fields.size());
        if (!names)
        {
            *count = total;
            return S_OK;
        }
        // On entry `count` is the room in `names`, on return the number filled: for a record of
        // three fields, room for five gives three and room for two gives two. The caller frees the
        // strings.
        ULONG filled = std::min(*count, total);
        for (ULONG i = 0; i < filled; ++i)
        {
            names[i] = SysAllocString(m_descriptor.fields[i].name);
        }
        *count = filled;
        return S_OK;
    }
    BOOL IsMatchingType(IRecordInfo* other) override
    {
        GUID guid;
        return other && SUCCEEDED(other->GetGuid(&guid)) && guid == m_descriptor.guid;
    }
    void* RecordCreate() override
    {
        // Zero-filled memory is a valid empty record, so it can be cleared or copied into at once.
        // A size of zero still asks for one byte, so that null means only a failed allocation.
        return std::calloc(1, m_descriptor.size ? m_descriptor.size : 1);
    }
    HRESULT RecordCreateCopy(void* source, void** copy) override
    {
        if (!source || !copy)
        {
            return E_INVALIDARG;
        }
        *copy = RecordCreate();
        if (!*copy)
        {
            return E_OUTOFMEMORY;
        }
        HRESULT hr = RecordCopy(source, *copy);
        if (FAILED(hr))
        {
            // RecordCopy has already cleared the partial copy, so only the raw memory is left to
            // free.
            std::free(*copy);
            *copy = nullptr;
        }
        return hr;
    }
    HRESULT RecordDestroy(void* record) override
    {
        if (record)
        {
            RecordClear(record);
            std::free(record);
        }
        return S_OK;
    }

private:
    // Matches the whole name, case included. The null test must come first because a string view
    // cannot be compared with a null pointer.
    const RecordField* Find(LPCOLESTR name) const
    {
        if (!name)
        {
            return nullptr;
        }
        for (const RecordField& field : m_descriptor.fields)
        {
            if (std::u16string_view(field.name) == name)
            {
                return &field;
            }
        }
        return nullptr;
    }

    const RecordDescriptor& m_descriptor;
};

struct RecordTable
{
    std::mutex lock;
    std::vector<RecordLibrary> libraries;
    // Keyed by the descriptor's address, not its GUID. Entries stay when a library is
    // unregistered, so pointers already handed out remain valid.
    std::map<const RecordDescriptor*, std::unique_ptr<RecordInfo>> infos;
};

RecordTable& TheRecordTable()
{
    // Built on the first call, so a library can register itself even from a static initialiser.
    static RecordTable table;
    return table;
}
} // namespace

void RegisterRecordLibrary(const RecordLibrary& library)
{
    RecordTable& table = TheRecordTable();
    std::lock_guard guard(table.lock);
    // Compares the GUID alone, so registering version 2.0 of a library also drops its version 1.0.
    // The table copies the RecordLibrary but not the array its span refers to, which must outlive
    // the registration.
    std::erase_if(table.libraries,
                  [&](const RecordLibrary& l) { return l.libid == library.libid; });
    table.libraries.push_back(library);
}

void UnregisterRecordLibrary(const GUID& libid)
{
    RecordTable& table = TheRecordTable();
    std::lock_guard guard(table.lock);
    std::erase_if(table.libraries, [&](const RecordLibrary& l) { return l.libid == libid; });
}

// Takes the table's lock, which is not recursive, so it must not be called with that lock held.
// The returned pointer stays owned by the table.
IRecordInfo* RecordInfoOf(const RecordDescriptor& descriptor)
{
    RecordTable& table = TheRecordTable();
    std::lock_guard guard(table.lock);
    std::unique_ptr<RecordInfo>& info = table.infos[&descriptor];
    if (!info)
    {
        info = std::make_unique<RecordInfo>(descriptor);
    }
    return info.get();
}

HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG majorVersion, ULONG minorVersion, LCID,
                               REFGUID recordGuid, IRecordInfo** recordInfo)
{
    if (!recordInfo)
    {
        return E_INVALIDARG;
    }
    *recordInfo = nullptr;
    const RecordDescriptor* found = nullptr;
    {
        RecordTable& table = TheRecordTable();
        std::lock_guard guard(table.lock);
        auto library = std::find_if(table.libraries.begin(), table.libraries.end(),
                                    [&](const RecordLibrary& l) {
                                        // The major version must be equal and the minor at least
                                        // the one asked for: a registered 1.3 answers a request
                                        // for 1.2, but not for 1.4 or 2.0.
                                        return l.libid == libid && l.majorVersion == majorVersion &&
                                               l.minorVersion >= minorVersion;
                                    });
        if (library == table.libraries.end())
        {
            return TYPE_E_LIBNOTREGISTERED;
        }
        for (const RecordDescriptor* record : library->records)
        {
            if (record->guid == recordGuid)
            {
                found = record;
            }
        }
    }
    if (!found)
    {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *recordInfo = RecordInfoOf(*found);
    return S_OK;
}
} // namespace platform::com
