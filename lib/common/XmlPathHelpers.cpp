/*
 * Finds elements in a tinyxml2 tree, either by a path of names or by the text of a direct child.
 * The returned pointers refer to nodes that the document owns, so they must not be deleted by the
 * caller or used after it is gone.
 */
#include "lib/common/XmlPathHelpers.h"

#include "platform/base/case.h"
#include "platform/base/text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <tinyxml2.h>

tinyxml2::XMLElement* FindXmlNodeByPath(tinyxml2::XMLNode* start, const char* path)
{
    if (start == nullptr || path == nullptr || path[0] == 0)
    {
        return nullptr;
    }
    tinyxml2::XMLNode* node = start;
    std::string_view rest(path);
    while (true)
    {
        // With nothing but slashes left the search gives npos, which min turns into the full
        // length, so rest becomes empty.
        rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
        if (rest.empty())
        {
            break;
        }
        const std::size_t end = std::min(rest.find('/'), rest.size());
        // There is no going back: if the first A lacks a B, "/A/B" fails even when a second A has
        // one.
        tinyxml2::XMLElement* child =
            node->FirstChildElement(std::string(rest.substr(0, end)).c_str());
        if (child == nullptr)
        {
            return nullptr;
        }
        node = child;
        rest.remove_prefix(end);
    }
    return node == start ? nullptr : node->ToElement();
}

tinyxml2::XMLElement* FindXmlChildByText(tinyxml2::XMLElement* parent, const char* text)
{
    if (parent == nullptr || text == nullptr || text[0] == 0)
    {
        return nullptr;
    }
    const std::u16string wanted = platform::base::Utf8ToUtf16(text);
    for (tinyxml2::XMLElement* child = parent->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement())
    {
        const tinyxml2::XMLNode* first = child->FirstChild();
        // A child that opens with a comment or a nested element is passed over, even if text
        // follows.
        if (first != nullptr && first->ToText() != nullptr &&
            platform::base::EqualsNoCase(platform::base::Utf8ToUtf16(first->Value()), wanted))
        {
            return child;
        }
    }
    return nullptr;
}
