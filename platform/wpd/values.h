#pragma once

// Property keys and values of portable devices.
//
// PROPERTYKEY and PROPVARIANT keep the Windows shapes (64-bit layout)
// because callers hand them across library boundaries in records of their
// own. Inside the platform a property set is a ValueSet: an ordered map
// from key to a plain C++ Value, as IPortableDeviceValues holds them. A
// property that a device could not give is an ErrorValue carrying the
// HRESULT, as WPD reports it (VT_ERROR).

#include "platform/base/export.h"
#include "platform/base/guid.h"
#include "platform/base/wintypes.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct PROPERTYKEY
{
    GUID fmtid;
    DWORD pid;

    friend constexpr bool operator==(const PROPERTYKEY&, const PROPERTYKEY&) = default;
    friend constexpr auto operator<=>(const PROPERTYKEY&, const PROPERTYKEY&) = default;
};
static_assert(sizeof(PROPERTYKEY) == 20);

using PROPVARTYPE = USHORT;
// The value types the portable-device layer hands out and accepts.
constexpr PROPVARTYPE PVT_EMPTY = 0;
constexpr PROPVARTYPE PVT_I4 = 3;
constexpr PROPVARTYPE PVT_R8 = 5;
constexpr PROPVARTYPE PVT_DATE = 7;
constexpr PROPVARTYPE PVT_ERROR = 10;
constexpr PROPVARTYPE PVT_BOOL = 11;
constexpr PROPVARTYPE PVT_UI4 = 19;
constexpr PROPVARTYPE PVT_UI8 = 21;
constexpr PROPVARTYPE PVT_LPWSTR = 31;
constexpr PROPVARTYPE PVT_CLSID = 72;
constexpr PROPVARTYPE PVT_VECTOR = 0x1000;
constexpr PROPVARTYPE PVT_VECTOR_UI1 = PVT_VECTOR | 17;
constexpr PROPVARTYPE PVT_VECTOR_LPWSTR = PVT_VECTOR | PVT_LPWSTR;
constexpr PROPVARTYPE PVT_VECTOR_UI8 = PVT_VECTOR | PVT_UI8;

// A PROPVARIANT owns what it points at (memory from CoTaskMemAlloc);
// PropVariantClear frees it and leaves PVT_EMPTY.
struct PROPVARIANT
{
    PROPVARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union
    {
        LONG lVal;
        ULONG ulVal;
        ULONGLONG uhVal;
        double dblVal;
        double date;
        SHORT boolVal; // -1 true, 0 false
        HRESULT scode;
        LPWSTR pwszVal;
        GUID* puuid;
        struct
        {
            ULONG cElems;
            BYTE* pElems;
        } caub;
        struct
        {
            ULONG cElems;
            LPWSTR* pElems;
        } calpwstr;
        struct
        {
            ULONG cElems;
            ULONGLONG* pElems;
        } cauh;
    };
};
static_assert(sizeof(PROPVARIANT) == 24);

CORVANA_PLATFORM_API_BEGIN
namespace platform::wpd
{
struct ErrorValue
{
    HRESULT hr = 0;
    friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
};
// An OLE automation date.
struct DateValue
{
    double date = 0;
    friend bool operator==(const DateValue&, const DateValue&) = default;
};

using Strings = std::vector<std::u16string>;
using Bytes = std::vector<std::uint8_t>;
using Numbers = std::vector<std::uint64_t>;
using Value = std::variant<std::monostate, bool, std::int32_t, std::uint32_t, std::uint64_t, double,
                           DateValue, ErrorValue, std::u16string, GUID, Strings, Bytes, Numbers>;

using KeyList = std::vector<PROPERTYKEY>;

class ValueSet
{
public:
    void Set(const PROPERTYKEY& key, Value value) { m_values[key] = std::move(value); }
    void Erase(const PROPERTYKEY& key) { m_values.erase(key); }
    bool Has(const PROPERTYKEY& key) const { return m_values.count(key) != 0; }
    const Value* Find(const PROPERTYKEY& key) const;
    std::size_t Size() const { return m_values.size(); }
    bool Empty() const { return m_values.empty(); }
    const std::map<PROPERTYKEY, Value>& Items() const { return m_values; }

    // Typed reads: nullopt when absent or of another type. Unsigned reads
    // accept either width when the value fits.
    std::optional<std::u16string> String(const PROPERTYKEY& key) const;
    std::optional<GUID> Guid(const PROPERTYKEY& key) const;
    std::optional<std::uint64_t> UInt64(const PROPERTYKEY& key) const;
    std::optional<std::uint32_t> UInt32(const PROPERTYKEY& key) const;
    std::optional<bool> Bool(const PROPERTYKEY& key) const;
    std::optional<double> Date(const PROPERTYKEY& key) const;
    std::optional<HRESULT> Error(const PROPERTYKEY& key) const;
    std::optional<Strings> StringList(const PROPERTYKEY& key) const;
    std::optional<Bytes> ByteList(const PROPERTYKEY& key) const;
    std::optional<Numbers> NumberList(const PROPERTYKEY& key) const;

    // Copies every value of `other` over this set's.
    void Merge(const ValueSet& other);

    friend bool operator==(const ValueSet&, const ValueSet&) = default;

private:
    std::map<PROPERTYKEY, Value> m_values;
};

void PropVariantInit(PROPVARIANT* value);
// E_INVALIDARG for a type this layer does not know (the value is left as it was).
HRESULT PropVariantClear(PROPVARIANT* value);
// A PROPVARIANT owning a copy of the value; false for a value type that has
// no PROPVARIANT form here (none) or when memory runs out.
bool ToPropVariant(const Value& value, PROPVARIANT* out);
// The value a PROPVARIANT holds; nullopt for a type this layer does not know.
std::optional<Value> FromPropVariant(const PROPVARIANT& value);
} // namespace platform::wpd
CORVANA_PLATFORM_API_END
