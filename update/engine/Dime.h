#pragma once

// DIME messages (Direct Internet Message Encapsulation), in which the
// update server and the engine carry a SOAP envelope and its attachments:
// records of a version byte with the message-begin and message-end flags,
// a type-name format, the lengths of options, id, type and data (big
// endian) and the four fields, each padded to 4 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Firmlift
{
struct DimeRecord
{
    static constexpr int kMediaType = 1;
    static constexpr int kAbsoluteUri = 2;

    int tnf = kMediaType;
    std::string id;
    std::string type;
    std::string data;
};

std::string EncodeDime(const std::vector<DimeRecord>& records);
// nullopt for a message that is not well formed (chunked records are joined).
std::optional<std::vector<DimeRecord>> DecodeDime(const std::string& message);
} // namespace Firmlift
