#pragma once

// A string receiver that keeps the text it is given, for reading a
// container's string into a local.

#include "outside/HalMetaData/HalMetaData.h"

#include <string>

namespace HalMetaData
{
class CTextReceiver : public IStringReceiver
{
public:
    [[nodiscard]] HRESULT Receive(const WCHAR* text) override
    {
        m_text = text == nullptr ? u"" : text;
        return S_OK;
    }
    std::u16string m_text;
};
} // namespace HalMetaData
