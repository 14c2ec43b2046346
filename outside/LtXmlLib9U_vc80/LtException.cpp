/*
 * Builds an exception's UTF-16 message and the UTF-8 copy that what() returns.
 */
#include "outside/LtXmlLib9U_vc80/LtException.h"

#include "platform/base/text.h"

namespace LtXmlLib9
{
// m_wszMessage is declared before m_szWhat, so it is filled before the conversion reads it.
CLtException::CLtException(std::u16string wszMessage)
    : m_wszMessage(std::move(wszMessage)), m_szWhat(platform::base::Utf16ToUtf8(m_wszMessage))
{
}

CLtException::~CLtException() = default;
CLtInvalidStateException::~CLtInvalidStateException() = default;
CLtInvalidParamException::~CLtInvalidParamException() = default;
} // namespace LtXmlLib9
