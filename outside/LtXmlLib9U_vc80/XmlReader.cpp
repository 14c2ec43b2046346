/*
 * Walks a parsed libxml2 tree as a forward cursor over elements. MoveTo does each step: it looks
 * along a sibling list for the next element and notes non-blank text it passes. Enter and Leave
 * keep a stack of enclosing elements, whose top also holds the stray-text flag for the content
 * being walked.
 */
#include "outside/LtXmlLib9U_vc80/XmlReader.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/SimpleContent.h"

#include <libxml/tree.h>

namespace LtXmlLib9
{
CXmlReader::~CXmlReader() = default;

bool IsBlank(std::string_view text)
{
    // True for empty text as well.
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

CXmlTreeReader::CXmlTreeReader(CXmlElement* pElement) : m_pDocument(pElement->GetDocument())
{
    if (!m_pDocument) // an element of a stream has no document to walk
    {
        throw CLtInvalidStateException(u"The element is being read as a stream and has no tree");
    }
    // The bottom level has no element; it gives MoveTo and HasStrayText a flag to use before the
    // first Enter.
    m_levels.push_back({nullptr, false});
    m_pCurrent = pElement;
    ++m_nPosition;
}

CXmlElement* CXmlTreeReader::Enclosing() const
{
    return m_levels.back().pElement;
}

void CXmlTreeReader::MoveTo(_xmlNode* pNode)
{
    ++m_nPosition;
    for (; pNode; pNode = pNode->next)
    {
        if (pNode->type == XML_ELEMENT_NODE)
        {
            m_pCurrent = m_pDocument->Wrap(pNode);
            return;
        }
        if ((pNode->type == XML_TEXT_NODE || pNode->type == XML_CDATA_SECTION_NODE) &&
            pNode->content && !IsBlank(reinterpret_cast<const char*>(pNode->content)))
        {
            m_levels.back().bStrayText = true;
        }
    }
    m_pCurrent = nullptr;
}

void CXmlTreeReader::Enter()
{
    m_levels.push_back({m_pCurrent, false});
    MoveTo(m_pCurrent->GetNode()->children);
}

void CXmlTreeReader::Leave()
{
    // Taken before the pop, which discards the only record of the element being left.
    _xmlNode* pNode = m_levels.back().pElement->GetNode();
    m_levels.pop_back();
    MoveTo(pNode->next);
}

std::string_view CXmlTreeReader::ReadText()
{
    m_text.clear();
    for (_xmlNode* p = m_pCurrent->GetNode()->children; p; p = p->next)
    {
        if (p->type == XML_ELEMENT_NODE)
        {
            ThrowUnexpectedElement(m_pDocument->Wrap(p));
        }
        if ((p->type == XML_TEXT_NODE || p->type == XML_CDATA_SECTION_NODE) && p->content)
        {
            m_text += reinterpret_cast<const char*>(p->content);
        }
    }
    MoveTo(m_pCurrent->GetNode()->next);
    return m_text;
}
} // namespace LtXmlLib9
