/*
 * Turns a list of records into one message string and back. EncodeDime writes a 12-byte fixed part
 * for each record, then its id, type and data, each filled up to a multiple of four. DecodeDime
 * walks the same layout with one running offset, checks that a record fits before cutting out its
 * fields, and joins chunked records.
 */
#include "update/engine/Dime.h"

namespace Firmlift
{
namespace
{
constexpr std::uint8_t kVersion = 1;

void Put16(std::string& out, std::size_t value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, std::size_t value)
{
    out += static_cast<char>((value >> 24) & 0xFF);
    out += static_cast<char>((value >> 16) & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

// The outer remainder keeps a field that already fits from gaining four bytes: 5 bytes get 3
// zeros, 8 bytes or an empty field get none.
void PutPadded(std::string& out, const std::string& field)
{
    out += field;
    out.append((4 - field.size() % 4) % 4, '\0');
}

std::size_t Padded(std::size_t length)
{
    return (length + 3) / 4 * 4;
}
} // namespace

std::string EncodeDime(const std::vector<DimeRecord>& records)
{
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        const DimeRecord& record = records[i];
        // The version sits above the three flag bits, so a lone record, first and last at once,
        // starts with 0x08 | 0x04 | 0x02 = 0x0E.
        std::uint8_t first = static_cast<std::uint8_t>(kVersion << 3);
        if (i == 0)
        {
            first |= 0x04;
        }
        if (i + 1 == records.size())
        {
            first |= 0x02;
        }
        out += static_cast<char>(first);
        out += static_cast<char>((record.tnf & 0x0F) << 4);
        Put16(out, 0);
        Put16(out, record.id.size());
        Put16(out, record.type.size());
        Put32(out, record.data.size());
        PutPadded(out, record.id);
        PutPadded(out, record.type);
        PutPadded(out, record.data);
    }
    return out;
}

std::optional<std::vector<DimeRecord>> DecodeDime(const std::string& message)
{
    std::vector<DimeRecord> records;
    std::size_t at = 0;
    bool chunking = false;
    bool ended = false;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(message[i]); };
    while (at < message.size() && !ended)
    {
        if (message.size() - at < 12)
        {
            return std::nullopt;
        }
        const std::uint8_t flags = byte(at);
        if ((flags >> 3) != kVersion)
        {
            return std::nullopt;
        }
        const bool chunked = (flags & 0x01) != 0;
        ended = (flags & 0x02) != 0;
        const int tnf = byte(at + 1) >> 4;
        const std::size_t options = (byte(at + 2) << 8) | byte(at + 3);
        const std::size_t idLength = (byte(at + 4) << 8) | byte(at + 5);
        const std::size_t typeLength = (byte(at + 6) << 8) | byte(at + 7);
        const std::size_t dataLength = (static_cast<std::size_t>(byte(at + 8)) << 24) |
                                       (byte(at + 9) << 16) | (byte(at + 10) << 8) | byte(at + 11);
        at += 12;
        const std::size_t need =
            Padded(options) + Padded(idLength) + Padded(typeLength) + Padded(dataLength);
        // The data's own padding may be missing: with 5 data bytes and no other fields, need is 8
        // but 5 bytes are enough. Passing this check keeps the substr offsets below within the
        // message.
        if (message.size() - at < need - (Padded(dataLength) - dataLength))
        {
            return std::nullopt;
        }
        at += Padded(options);
        const std::string id = message.substr(at, idLength);
        at += Padded(idLength);
        const std::string type = message.substr(at, typeLength);
        at += Padded(typeLength);
        const std::string data = message.substr(at, dataLength);
        at += Padded(dataLength);
        if (chunking)
        {
            // A continuation adds only its data; id, type and tnf stay those of the record that
            // began the chunks. chunking is set only after a record was stored, so back() exists.
            records.back().data += data;
        }
        else
        {
            records.push_back(DimeRecord{tnf, id, type, data});
        }
        chunking = chunked;
    }
    // An empty message is refused, and so is one that stops while another chunk is still due.
    if (records.empty() || chunking)
    {
        return std::nullopt;
    }
    return records;
}
} // namespace Firmlift
