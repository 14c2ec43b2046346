#pragma once

// The runtime's exceptions. Records and the runtime report misuse and bad
// documents only through these; each carries a fixed text that callers may
// show or compare.

#include "platform/base/export.h"

#include <exception>
#include <string>

namespace LtXmlLib9
{
class CORVANA_VISIBLE CLtException : public std::exception
{
public:
    explicit CLtException(std::u16string wszMessage);
    ~CLtException() override;

    const std::u16string& GetMsg() const noexcept { return m_wszMessage; }
    const char* what() const noexcept override { return m_szWhat.c_str(); }

private:
    std::u16string m_wszMessage;
    std::string m_szWhat;
};

// A member read before it was set, or an object in a state that forbids the call.
class CORVANA_VISIBLE CLtInvalidStateException : public CLtException
{
public:
    using CLtException::CLtException;
    ~CLtInvalidStateException() override;
};

// An argument outside what the call accepts (an index past the end, a null mandatory member).
class CORVANA_VISIBLE CLtInvalidParamException : public CLtException
{
public:
    using CLtException::CLtException;
    ~CLtInvalidParamException() override;
};
} // namespace LtXmlLib9
