#pragma once

// PTP as MTP carries it over USB (ISO 15740 with the MTP extension): a
// transaction is a command container, a data container in one direction or
// none, and a response container. A container is little-endian: its length
// (32 bits, the whole container), type (16), operation or response code
// (16), transaction id (32), then up to five 32-bit parameters or the data.
// Datasets are little-endian as well; a string is a count of UTF-16 units
// (its terminator included, 0 for the empty string) and the units.

#include "platform/wpd/values.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::wpd::ptp
{
inline constexpr std::uint16_t kCommandBlock = 1;
inline constexpr std::uint16_t kDataBlock = 2;
inline constexpr std::uint16_t kResponseBlock = 3;
inline constexpr std::uint16_t kEventBlock = 4;
inline constexpr std::size_t kHeaderSize = 12;

// Operations.
inline constexpr std::uint16_t kGetDeviceInfo = 0x1001;
inline constexpr std::uint16_t kOpenSession = 0x1002;
inline constexpr std::uint16_t kCloseSession = 0x1003;
inline constexpr std::uint16_t kGetStorageIds = 0x1004;
inline constexpr std::uint16_t kGetStorageInfo = 0x1005;
inline constexpr std::uint16_t kGetObjectHandles = 0x1007;
inline constexpr std::uint16_t kGetObjectInfo = 0x1008;
inline constexpr std::uint16_t kGetObject = 0x1009;
inline constexpr std::uint16_t kDeleteObject = 0x100B;
inline constexpr std::uint16_t kSendObjectInfo = 0x100C;
inline constexpr std::uint16_t kSendObject = 0x100D;
inline constexpr std::uint16_t kGetDevicePropDesc = 0x1014;
inline constexpr std::uint16_t kGetDevicePropValue = 0x1015;
inline constexpr std::uint16_t kGetPartialObject = 0x101B;
inline constexpr std::uint16_t kGetObjectPropsSupported = 0x9801;
inline constexpr std::uint16_t kGetObjectPropDesc = 0x9802;
inline constexpr std::uint16_t kGetObjectPropValue = 0x9803;
inline constexpr std::uint16_t kSetObjectPropValue = 0x9804;
inline constexpr std::uint16_t kGetObjectPropList = 0x9805;
inline constexpr std::uint16_t kGetObjectReferences = 0x9810;
inline constexpr std::uint16_t kSetObjectReferences = 0x9811;

// Responses.
inline constexpr std::uint16_t kOk = 0x2001;
inline constexpr std::uint16_t kGeneralError = 0x2002;
inline constexpr std::uint16_t kSessionNotOpen = 0x2003;
inline constexpr std::uint16_t kOperationNotSupported = 0x2005;
inline constexpr std::uint16_t kParameterNotSupported = 0x2006;
inline constexpr std::uint16_t kInvalidStorageId = 0x2008;
inline constexpr std::uint16_t kInvalidObjectHandle = 0x2009;
inline constexpr std::uint16_t kDevicePropNotSupported = 0x200A;
inline constexpr std::uint16_t kStoreFull = 0x200C;
inline constexpr std::uint16_t kAccessDenied = 0x200F;
inline constexpr std::uint16_t kDeviceBusy = 0x2019;
inline constexpr std::uint16_t kInvalidParentObject = 0x201A;
inline constexpr std::uint16_t kSessionAlreadyOpen = 0x201E;
inline constexpr std::uint16_t kInvalidObjectPropCode = 0xA801;
inline constexpr std::uint16_t kInvalidObjectPropFormat = 0xA802;
inline constexpr std::uint16_t kSpecificationByDepthUnsupported = 0xA808;

// Object properties.
inline constexpr std::uint16_t kPropStorageId = 0xDC01;
inline constexpr std::uint16_t kPropObjectFormat = 0xDC02;
inline constexpr std::uint16_t kPropObjectSize = 0xDC04;
inline constexpr std::uint16_t kPropObjectFileName = 0xDC07;
inline constexpr std::uint16_t kPropDateModified = 0xDC09;
inline constexpr std::uint16_t kPropParentObject = 0xDC0B;
inline constexpr std::uint16_t kPropPersistentUniqueId = 0xDC41;
inline constexpr std::uint16_t kPropName = 0xDC44;

// Data types of properties; an array type is 0x4000 with its element's.
inline constexpr std::uint16_t kTypeUint8 = 0x0002;
inline constexpr std::uint16_t kTypeUint16 = 0x0004;
inline constexpr std::uint16_t kTypeUint32 = 0x0006;
inline constexpr std::uint16_t kTypeUint64 = 0x0008;
inline constexpr std::uint16_t kTypeUint128 = 0x000A;
inline constexpr std::uint16_t kTypeArray = 0x4000;
inline constexpr std::uint16_t kTypeString = 0xFFFF;

// A 128-bit value as it travels: its 16 bytes, least significant first.
using Uint128 = std::array<std::uint8_t, 16>;

struct Header
{
    std::uint32_t length = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::uint32_t transaction = 0;
};

// The header at the start of `bytes`; none when fewer than 12 bytes are
// there or the length is below a header's.
std::optional<Header> ReadHeader(const std::uint8_t* bytes, std::size_t size);

// A command or response container.
Bytes Block(std::uint16_t type, std::uint16_t code, std::uint32_t transaction,
            const std::vector<std::uint32_t>& parameters);
// A data container holding `data`.
Bytes DataBlock(std::uint16_t code, std::uint32_t transaction, const Bytes& data);
// The parameters after the header of a command or response container (at
// most five; a partial one is dropped).
std::vector<std::uint32_t> ParametersOf(const Bytes& block);

// Builds a dataset.
class Writer
{
public:
    Writer& U8(std::uint8_t value) { return Number(value, 1); }
    Writer& U16(std::uint16_t value) { return Number(value, 2); }
    Writer& U32(std::uint32_t value) { return Number(value, 4); }
    Writer& U64(std::uint64_t value) { return Number(value, 8); }
    Writer& U128(const Uint128& value);
    Writer& String(const std::u16string& text);
    Writer& U16Array(const std::vector<std::uint16_t>& values) { return Array(values, 2); }
    Writer& U32Array(const std::vector<std::uint32_t>& values) { return Array(values, 4); }
    Writer& Raw(const Bytes& bytes);
    Bytes Take() { return std::move(m_bytes); }

private:
    Writer& Number(std::uint64_t value, int size);
    // A count, then the elements of `size` bytes each.
    template <class T>
    Writer& Array(const std::vector<T>& values, int size)
    {
        Number(values.size(), 4);
        for (T value : values)
        {
            Number(value, size);
        }
        return *this;
    }

    Bytes m_bytes;
};

// Reads a dataset; a read past its end gives zeros (an empty text) and
// marks the reader failed, so a caller checks Ok() once at the end.
class Reader
{
public:
    explicit Reader(const Bytes& bytes, std::size_t offset = 0) : m_bytes(bytes), m_at(offset) {}
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    Uint128 U128();
    std::u16string String();
    std::vector<std::uint16_t> U16Array();
    std::vector<std::uint32_t> U32Array();
    // Steps over one value of the data type; an unknown type fails.
    void Skip(std::uint16_t type);
    bool Ok() const { return m_ok; }
    std::size_t Left() const { return m_ok ? m_bytes.size() - m_at : 0; }

private:
    bool Take(std::size_t count, const std::uint8_t*& at);
    // A counted array's elements of `size` bytes each.
    std::vector<std::uint64_t> Elements(std::size_t size);

    const Bytes& m_bytes;
    std::size_t m_at;
    bool m_ok = true;
};

// One element of an object property list (GetObjectPropList): the object,
// the property and its value as the dataset holds it.
struct PropertyElement
{
    std::uint32_t handle = 0;
    std::uint16_t property = 0;
    std::uint16_t type = 0;
    Bytes value;
};
// The elements of a property list dataset; none when it is malformed.
std::optional<std::vector<PropertyElement>> ReadPropertyList(const Bytes& data);
Bytes WritePropertyList(const std::vector<PropertyElement>& elements);
} // namespace platform::wpd::ptp
