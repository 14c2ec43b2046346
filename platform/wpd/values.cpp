/*
 * Holds the typed reads of a ValueSet and the conversion between Value and PROPVARIANT. Inside the
 * platform, values are plain C++ objects; ToPropVariant copies one into memory from
 * CoTaskMemAlloc, FromPropVariant copies it back, and PropVariantClear frees the record. The three
 * must agree on the type tags and on which of them own memory, so a new value type needs a case in
 * each.
 */
#include "platform/wpd/values.h"

#include "platform/com/creation.h"

#include <cstring>

namespace platform::wpd
{
namespace
{
// Matches the stored alternative exactly and converts nothing. An absent key and a value of
// another type look the same to the caller, and a property held as an ErrorValue also reads as
// absent through the other types.
template <class T>
std::optional<T> Read(const ValueSet& set, const PROPERTYKEY& key)
{
    const Value* value = set.Find(key);
    if (!value)
    {
        return std::nullopt;
    }
    if (const T* typed = std::get_if<T>(value))
    {
        return *typed;
    }
    return std::nullopt;
}

template <class T>
T* AllocArray(std::size_t count)
{
    // An empty list still asks for one byte, so callers can take null as a failure without
    // treating a count of zero apart. The memory is not initialised.
    return static_cast<T*>(com::CoTaskMemAlloc(count == 0 ? 1 : count * sizeof(T)));
}

// Adds the terminating zero that LPWSTR readers rely on: four characters take five WCHARs. Gives
// null when the allocation fails, and otherwise the caller owns the copy.
LPWSTR CopyText(std::u16string_view text)
{
    auto* copy = AllocArray<WCHAR>(text.size() + 1);
    if (copy)
    {
        std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
        copy[text.size()] = 0;
    }
    return copy;
}

// A null pointer becomes an empty string, since building a string from null is undefined. Text
// ends at its first zero.
std::u16string TextOf(const WCHAR* text)
{
    return text ? std::u16string(text) : std::u16string();
}
} // namespace

const Value* ValueSet::Find(const PROPERTYKEY& key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

std::optional<std::u16string> ValueSet::String(const PROPERTYKEY& key) const
{
    return Read<std::u16string>(*this, key);
}

std::optional<GUID> ValueSet::Guid(const PROPERTYKEY& key) const
{
    return Read<GUID>(*this, key);
}

std::optional<std::uint64_t> ValueSet::UInt64(const PROPERTYKEY& key) const
{
    // A 32-bit value always fits, so the second read widens it without a check.
    if (auto wide = Read<std::uint64_t>(*this, key))
    {
        return wide;
    }
    if (auto narrow = Read<std::uint32_t>(*this, key))
    {
        return *narrow;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ValueSet::UInt32(const PROPERTYKEY& key) const
{
    if (auto narrow = Read<std::uint32_t>(*this, key))
    {
        return narrow;
    }
    // The wide value is narrowed only up to 0xFFFFFFFF; 1 << 33 gives nullopt instead of losing
    // its upper bits. That also means a nullopt does not prove the key absent.
    if (auto wide = Read<std::uint64_t>(*this, key); wide && *wide <= 0xFFFFFFFFu)
    {
        return static_cast<std::uint32_t>(*wide);
    }
    return std::nullopt;
}

std::optional<bool> ValueSet::Bool(const PROPERTYKEY& key) const
{
    return Read<bool>(*this, key);
}

std::optional<double> ValueSet::Date(const PROPERTYKEY& key) const
{
    if (auto date = Read<DateValue>(*this, key))
    {
        return date->date;
    }
    return std::nullopt;
}

std::optional<HRESULT> ValueSet::Error(const PROPERTYKEY& key) const
{
    if (auto error = Read<ErrorValue>(*this, key))
    {
        return error->hr;
    }
    return std::nullopt;
}

std::optional<Strings> ValueSet::StringList(const PROPERTYKEY& key) const
{
    return Read<Strings>(*this, key);
}

std::optional<Bytes> ValueSet::ByteList(const PROPERTYKEY& key) const
{
    return Read<Bytes>(*this, key);
}

std::optional<Numbers> ValueSet::NumberList(const PROPERTYKEY& key) const
{
    return Read<Numbers>(*this, key);
}

void ValueSet::Merge(const ValueSet& other)
{
    for (const auto& [key, value] : other.m_values)
    {
        // Where both sets have the key the other set's value wins, even when it is an ErrorValue;
        // keys found only in this set stay.
        m_values[key] = value;
    }
}

// Zeroes the whole record, which gives PVT_EMPTY, null pointers and counts of zero. Nothing is
// freed, so a record that owns memory must go through PropVariantClear instead.
void PropVariantInit(PROPVARIANT* value)
{
    std::memset(value, 0, sizeof(*value));
}

HRESULT PropVariantClear(PROPVARIANT* value)
{
    if (!value)
    {
        return S_OK;
    }
    switch (value->vt)
    {
    // These types keep their value inside the record and own no memory.
    case PVT_EMPTY:
    case PVT_I4:
    case PVT_R8:
    case PVT_DATE:
    case PVT_ERROR:
    case PVT_BOOL:
    case PVT_UI4:
    case PVT_UI8:
        break;
    case PVT_LPWSTR:
        com::CoTaskMemFree(value->pwszVal);
        break;
    case PVT_CLSID:
        com::CoTaskMemFree(value->puuid);
        break;
    case PVT_VECTOR_UI1:
        com::CoTaskMemFree(value->caub.pElems);
        break;
    case PVT_VECTOR_UI8:
        com::CoTaskMemFree(value->cauh.pElems);
        break;
    case PVT_VECTOR_LPWSTR:
        // The texts go before the array that holds their pointers. Only the first cElems entries
        // are visited, which lets ToPropVariant clear a list it has filled in part.
        for (ULONG i = 0; i < value->calpwstr.cElems; ++i)
        {
            com::CoTaskMemFree(value->calpwstr.pElems[i]);
        }
        com::CoTaskMemFree(value->calpwstr.pElems);
        break;
    default:
        // Returns before the reset, so an unknown type keeps its contents and nothing is freed on
        // a guess.
        return E_INVALIDARG;
    }
    // Removes the freed pointers as well, so clearing the same record twice does no harm.
    PropVariantInit(value);
    return S_OK;
}

// Treats out as uninitialised and frees nothing it may have held. The visitor fills the member
// that belongs to the alternative held and sets vt to match; on failure the record ends as
// PVT_EMPTY and owns nothing.
bool ToPropVariant(const Value& value, PROPVARIANT* out)
{
    PropVariantInit(out);
    // One overload for each alternative of Value. The variant passes its exact type, so a bool
    // reaches the bool overload and not an integer one.
    struct Writer
    {
        PROPVARIANT* out;
        // The record is already PVT_EMPTY, so an empty value needs no work and counts as success.
        bool operator()(std::monostate) const { return true; }
        bool operator()(bool v) const
        {
            out->vt = PVT_BOOL;
            // True is -1 in this format, with all 16 bits set, not 1.
            out->boolVal = v ? -1 : 0;
            return true;
        }
        bool operator()(std::int32_t v) const
        {
            out->vt = PVT_I4;
            out->lVal = v;
            return true;
        }
        bool operator()(std::uint32_t v) const
        {
            out->vt = PVT_UI4;
            out->ulVal = v;
            return true;
        }
        bool operator()(std::uint64_t v) const
        {
            out->vt = PVT_UI8;
            out->uhVal = v;
            return true;
        }
        bool operator()(double v) const
        {
            out->vt = PVT_R8;
            out->dblVal = v;
            return true;
        }
        bool operator()(DateValue v) const
        {
            out->vt = PVT_DATE;
            out->date = v.date;
            return true;
        }
        bool operator()(ErrorValue v) const
        {
            out->vt = PVT_ERROR;
            out->scode = v.hr;
            return true;
        }
        bool operator()(const std::u16string& v) const
        {
            out->pwszVal = CopyText(v);
            // The tag follows the allocation, so a failed copy leaves an empty record and not a
            // text with a null pointer.
            out->vt = out->pwszVal ? PVT_LPWSTR : PVT_EMPTY;
            return out->pwszVal != nullptr;
        }
        bool operator()(const GUID& v) const
        {
            out->puuid = AllocArray<GUID>(1);
            if (!out->puuid)
            {
                return false;
            }
            *out->puuid = v;
            out->vt = PVT_CLSID;
            return true;
        }
        bool operator()(const Strings& v) const
        {
            auto* items = AllocArray<LPWSTR>(v.size());
            if (!items)
            {
                return false;
            }
            // Unlike the other pointer types, the tag is set before the contents are complete,
            // because PropVariantClear needs it to clean up when a later copy fails.
            out->vt = PVT_VECTOR_LPWSTR;
            out->calpwstr.pElems = items;
            for (const std::u16string& text : v)
            {
                LPWSTR copy = CopyText(text);
                if (!copy)
                {
                    PropVariantClear(out);
                    return false;
                }
                // The count rises only once a copy exists. If the third of three texts fails,
                // cElems is 2, and the clear above frees those two and then the array.
                items[out->calpwstr.cElems++] = copy;
            }
            return true;
        }
        bool operator()(const Bytes& v) const
        {
            out->caub.pElems = AllocArray<BYTE>(v.size());
            if (!out->caub.pElems)
            {
                return false;
            }
            std::memcpy(out->caub.pElems, v.data(), v.size());
            // The count is in elements, not bytes; only for this type are the two the same.
            out->caub.cElems = static_cast<ULONG>(v.size());
            out->vt = PVT_VECTOR_UI1;
            return true;
        }
        bool operator()(const Numbers& v) const
        {
            out->cauh.pElems = AllocArray<ULONGLONG>(v.size());
            if (!out->cauh.pElems)
            {
                return false;
            }
            std::memcpy(out->cauh.pElems, v.data(), v.size() * sizeof(ULONGLONG));
            out->cauh.cElems = static_cast<ULONG>(v.size());
            out->vt = PVT_VECTOR_UI8;
            return true;
        }
    };
    return std::visit(Writer{out}, value);
}

// Copies what the record points at and leaves ownership with the caller, who still has to clear
// it. Nullopt means the record could not be read, while an empty record gives a Value that holds
// nothing.
std::optional<Value> FromPropVariant(const PROPVARIANT& value)
{
    switch (value.vt)
    {
    case PVT_EMPTY:
        return Value{};
    case PVT_I4:
        return Value{std::int32_t{value.lVal}};
    case PVT_R8:
        return Value{value.dblVal};
    case PVT_DATE:
        return Value{DateValue{value.date}};
    case PVT_ERROR:
        return Value{ErrorValue{value.scode}};
    case PVT_BOOL:
        // Takes any nonzero number as true, so a record that holds 1 instead of -1 reads as true
        // as well.
        return Value{value.boolVal != 0};
    case PVT_UI4:
        return Value{std::uint32_t{value.ulVal}};
    case PVT_UI8:
        return Value{std::uint64_t{value.uhVal}};
    case PVT_LPWSTR:
        return Value{TextOf(value.pwszVal)};
    case PVT_CLSID:
        // A null GUID pointer has no value to stand for it, so the read fails, whereas null text
        // reads as an empty string.
        return value.puuid ? std::optional<Value>(Value{*value.puuid}) : std::nullopt;
    case PVT_VECTOR_UI1:
        return Value{Bytes(value.caub.pElems, value.caub.pElems + value.caub.cElems)};
    case PVT_VECTOR_UI8:
        return Value{Numbers(value.cauh.pElems, value.cauh.pElems + value.cauh.cElems)};
    case PVT_VECTOR_LPWSTR:
    {
        Strings items;
        for (ULONG i = 0; i < value.calpwstr.cElems; ++i)
        {
            // Goes through TextOf, so a null entry becomes an empty string and the later entries
            // keep their positions.
            items.push_back(TextOf(value.calpwstr.pElems[i]));
        }
        return Value{std::move(items)};
    }
    default:
        return std::nullopt;
    }
}
} // namespace platform::wpd
