/*
 * Keeps each string in one malloc block and finds its length and its block by stepping back from
 * the text pointer. Allocate alone lays out blocks and SysFreeString alone frees them, so a
 * pointer that did not come from here must not be passed to the length or free functions.
 */
#include "platform/com/bstr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform::com
{
namespace
{
// The block holds a header whose last four bytes are the byte length, then
// the characters and a terminator. The header is 8 bytes so that the text
// stays 8-byte aligned like every other allocation.
constexpr std::size_t kHeader = 8;

std::uint32_t& ByteLength(BSTR text)
{
    return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

void* AllocationOf(BSTR text)
{
    return reinterpret_cast<char*>(text) - kHeader;
}

BSTR Allocate(UINT length)
{
    // Leaves room for header and terminator within 32 bits: the limit is 2147483642 characters, a
    // block of 4294967294 bytes.
    constexpr UINT kMaxLength = (std::numeric_limits<std::uint32_t>::max() - kHeader) / 2 - 1;
    if (length > kMaxLength)
    {
        return nullptr;
    }
    std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(kHeader + bytes + sizeof(OLECHAR)));
    if (!block)
    {
        return nullptr;
    }
    BSTR text = reinterpret_cast<BSTR>(block + kHeader);
    // The stored length leaves out the terminator: three characters store 6 in a block of 16
    // bytes. The text itself is still uninitialised and is the caller's to fill.
    ByteLength(text) = static_cast<std::uint32_t>(bytes);
    text[length] = 0;
    return text;
}

UINT TerminatedLength(LPCOLESTR text)
{
    std::size_t length = 0;
    while (text[length])
    {
        ++length;
    }
    // A plain cast would wrap a huge length to a small one; the clamped value is above kMaxLength,
    // so Allocate refuses it.
    return static_cast<UINT>(std::min<std::size_t>(length, std::numeric_limits<UINT>::max()));
}
} // namespace

BSTR SysAllocString(LPCOLESTR text)
{
    return text ? SysAllocStringLen(text, TerminatedLength(text)) : nullptr;
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length)
{
    BSTR result = Allocate(length);
    if (result)
    {
        if (text)
        {
            std::memcpy(result, text, static_cast<std::size_t>(length) * sizeof(OLECHAR));
        }
        else
        {
            std::memset(result, 0, static_cast<std::size_t>(length) * sizeof(OLECHAR));
        }
    }
    return result;
}

void SysFreeString(BSTR text)
{
    if (text)
    {
        std::free(AllocationOf(text));
    }
}

UINT SysStringByteLen(BSTR text)
{
    return text ? ByteLength(text) : 0;
}

UINT SysStringLen(BSTR text)
{
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

BOOL SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length)
{
    // Copying before freeing lets `text` point into *target and leaves the old string intact on
    // failure.
    BSTR copy = SysAllocStringLen(text, length);
    if (!copy)
    {
        return FALSE;
    }
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

BOOL SysReAllocString(BSTR* target, LPCOLESTR text)
{
    if (!text)
    {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(target, text, TerminatedLength(text));
}
} // namespace platform::com
