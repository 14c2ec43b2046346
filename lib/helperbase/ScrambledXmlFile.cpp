/*
 * Builds and takes apart a file image of two digest texts and an inverted payload. Encode and
 * Decode mirror each other and work on memory alone, while Write and Read add the disk access. The
 * payload digest is taken over the plain bytes, so Decode has to invert a copy back before it can
 * compare. A short, damaged or unreadable file ends in the same nullopt, and the caller cannot
 * tell which it was.
 */
#include "lib/helperbase/ScrambledXmlFile.h"

#include "lib/helperbase/MD5Checksum.h"
#include "platform/fs/atomic_file.h"

#include <algorithm>
#include <cstring>

namespace
{
std::string DigestOf(std::span<const BYTE> bytes)
{
    return CMD5Checksum::GetMD5(bytes.data(), bytes.size());
}

// The sizes are compared first, so memcmp never reads past the field when a digest has another
// length.
bool FieldEquals(std::span<const BYTE> field, const std::string& digest)
{
    return field.size() == digest.size() &&
           std::memcmp(field.data(), digest.data(), digest.size()) == 0;
}

void Invert(std::span<BYTE> bytes)
{
    for (BYTE& b : bytes)
    {
        b = static_cast<BYTE>(~b);
    }
}
} // namespace

const std::string& ScrambledXmlFile::MarkerDigest()
{
    static const std::string digest =
        DigestOf({reinterpret_cast<const BYTE*>(kMarker.data()), kMarker.size()});
    return digest;
}

std::vector<BYTE> ScrambledXmlFile::Encode(std::span<const BYTE> payload)
{
    std::vector<BYTE> file;
    file.reserve(kHeaderLength + payload.size());
    const std::string payloadDigest = DigestOf(payload);
    file.insert(file.end(), payloadDigest.begin(), payloadDigest.end());
    file.insert(file.end(), MarkerDigest().begin(), MarkerDigest().end());
    file.insert(file.end(), payload.begin(), payload.end());
    // Only the bytes from offset 64 on are inverted, so both digests stay plain text; a payload
    // byte 0x3C is stored as 0xC3.
    Invert(std::span<BYTE>(file).subspan(kHeaderLength));
    return file;
}

std::optional<std::vector<BYTE>> ScrambledXmlFile::Decode(std::span<const BYTE> file,
                                                          ScrambledCheck check)
{
    // A file of exactly 64 bytes passes and stands for an empty payload. The check also keeps the
    // offsets used below in range.
    if (file.size() < kHeaderLength)
    {
        return std::nullopt;
    }
    if (check == enumScrambledCheck_MarkerAndPayload &&
        !FieldEquals(file.subspan(kDigestLength, kDigestLength), MarkerDigest()))
    {
        return std::nullopt;
    }
    std::vector<BYTE> payload(file.begin() + kHeaderLength, file.end());
    Invert(payload);
    if (!FieldEquals(file.first(kDigestLength), DigestOf(payload)))
    {
        return std::nullopt;
    }
    return payload;
}

bool ScrambledXmlFile::Write(const std::filesystem::path& path, std::span<const BYTE> payload)
{
    const std::vector<BYTE> file = Encode(payload);
    return platform::fs::WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

std::optional<std::vector<BYTE>> ScrambledXmlFile::Read(const std::filesystem::path& path,
                                                        ScrambledCheck check)
{
    const std::optional<std::string> file = platform::fs::ReadFileContent(path);
    if (!file)
    {
        return std::nullopt;
    }
    return Decode({reinterpret_cast<const BYTE*>(file->data()), file->size()}, check);
}
