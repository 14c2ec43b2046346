#pragma once

// Hostchat's trace lines, which go to the debugger output only (standard
// error here, one line each), and the hex dump of request and reply bodies.
// Secrets never reach a trace: the values of password and Wi-Fi key fields
// in a form or JSON body are replaced by "***" before the body is dumped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Hostchat
{
constexpr std::uint32_t kTraceDebugger = 1;

// printf-style with wide formats; outputs 1 (or 3) writes to the debugger
// output, anything else writes nothing. At most 40,959 characters a line.
// Returns the number of characters formatted.
int TraceLog(std::uint32_t outputs, const char16_t* format, ...);

// One 64-character line per 16 bytes: "XX " for each byte (".. " past the
// end), then the bytes themselves where printable ASCII, else ".".
void HexDumpTrace(const std::uint8_t* data, std::size_t length);

// The body with the values of secret fields replaced; a body that looks
// like JSON is masked as JSON, anything else as a form body.
std::string MaskSecrets(std::string_view body);
bool IsSecretField(std::string_view name);
} // namespace Hostchat
