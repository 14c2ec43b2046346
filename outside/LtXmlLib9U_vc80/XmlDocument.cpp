/*
 * Parses XML with libxml2 and presents the tree through CXmlElement objects made on demand. The
 * loading methods all end in Parse, which replaces the current tree only once the new one is
 * accepted. The document owns the tree and the element objects, and each node's _private field
 * points back at its element, so repeated visits return the same object. Those objects stop being
 * usable when another document is loaded or this one is destroyed. An element without a node is
 * being read as a stream: it can still give attributes and look up prefixes, but navigation and
 * text throw.
 */
#include "outside/LtXmlLib9U_vc80/XmlDocument.h"

#include "outside/LtXmlLib9U_vc80/DocumentFile.h"
#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "platform/base/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>

namespace LtXmlLib9
{
namespace
{
const char* Utf8(const xmlChar* p)
{
    return reinterpret_cast<const char*>(p);
}

struct CParserCtxtDeleter
{
    void operator()(xmlParserCtxtPtr p) const { xmlFreeParserCtxt(p); }
};

// Stops the parser at the first document type declaration, before any of it is used.
void RefuseInternalSubset(void* pCtx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    // libxml2 passes the parser context as the callback's user data, and Parse has stored the
    // address of its flag in _private. The flag lets Parse name the real reason instead of
    // reporting malformed XML.
    auto* pParser = static_cast<xmlParserCtxtPtr>(pCtx);
    *static_cast<bool*>(pParser->_private) = true;
    xmlStopParser(pParser);
}

// Joins the text of direct children only. Comments and child elements are skipped, so the children
// "1", a comment and "2" give "12".
void AppendText(const xmlNode* pNode, std::string& out)
{
    for (const xmlNode* p = pNode->children; p; p = p->next)
    {
        if ((p->type == XML_TEXT_NODE || p->type == XML_CDATA_SECTION_NODE) && p->content)
        {
            out += Utf8(p->content);
        }
    }
}

// The search starts at p itself, so callers pass the first child or the next sibling, not the
// current element.
xmlNode* NextElement(xmlNode* p)
{
    while (p && p->type != XML_ELEMENT_NODE)
    {
        p = p->next;
    }
    return p;
}
} // namespace

// A node without a namespace gets an empty string, so later use needs no null check.
CXmlElement::CXmlElement(_xmlNode* pNode, CXmlDocument* pDocument)
    : m_pNode(pNode), m_pDocument(pDocument), m_lpszName(Utf8(pNode->name)),
      m_lpszNamespace(pNode->ns && pNode->ns->href ? Utf8(pNode->ns->href) : "")
{
}

std::u16string CXmlElement::GetLocalName() const
{
    return platform::base::Utf8ToUtf16(m_lpszName);
}

std::u16string CXmlElement::GetNamespaceURI() const
{
    return platform::base::Utf8ToUtf16(m_lpszNamespace);
}

void CXmlElement::RequireTree() const
{
    if (!m_pNode)
    {
        throw CLtInvalidStateException(u"The element is being read as a stream and has no tree");
    }
}

CXmlElement* CXmlElement::GetFirstElement() const
{
    RequireTree();
    xmlNode* p = NextElement(m_pNode->children);
    return p ? m_pDocument->Wrap(p) : nullptr;
}

CXmlElement* CXmlElement::GetNextSiblingElement() const
{
    RequireTree();
    xmlNode* p = NextElement(m_pNode->next);
    return p ? m_pDocument->Wrap(p) : nullptr;
}

std::u16string CXmlElement::LookupNamespaceURI(const std::u16string& wszPrefix) const
{
    std::u16string ns;
    FindNamespaceURI(wszPrefix, ns);
    return ns;
}

// The result tells whether a declaration was found, apart from the name itself: a prefix can be
// declared with an empty namespace, which gives true and an empty string.
bool CXmlElement::FindNamespaceURI(const std::u16string& wszPrefix,
                                   std::u16string& wszNamespace) const
{
    const std::string prefix = platform::base::Utf16ToUtf8(wszPrefix);
    wszNamespace.clear();
    if (!m_pNode)
    {
        // Searched from the last entry back, so a later declaration of a prefix hides an earlier
        // one: with p bound to A and then to B, the answer is B. A null prefix stands for the
        // default namespace and matches an empty wszPrefix.
        for (std::size_t i = m_nScopeEnd; i-- > 0;)
        {
            const auto& [lpszPrefix, lpszNamespace] = (*m_pScope)[i];
            if (prefix == (lpszPrefix ? lpszPrefix : ""))
            {
                wszNamespace = platform::base::Utf8ToUtf16(lpszNamespace ? lpszNamespace : "");
                return true;
            }
        }
        return false;
    }
    // libxml2 expects null, not an empty string, when asked for the default namespace. It searches
    // the node and then its ancestors.
    xmlNs* pNs =
        xmlSearchNs(m_pNode->doc, m_pNode,
                    prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
    if (pNs && pNs->href)
    {
        wszNamespace = platform::base::Utf8ToUtf16(Utf8(pNs->href));
    }
    return pNs != nullptr;
}

const std::vector<CXmlElement::CAttribute>& CXmlElement::GetAttributes() const
{
    // Filled from the tree on the first call and kept for later ones. A stream element skips this
    // and returns the list it already holds.
    if (m_pNode && !m_bAttributesRead)
    {
        for (xmlAttr* p = m_pNode->properties; p; p = p->next)
        {
            // libxml2 allocates this text for the caller, so it is freed once the value has been
            // stored.
            xmlChar* pValue = xmlNodeGetContent(reinterpret_cast<xmlNode*>(p));
            m_attributes.push_back({p->ns && p->ns->href ? Utf8(p->ns->href) : "", Utf8(p->name),
                                    pValue ? Utf8(pValue) : ""});
            xmlFree(pValue);
        }
        m_bAttributesRead = true;
    }
    return m_attributes;
}

// Both name and namespace must match; an attribute without a prefix has the empty namespace. When
// nothing matches, wszValue is left unchanged.
bool CXmlElement::GetAttribute(const char16_t* lpctNamespace, const char16_t* lpctName,
                               std::u16string& wszValue) const
{
    const std::string ns = platform::base::Utf16ToUtf8(lpctNamespace);
    const std::string name = platform::base::Utf16ToUtf8(lpctName);
    for (const CAttribute& attribute : GetAttributes())
    {
        if (name == attribute.lpszName && ns == attribute.lpszNamespace)
        {
            wszValue = platform::base::Utf8ToUtf16(attribute.value);
            return true;
        }
    }
    return false;
}

std::string CXmlElement::TextUtf8() const
{
    RequireTree();
    std::string text;
    AppendText(m_pNode, text);
    return text;
}

std::u16string CXmlElement::GetText() const
{
    return platform::base::Utf8ToUtf16(TextUtf8());
}

CXmlDocument::CXmlDocument(const CXmlSerializationContext& context) : m_context(context) {}

CXmlDocument::~CXmlDocument()
{
    if (m_pDoc)
    {
        xmlFreeDoc(m_pDoc);
    }
}

void CXmlDocument::LoadXml(const char16_t* lpctXml)
{
    // Every UTF-16 unit takes at least one UTF-8 byte: refuse before converting.
    RefuseOversizedDocument(std::char_traits<char16_t>::length(lpctXml));
    const auto utf8 = platform::base::Utf16ToUtf8Strict(lpctXml);
    if (!utf8)
    {
        throw CLtException(u"The XML text is not valid UTF-16");
    }
    // The text is already decoded, so whatever encoding its declaration names is not used.
    Parse(utf8->data(), utf8->size(), "UTF-8");
}

void CXmlDocument::LoadXmlUtf8(std::string_view xml)
{
    Parse(xml.data(), xml.size(), "UTF-8");
}

// Passes no encoding, so libxml2 works it out from the byte order mark or the XML declaration.
// LoadXmlStream does the same for bytes in memory.
void CXmlDocument::Load(const char16_t* lpctPath)
{
    const std::string bytes = CDocumentFile(lpctPath).ReadAll();
    Parse(bytes.data(), bytes.size(), nullptr);
}

void CXmlDocument::LoadXmlStream(const std::uint8_t* pData, std::size_t nLength)
{
    Parse(reinterpret_cast<const char*>(pData), nLength, nullptr);
}

void CXmlDocument::Parse(const char* pData, std::size_t nLength, const char* lpszEncoding)
{
    // Has to come before the length is cast to int for libxml2.
    RefuseOversizedDocument(nLength);
    xmlInitParser();
    std::unique_ptr<xmlParserCtxt, CParserCtxtDeleter> pParser(xmlNewParserCtxt());
    if (!pParser)
    {
        throw CLtException(u"Out of memory while parsing XML");
    }
    bool bHasDoctype = false;
    pParser->_private = &bHasDoctype;
    // Replaces the parser's own handler for document type declarations, so it must be set before
    // the parse starts.
    pParser->sax->internalSubset = RefuseInternalSubset;
    // NONET forbids network access, and NOCDATA turns CDATA sections into plain text nodes. The
    // other two keep libxml2 from printing messages; the error is taken from the context below
    // instead.
    xmlDocPtr pDoc = xmlCtxtReadMemory(
        pParser.get(), pData, static_cast<int>(nLength), nullptr, lpszEncoding,
        XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (bHasDoctype || !pDoc || !pParser->wellFormed || !xmlDocGetRootElement(pDoc))
    {
        std::u16string message =
            bHasDoctype ? u"Document type declarations are not accepted" : u"Malformed XML";
        const xmlError* pError = xmlCtxtGetLastError(pParser.get());
        if (!bHasDoctype && pError && pError->message)
        {
            std::string text = pError->message;
            // libxml2 ends its messages with a line feed, which is cut off so that the exception
            // text stays on one line.
            while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            {
                text.pop_back();
            }
            message += u" at line " + platform::base::Utf8ToUtf16(std::to_string(pError->line)) +
                       u": " + platform::base::Utf8ToUtf16(text);
        }
        // Only the new tree is freed on failure; a document loaded earlier stays in place with its
        // elements.
        if (pDoc)
        {
            xmlFreeDoc(pDoc);
        }
        throw CLtException(message);
    }
    // The old element objects point at nodes of the freed tree, so they go with it. Pointers
    // obtained from GetDocumentElement before a reload must not be used afterwards.
    if (m_pDoc)
    {
        xmlFreeDoc(m_pDoc);
        m_elements.clear();
    }
    m_pDoc = pDoc;
}

CXmlElement* CXmlDocument::GetDocumentElement()
{
    if (!m_pDoc)
    {
        throw CLtInvalidStateException(u"No document is loaded");
    }
    return Wrap(xmlDocGetRootElement(m_pDoc));
}

CXmlElement* CXmlDocument::Wrap(_xmlNode* pNode)
{
    // The first visit creates the element object and later visits find it here. Since its address
    // is kept in the node, m_elements must be a container that does not move its entries when it
    // grows.
    if (!pNode->_private)
    {
        m_elements.emplace_back(pNode, this);
        pNode->_private = &m_elements.back();
    }
    return static_cast<CXmlElement*>(pNode->_private);
}
} // namespace LtXmlLib9
