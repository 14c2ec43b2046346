#pragma once

// The scrambled file in which the helper programs and the update engine keep
// XML documents they must be able to trust: the MD5 digest text of the
// payload (32 bytes), the digest text of a fixed marker that marks the file as
// ours (32 bytes), then the payload with every byte inverted. It detects
// damage and foreign files; it does not keep anything secret.
//
// Writing goes through a temporary file and a rename, so a failed write keeps
// the old file. A checking reader refuses a file that is shorter than its
// header, whose digests differ (comparison is exact, case-sensitive) or,
// when asked, whose marker digest is not ours.

#include "platform/base/wintypes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ScrambledXmlFile
{
public:
    // The one marker every writer and checking reader of the format shares.
    static constexpr std::string_view kMarker = "5A3C9E";
    static constexpr std::size_t kDigestLength = 32;
    static constexpr std::size_t kHeaderLength = 2 * kDigestLength;

    enum ScrambledCheck
    {
        // The payload digest only (the helper programs' document loader).
        enumScrambledCheck_Payload,
        // The marker digest first, then the payload digest (the engine).
        enumScrambledCheck_MarkerAndPayload,
    };

    static const std::string& MarkerDigest();

    static std::vector<BYTE> Encode(std::span<const BYTE> payload);
    static std::optional<std::vector<BYTE>> Decode(std::span<const BYTE> file,
                                                   ScrambledCheck check);

    // False when the file cannot be written; the old file, if any, is kept.
    static bool Write(const std::filesystem::path& path, std::span<const BYTE> payload);
    static std::optional<std::vector<BYTE>> Read(const std::filesystem::path& path,
                                                 ScrambledCheck check);
};
