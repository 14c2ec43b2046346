/*
 * Reads an XML document with libxml2 and answers XPath queries with copied strings. Load or
 * LoadText fills m_document once, and Close must free it before another load. SelectNodes keeps
 * node pointers in m_selection for GetAttribute to use by index, while the other queries evaluate
 * afresh and leave the selection alone. Those pointers live only as long as the document, so Close
 * drops both.
 */
#include "update/engine/FWLXMLDocument.h"

#include <cstdlib>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <memory>

namespace Firmlift
{
namespace
{
xmlDocPtr Doc(void* document)
{
    return static_cast<xmlDocPtr>(document);
}

// The content includes the text of nested elements. libxml2 allocates it for the caller, so it is
// copied and then freed here.
std::string TextOf(xmlNodePtr node)
{
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// The nodes an expression selects from the document.
std::optional<std::vector<xmlNodePtr>> Evaluate(void* document, const std::string& expression)
{
    if (!document)
    {
        return std::nullopt;
    }
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(Doc(document)), &xmlXPathFreeContext);
    if (!context)
    {
        return std::nullopt;
    }
    // A relative path ("CONFIG/SUPPORT_LIST/device") starts at the document.
    context->node = reinterpret_cast<xmlNodePtr>(Doc(document));
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
        &xmlXPathFreeObject);
    // An expression that yields a number, such as count(//device), or that is malformed gives
    // nullopt; one that matches nothing gives an empty list.
    if (!result || result->type != XPATH_NODESET)
    {
        return std::nullopt;
    }
    std::vector<xmlNodePtr> nodes;
    if (result->nodesetval)
    {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        {
            nodes.push_back(result->nodesetval->nodeTab[i]);
        }
    }
    return nodes;
}

// Looks at direct child elements only and takes the first match. An empty element gives "", an
// absent one nullopt.
std::optional<std::string> ChildText(xmlNodePtr node, const std::string& name)
{
    for (xmlNodePtr child = node->children; child; child = child->next)
    {
        if (child->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(child->name))
        {
            return TextOf(child);
        }
    }
    return std::nullopt;
}

// Parsing fetches nothing over the network and prints no messages; callers learn of a failure only
// from the null document.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
} // namespace

CFWLXMLDocument::~CFWLXMLDocument()
{
    Close();
}

// A second load is refused and the first document kept. After a failed parse m_document is null,
// so another load may follow.
bool CFWLXMLDocument::Load(const std::string& path)
{
    if (m_document)
    {
        return false;
    }
    m_document = xmlReadFile(path.c_str(), nullptr, kParseOptions);
    return m_document != nullptr;
}

bool CFWLXMLDocument::LoadText(const std::string& text)
{
    if (m_document)
    {
        return false;
    }
    m_document =
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
    return m_document != nullptr;
}

// Answers -1 for a failed query and 0 for no match; the previous selection is gone in both cases.
int CFWLXMLDocument::SelectNodes(const std::string& expression)
{
    m_selection.clear();
    const auto nodes = Evaluate(m_document, expression);
    if (!nodes)
    {
        return -1;
    }
    m_selection.assign(nodes->begin(), nodes->end());
    return static_cast<int>(m_selection.size());
}

// Needs an earlier SelectNodes. out is written only on success; an attribute that is present but
// empty is a success with "".
bool CFWLXMLDocument::GetAttribute(int index, const std::string& name, std::string* out) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_selection.size())
    {
        return false;
    }
    xmlChar* value =
        xmlGetProp(static_cast<xmlNodePtr>(m_selection[static_cast<std::size_t>(index)]),
                   reinterpret_cast<const xmlChar*>(name.c_str()));
    if (!value)
    {
        return false;
    }
    *out = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return true;
}

bool CFWLXMLDocument::GetNodeText(const std::string& expression, int* number, std::string* text)
{
    if (!m_document || (!number && !text))
    {
        return false;
    }
    const auto value = NodeText(expression, 0);
    if (!value)
    {
        return false;
    }
    // number wins when both outputs are given, and text is then left alone. strtol reads "12abc"
    // as 12 and "abc" as 0, both with true.
    if (number)
    {
        *number = static_cast<int>(std::strtol(value->c_str(), nullptr, 10));
    }
    else
    {
        *text = *value;
    }
    return true;
}

std::optional<std::string> CFWLXMLDocument::NodeText(const std::string& expression,
                                                     std::size_t index)
{
    const auto nodes = Evaluate(m_document, expression);
    if (!nodes || index >= nodes->size())
    {
        return std::nullopt;
    }
    return TextOf((*nodes)[index]);
}

std::optional<std::vector<std::string>> CFWLXMLDocument::NodeTexts(const std::string& expression)
{
    const auto nodes = Evaluate(m_document, expression);
    if (!nodes)
    {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (xmlNodePtr node : *nodes)
    {
        texts.push_back(TextOf(node));
    }
    return texts;
}

// Gives one pair for each selected node, with nullopt for an absent child, so first and second
// stay matched. A failed query looks the same as no match: an empty list.
std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>
CFWLXMLDocument::ChildPairs(const std::string& expression, const std::string& first,
                            const std::string& second)
{
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> pairs;
    const auto nodes = Evaluate(m_document, expression);
    if (!nodes)
    {
        return pairs;
    }
    for (xmlNodePtr node : *nodes)
    {
        pairs.emplace_back(ChildText(node, first), ChildText(node, second));
    }
    return pairs;
}

// May be called repeatedly, since the null pointer left behind makes the next call skip the
// freeing; it also allows a new load.
void CFWLXMLDocument::Close()
{
    m_selection.clear();
    if (m_document)
    {
        xmlFreeDoc(Doc(m_document));
        m_document = nullptr;
    }
}
} // namespace Firmlift
