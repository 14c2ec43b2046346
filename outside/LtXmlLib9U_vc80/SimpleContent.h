#pragma once

// Checks shared by the readers of simple values inside the runtime.

#include <string>
#include <string_view>

namespace LtXmlLib9
{
class CXmlElement;

// An element that holds a simple value may carry no attribute but xsi:type;
// any other is refused with CLtException.
void RefuseAttributesOfSimpleElement(const CXmlElement& element);
// Whether the text holds nothing but blanks.
bool IsBlank(std::string_view text);

[[noreturn]] void ThrowUnexpectedElement(const CXmlElement* pElement);
[[noreturn]] void ThrowUnexpectedAttribute(const char* lpszName);
} // namespace LtXmlLib9
