/*
 * Builds and reads the byte form of PTP and MTP messages: blocks with their header, and the data
 * sets within them. Numbers travel least significant byte first, and Put and Get are the two
 * places that know it. Writer appends values to a byte vector. Reader walks one with a position
 * and a flag that turns false at the first read past the end; later reads then give zeros or empty
 * values, so a caller can read several fields and test Ok once. The property list functions are
 * built on these two.
 */
#include "platform/wpd/ptp.h"

#include <algorithm>
#include <cstring>

namespace platform::wpd::ptp
{
namespace
{
void Put(Bytes& bytes, std::uint64_t value, int size)
{
    // 0x1234 in 2 bytes is stored as 34 12; bits beyond the given size are dropped.
    for (int i = 0; i < size; ++i)
    {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint64_t Get(const std::uint8_t* at, int size)
{
    std::uint64_t value = 0;
    // Starts at the last byte, the most significant: 34 12 gives 0x12, then 0x1234.
    for (int i = size - 1; i >= 0; --i)
    {
        value = (value << 8) | at[i];
    }
    return value;
}

// The size of one value of a fixed-size type; 0 for the others. The types
// 1 to 10 are the signed and unsigned integers of 8 to 128 bits in turn.
std::size_t FixedSize(std::uint16_t type)
{
    // Signed and unsigned types of one width are neighbours, so halving pairs them: type 6 gives
    // (6 - 1) / 2 = 2 and 1 << 2 = 4 bytes, type 10 gives 16. Type 0 is excluded before 1 is
    // subtracted.
    return type >= 1 && type <= kTypeUint128 ? std::size_t{1} << ((type - 1) / 2) : 0;
}
} // namespace

std::optional<Header> ReadHeader(const std::uint8_t* bytes, std::size_t size)
{
    if (size < kHeaderSize)
    {
        return std::nullopt;
    }
    Header header{static_cast<std::uint32_t>(Get(bytes, 4)),
                  static_cast<std::uint16_t>(Get(bytes + 4, 2)),
                  static_cast<std::uint16_t>(Get(bytes + 6, 2)),
                  static_cast<std::uint32_t>(Get(bytes + 8, 4))};
    // The length counts the header itself, so a smaller one is no block. A length beyond size is
    // let through, so the caller has to see to the rest of the block.
    if (header.length < kHeaderSize)
    {
        return std::nullopt;
    }
    return header;
}

Bytes Block(std::uint16_t type, std::uint16_t code, std::uint32_t transaction,
            const std::vector<std::uint32_t>& parameters)
{
    Bytes bytes;
    // The length covers header and parameters: with two parameters it is 12 + 8 = 20.
    Put(bytes, kHeaderSize + 4 * parameters.size(), 4);
    Put(bytes, type, 2);
    Put(bytes, code, 2);
    Put(bytes, transaction, 4);
    for (std::uint32_t parameter : parameters)
    {
        Put(bytes, parameter, 4);
    }
    return bytes;
}

Bytes DataBlock(std::uint16_t code, std::uint32_t transaction, const Bytes& data)
{
    Bytes bytes;
    Put(bytes, kHeaderSize + data.size(), 4);
    Put(bytes, kDataBlock, 2);
    Put(bytes, code, 2);
    Put(bytes, transaction, 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<std::uint32_t> ParametersOf(const Bytes& block)
{
    std::vector<std::uint32_t> parameters;
    // Goes by the bytes present, not by the length field. It stops at five parameters, the most a
    // PTP block carries, and ignores a last piece shorter than 4 bytes.
    for (std::size_t at = kHeaderSize; at + 4 <= block.size() && parameters.size() < 5; at += 4)
    {
        parameters.push_back(static_cast<std::uint32_t>(Get(block.data() + at, 4)));
    }
    return parameters;
}

Writer& Writer::Number(std::uint64_t value, int size)
{
    Put(m_bytes, value, size);
    return *this;
}

Writer& Writer::U128(const Uint128& value)
{
    // The 16 bytes are already in the order they travel, so they are copied unchanged.
    m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    return *this;
}

Writer& Writer::String(const std::u16string& text)
{
    // A count byte holds at most 255 units, the terminator among them.
    const std::size_t units = text.empty() ? 0 : std::min<std::size_t>(text.size() + 1, 255);
    Put(m_bytes, units, 1);
    for (std::size_t i = 0; i < units; ++i)
    {
        // The last unit is the terminator: "ab" is written as count 3, a, b, 0. An empty text is
        // the count 0 alone, and one longer than 254 units is cut there.
        Put(m_bytes, i + 1 < units ? text[i] : 0, 2);
    }
    return *this;
}

Writer& Writer::Raw(const Bytes& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

bool Reader::Take(std::size_t count, const std::uint8_t*& at)
{
    // m_at does not pass the end, so the subtraction cannot wrap, whereas adding count to m_at
    // could. A failed read moves nothing.
    if (!m_ok || count > m_bytes.size() - m_at)
    {
        m_ok = false;
        return false;
    }
    at = m_bytes.data() + m_at;
    m_at += count;
    return true;
}

std::uint8_t Reader::U8()
{
    const std::uint8_t* at = nullptr;
    return Take(1, at) ? *at : 0;
}

std::uint16_t Reader::U16()
{
    const std::uint8_t* at = nullptr;
    return Take(2, at) ? static_cast<std::uint16_t>(Get(at, 2)) : 0;
}

std::uint32_t Reader::U32()
{
    const std::uint8_t* at = nullptr;
    return Take(4, at) ? static_cast<std::uint32_t>(Get(at, 4)) : 0;
}

std::uint64_t Reader::U64()
{
    const std::uint8_t* at = nullptr;
    return Take(8, at) ? Get(at, 8) : 0;
}

Uint128 Reader::U128()
{
    Uint128 value{};
    const std::uint8_t* at = nullptr;
    if (Take(value.size(), at))
    {
        std::memcpy(value.data(), at, value.size());
    }
    return value;
}

std::u16string Reader::String()
{
    const std::uint8_t units = U8();
    const std::uint8_t* at = nullptr;
    // The announced units are taken as a whole before the text is looked at, so the position is
    // right even when a terminator comes early. A count of 0 is a valid empty string.
    if (units == 0 || !Take(2u * units, at))
    {
        return {};
    }
    std::u16string text;
    for (std::uint8_t i = 0; i < units; ++i)
    {
        const auto unit = static_cast<char16_t>(Get(at + 2 * i, 2));
        if (unit == 0)
        {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

std::vector<std::uint64_t> Reader::Elements(std::size_t size)
{
    const std::uint32_t count = U32();
    std::vector<std::uint64_t> values;
    const std::uint8_t* at = nullptr;
    // Dividing first keeps count * size from overflowing and stops a huge count before anything is
    // stored: with 10 bytes left and 4-byte elements, at most 2 pass. The size must not be 0,
    // which Skip checks.
    if (count > Left() / size || !Take(count * size, at))
    {
        m_ok = false;
        return values;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Of a 16-byte element only the low 8 bytes remain in the value, which is enough for Skip,
        // as it discards the values.
        values.push_back(Get(at + i * size, static_cast<int>(size)));
    }
    return values;
}

std::vector<std::uint16_t> Reader::U16Array()
{
    const std::vector<std::uint64_t> values = Elements(2);
    return std::vector<std::uint16_t>(values.begin(), values.end());
}

std::vector<std::uint32_t> Reader::U32Array()
{
    const std::vector<std::uint64_t> values = Elements(4);
    return std::vector<std::uint32_t>(values.begin(), values.end());
}

void Reader::Skip(std::uint16_t type)
{
    const std::uint8_t* at = nullptr;
    if (type == kTypeString)
    {
        String();
    }
    else if (const std::size_t size = FixedSize(type); size != 0)
    {
        Take(size, at);
    }
    else if (const std::size_t element = FixedSize(type & ~kTypeArray);
             (type & kTypeArray) != 0 && element != 0)
    {
        Elements(element);
    }
    else
    {
        // The length of an unknown type cannot be told, so nothing after it could be read
        // correctly and the reader fails.
        m_ok = false;
    }
}

std::optional<std::vector<PropertyElement>> ReadPropertyList(const Bytes& data)
{
    Reader reader(data);
    const std::uint32_t count = reader.U32();
    // An element takes at least 8 bytes besides its value.
    if (!reader.Ok() || count > reader.Left() / 8)
    {
        return std::nullopt;
    }
    std::vector<PropertyElement> elements;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        PropertyElement element;
        element.handle = reader.U32();
        element.property = reader.U16();
        element.type = reader.U16();
        // Notes where the value begins so that its raw bytes can be cut out once Skip has found
        // its end. For the first element that is byte 12: 4 for the count and 8 for handle,
        // property and type.
        const std::size_t start = data.size() - reader.Left();
        reader.Skip(element.type);
        if (!reader.Ok())
        {
            // One unreadable element discards the whole list, so callers do not get a partial one.
            return std::nullopt;
        }
        element.value.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                             data.end() - static_cast<std::ptrdiff_t>(reader.Left()));
        elements.push_back(std::move(element));
    }
    return elements;
}

// The reverse of ReadPropertyList. Each value must already hold the bytes its type calls for; this
// is not checked here.
Bytes WritePropertyList(const std::vector<PropertyElement>& elements)
{
    Writer writer;
    writer.U32(static_cast<std::uint32_t>(elements.size()));
    for (const PropertyElement& element : elements)
    {
        writer.U32(element.handle).U16(element.property).U16(element.type).Raw(element.value);
    }
    return writer.Take();
}
} // namespace platform::wpd::ptp
