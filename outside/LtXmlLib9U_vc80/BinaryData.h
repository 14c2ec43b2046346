#pragma once

// A byte buffer. Copies share one immutable buffer (freed with its last
// copy), so passing a photo around never copies its bytes; no operation
// changes a stored buffer in place. Base64 is the standard alphabet with
// "=" padding and no line breaks.

#include "platform/base/export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LtXmlLib9
{
class CORVANA_VISIBLE CBinaryData
{
public:
    CBinaryData() = default;
    CBinaryData(const std::uint8_t* pData, std::size_t nLength);
    explicit CBinaryData(std::vector<std::uint8_t> bytes);

    const std::uint8_t* GetData() const { return m_pBytes ? m_pBytes->data() : nullptr; }
    std::size_t GetLength() const { return m_pBytes ? m_pBytes->size() : 0; }
    bool SharesBufferWith(const CBinaryData& rhs) const
    {
        return m_pBytes && m_pBytes == rhs.m_pBytes;
    }

    bool operator==(const CBinaryData& rhs) const;

    std::string ToBase64() const;
    // Decodes base64 text; blanks between the characters are allowed. Throws
    // CLtException for any other character, bad padding or a truncated group.
    static CBinaryData FromBase64(std::string_view text);

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_pBytes;
};
} // namespace LtXmlLib9
