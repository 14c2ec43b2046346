#pragma once

// Two lookups in tinyxml2 documents (narrow UTF-8 strings).

namespace tinyxml2
{
class XMLElement;
class XMLNode;
} // namespace tinyxml2

// The element reached from the start node by taking, per segment of a path
// such as "/CDS/CD", the first child element of exactly that name; repeated
// slashes count as one. Null when either argument is null or empty, a
// segment is missing, or the path holds no segment.
tinyxml2::XMLElement* FindXmlNodeByPath(tinyxml2::XMLNode* start, const char* path);
// The first child element whose own text (its first child, when that is
// text) equals the given text ignoring letter case; null when none does or
// the text is null or empty.
tinyxml2::XMLElement* FindXmlChildByText(tinyxml2::XMLElement* parent, const char* text);
