#pragma once

// Checks shared by the readers of simple values inside the runtime.

#include <string>

namespace LtXmlLib9
{
class CXmlElement;

// The text of an element that may hold only text: any child element or any
// attribute (xsi:type apart) is refused with CLtException.
std::string SimpleElementText(const CXmlElement* pElement);

[[noreturn]] void ThrowUnexpectedElement(const CXmlElement* pElement);
[[noreturn]] void ThrowUnexpectedAttribute(const char* lpszName);
} // namespace LtXmlLib9
