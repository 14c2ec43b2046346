/*
 * Lets tests state traffic as readable text: Bytes parses it, and Hex prints bytes back in the one
 * form the comparisons use, uppercase pairs with single spaces.
 */
#pragma once

// Byte vectors from hexadecimal text ("AA B0 11 ...") for the framing tests.

#include "platform/base/wintypes.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace vyxtest
{
// Spaces may stand anywhere, and an odd last digit is dropped.
inline std::vector<BYTE> Bytes(const std::string& hex)
{
    std::vector<BYTE> bytes;
    std::string digits;
    for (char c : hex)
    {
        if (c != ' ')
        {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    {
        bytes.push_back(static_cast<BYTE>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// A size of 0 gives an empty string without touching data.
inline std::string Hex(const BYTE* data, std::size_t size)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (i)
        {
            text += ' ';
        }
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

inline std::string Hex(const std::vector<BYTE>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}
} // namespace vyxtest
