/*
 * Turns a schema into the expected side of the record tests with libxml2. Each schema is held
 * twice: compiled, for validating documents, and as parsed files whose declarations are indexed by
 * name and walked to make sample documents. A sample grows as two trees at once, one spelled with
 * the freedom a reader must accept and one in the form expected back from a writer. The comparison
 * works on parsed trees, so prefixes, quoting and attribute order do not count. The index must be
 * complete before a sample is made, which the constructor sees to.
 */
#include "lib/bindings/records/tests/reference_schema.h"

#include "lib/bindings/records/RecordBase.h"
#include "platform/base/text.h"

#include <algorithm>
#include <filesystem>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Cirrobind::testing
{
namespace
{
constexpr char kXsNamespace[] = "http://www.w3.org/2001/XMLSchema";
constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
// Below this depth an optional or repeated complex element is left out, so
// recursive types (a bundle in a bundle, a file's parent) end.
constexpr int kMaxDepth = 4;

const char* Text(const xmlChar* p)
{
    return reinterpret_cast<const char*>(p);
}
// The pointer lives only as long as the string. Passing a temporary works because it lasts until
// the end of the call and libxml2 copies the names and text it is given.
const xmlChar* X(const std::string& s)
{
    return reinterpret_cast<const xmlChar*>(s.c_str());
}

// A missing attribute and an empty one both give an empty string, so callers cannot tell them
// apart. xmlGetProp returns an allocated copy, which has to be freed here.
std::string Attr(const xmlNode* pNode, const char* lpszName)
{
    xmlChar* p = xmlGetProp(pNode, reinterpret_cast<const xmlChar*>(lpszName));
    std::string value = p ? Text(p) : "";
    xmlFree(p);
    return value;
}

bool IsXs(const xmlNode* pNode, const char* lpszName)
{
    return pNode && pNode->type == XML_ELEMENT_NODE && pNode->ns &&
           std::string(Text(pNode->ns->href)) == kXsNamespace &&
           std::string(Text(pNode->name)) == lpszName;
}

// Text, comments and annotations are left out, so a caller can take at(0) as the extension even
// when an annotation stands before it.
std::vector<xmlNode*> XsChildren(const xmlNode* pNode)
{
    std::vector<xmlNode*> children;
    for (xmlNode* p = pNode->children; p; p = p->next)
    {
        if (p->type == XML_ELEMENT_NODE && p->ns &&
            std::string(Text(p->ns->href)) == kXsNamespace && !IsXs(p, "annotation"))
        {
            children.push_back(p);
        }
    }
    return children;
}

// "ws:Name" gives "Name"; the schemas use the fixed prefixes only.
std::string LocalOf(const std::string& qname)
{
    const auto colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

struct CDocDeleter
{
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
using CDocPtr = std::unique_ptr<xmlDoc, CDocDeleter>;

// Gives null for text that is not well-formed. The parser prints nothing and fetches nothing from
// the network; the caller reports the failure.
CDocPtr ReadXml(const std::string& xml)
{
    return CDocPtr(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string Dump(xmlDoc* pDoc)
{
    xmlChar* p = nullptr;
    int n = 0;
    xmlDocDumpMemoryEnc(pDoc, &p, &n, "UTF-8");
    std::string text(Text(p), static_cast<std::size_t>(n));
    xmlFree(p);
    return text;
}

// Called by libxml2 once for each error; the context is the string that gathers the messages, so
// it must outlive the parse or validation.
void CollectErrors(void* pContext, xmlError* pError)
{
    auto& messages = *static_cast<std::string*>(pContext);
    messages += pError->message ? pError->message : "(no message)";
}
} // namespace

// The maps hold plain pointers into the trees that the documents own, so no document may be
// dropped while the index is in use. Growing the vector moves only the owners, not the trees.
struct CReferenceSchema::CImpl
{
    xmlSchemaPtr pSchema = nullptr;
    std::vector<CDocPtr> documents; // the schema file and every file it includes
    std::map<std::string, xmlNode*> types;
    std::map<std::string, xmlNode*> elements;
    std::map<std::string, std::string> baseOf;             // type, the type it extends
    std::map<std::string, std::vector<std::string>> kinds; // type, the types that extend it

    // Indexes a file and, through its includes, the files below it. Types and elements of all of
    // them share the maps, but only elements of the first file, where bOwn is true, go into the
    // list of declared names.
    void Index(const std::filesystem::path& path, bool bOwn, std::vector<std::string>& own)
    {
        for (const auto& pDoc : documents)
        {
            if (pDoc->URL && path == Text(pDoc->URL))
            {
                return; // included twice
            }
        }
        CDocPtr pDoc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
        if (!pDoc)
        {
            throw std::runtime_error("cannot read " + path.string());
        }
        xmlNode* pRoot = xmlDocGetRootElement(pDoc.get());
        // Stored before the includes are followed, so that a file which leads back to this one is
        // stopped by the check above. The root pointer stays good, as the move passes on ownership
        // only.
        documents.push_back(std::move(pDoc));
        for (xmlNode* p : XsChildren(pRoot))
        {
            const std::string name = Attr(p, "name");
            if (IsXs(p, "include"))
            {
                // An include location is taken relative to the folder of the file that names it.
                Index(path.parent_path() / Attr(p, "schemaLocation"), false, own);
            }
            else if (IsXs(p, "complexType"))
            {
                types[name] = p;
                for (xmlNode* pContent : XsChildren(p))
                {
                    if (IsXs(pContent, "complexContent"))
                    {
                        // The first child is the extension. For a type B with the base "ws:A" this
                        // records A as the base of B and adds B to the kinds of A.
                        const std::string base = LocalOf(Attr(XsChildren(pContent).at(0), "base"));
                        baseOf[name] = base;
                        kinds[base].push_back(name);
                    }
                }
            }
            else if (IsXs(p, "element"))
            {
                elements[name] = p;
                if (bOwn)
                {
                    own.push_back(name);
                }
            }
        }
    }

    bool TakesPartInDerivation(const std::string& type) const
    {
        return baseOf.count(type) || kinds.count(type);
    }

    // The types an element of the type may carry: itself, unless abstract, and every extension.
    std::vector<std::string> ConcreteKinds(const std::string& type) const
    {
        std::vector<std::string> out;
        std::vector<std::string> todo{type};
        while (!todo.empty())
        {
            // Copied, because the erase below destroys the front entry. The walk is breadth first:
            // with A abstract, B and C extending A and D extending B, the result is B, C, D. A
            // type that was not indexed makes at() throw.
            const std::string t = todo.front();
            todo.erase(todo.begin());
            if (Attr(types.at(t), "abstract") != "true")
            {
                out.push_back(t);
            }
            if (auto it = kinds.find(t); it != kinds.end())
            {
                todo.insert(todo.end(), it->second.begin(), it->second.end());
            }
        }
        return out;
    }
};

namespace
{
// Builds the two forms of an instance side by side.
class CInstanceMaker
{
public:
    // The schema is kept by reference and must outlive the maker.
    explicit CInstanceMaker(const CReferenceSchema::CImpl& schema)
        : m_schema(schema), m_pRead(xmlNewDoc(X("1.0"))), m_pWritten(xmlNewDoc(X("1.0")))
    {
    }

    CReferenceSchema::CInstance Make(const std::string& element)
    {
        auto it = m_schema.elements.find(element);
        if (it == m_schema.elements.end())
        {
            throw std::runtime_error("the schema declares no element " + element);
        }
        // The roots are made without a namespace, because a declaration needs a node to hang on;
        // DeclareNamespaces adds the declarations and then puts the root into the target
        // namespace.
        CPair root{xmlNewDocNode(m_pRead.get(), nullptr, X(element), nullptr),
                   xmlNewDocNode(m_pWritten.get(), nullptr, X(element), nullptr)};
        xmlDocSetRootElement(m_pRead.get(), root.pRead);
        xmlDocSetRootElement(m_pWritten.get(), root.pWritten);
        DeclareNamespaces(root.pRead);
        DeclareNamespaces(root.pWritten);
        FillElement(it->second, root, 0, 0);
        return {Dump(m_pRead.get()), Dump(m_pWritten.get())};
    }

private:
    struct CPair
    {
        xmlNode* pRead;
        xmlNode* pWritten;
    };

    void DeclareNamespaces(xmlNode* pRoot)
    {
        // A namespace object belongs to the tree it is declared in, so each document keeps its own
        // pair. A node in one tree must not point to the other's, which would be freed separately.
        xmlNs* pWs = xmlNewNs(pRoot, X(platform::base::Utf16ToUtf8(g_wszTargetNamespace)), X("ws"));
        xmlNs* pXsi = xmlNewNs(pRoot, X(kXsiNamespace), X("xsi"));
        (pRoot->doc == m_pRead.get() ? m_wsRead : m_wsWritten) = pWs;
        (pRoot->doc == m_pRead.get() ? m_xsiRead : m_xsiWritten) = pXsi;
        xmlSetNs(pRoot, pWs);
    }

    xmlNs* Ws(const xmlNode* p) const { return p->doc == m_pRead.get() ? m_wsRead : m_wsWritten; }
    xmlNs* Xsi(const xmlNode* p) const
    {
        return p->doc == m_pRead.get() ? m_xsiRead : m_xsiWritten;
    }

    // Adds the same element to both trees, which keeps them in step; an unqualified element gets
    // no namespace.
    CPair AddChild(const CPair& parent, const std::string& name, bool bQualified)
    {
        CPair child{
            xmlNewDocNode(m_pRead.get(), bQualified ? Ws(parent.pRead) : nullptr, X(name), nullptr),
            xmlNewDocNode(m_pWritten.get(), bQualified ? Ws(parent.pWritten) : nullptr, X(name),
                          nullptr)};
        xmlAddChild(parent.pRead, child.pRead);
        xmlAddChild(parent.pWritten, child.pWritten);
        return child;
    }

    struct CValue
    {
        std::string toRead;
        std::string written;
    };

    // The text types keep their whitespace, so both forms are equal. The others are read with
    // padding or another spelling and expected back in plain form: index 3 gives " -2000000003\n"
    // to read and "-2000000003" written, and a boolean at an even index is read as " 1 " and
    // written as "true". The index must stay small enough for the int to fit 32 bits.
    static CValue ValueOf(const std::string& type, const std::string& name, int nIndex)
    {
        const std::string n = std::to_string(nIndex);
        if (type == "ws:textValue")
        {
            const std::string v = name + " #" + n + " <&>\n\"' x";
            return {v, v};
        }
        if (type == "xs:string")
        {
            const std::string v = "  text of " + name + "\r\n " + n + " ";
            return {v, v};
        }
        if (type == "xs:int")
        {
            const std::string v = std::to_string(-2000000000 - nIndex);
            return {" " + v + "\n", v};
        }
        if (type == "xs:long")
        {
            const std::string v = std::to_string(9000000000LL + nIndex);
            return {" " + v + " ", v};
        }
        if (type == "xs:boolean")
        {
            return nIndex % 2 == 0 ? CValue{" 1 ", "true"} : CValue{"0", "false"};
        }
        if (type == "xs:base64Binary")
        {
            // Whitespace around and inside the encoded data must be accepted and is gone when
            // written.
            return {" AAEC\n/w== ", "AAEC/w=="};
        }
        // Fails loudly on a new simple type, which needs a case above before a schema can use it.
        throw std::runtime_error("the reference schemas use no simple type " + type);
    }

    static bool IsSimple(const std::string& type)
    {
        // Only the prefix is tested. A declaration without a type attribute counts as complex and
        // then fails in the look-up, so elements must name their types.
        return type.rfind("xs:", 0) == 0 || type == "ws:textValue";
    }

    void AddText(const CPair& node, const CValue& value)
    {
        xmlAddChild(node.pRead, xmlNewDocText(m_pRead.get(), X(value.toRead)));
        xmlAddChild(node.pWritten, xmlNewDocText(m_pWritten.get(), X(value.written)));
    }

    void AddAttribute(const CPair& node, const xmlNode* pDecl)
    {
        const std::string name = Attr(pDecl, "name");
        // The counter runs over attributes and texts alike, so neighbouring values differ; it
        // advances once for both trees.
        const CValue value = ValueOf(Attr(pDecl, "type"), name, m_nValues++);
        xmlNewProp(node.pRead, X(name), X(value.toRead));
        xmlNewProp(node.pWritten, X(name), X(value.written));
    }

    // An element of a declaration, its type chosen among the concrete kinds by nIndex.
    void FillElement(const xmlNode* pDecl, const CPair& node, int nDepth, int nIndex)
    {
        const std::string type = Attr(pDecl, "type");
        if (IsSimple(type))
        {
            AddText(node, ValueOf(type, Attr(pDecl, "name"), m_nValues++));
            return;
        }
        const std::vector<std::string> kinds = m_schema.ConcreteKinds(LocalOf(type));
        // Repeated elements go through the kinds in turn: with B and C, index 0 gives B and index
        // 1 gives C. There must be at least one concrete kind, since the remainder is taken by
        // their number.
        const std::string& kind = kinds.at(static_cast<std::size_t>(nIndex) % kinds.size());
        // The actual type has to be named when it belongs to a derivation, as the reader could not
        // tell it from the element name. An element named like its kind goes without.
        if (m_schema.TakesPartInDerivation(kind) && Attr(pDecl, "name") != kind)
        {
            xmlNewNsProp(node.pRead, Xsi(node.pRead), X("type"), X("ws:" + kind));
            xmlNewNsProp(node.pWritten, Xsi(node.pWritten), X("type"), X("ws:" + kind));
        }
        FillType(m_schema.types.at(kind), node, nDepth);
    }

    // Takes a complexType or an extension, as both hold attributes and particles as children.
    void FillType(const xmlNode* pType, const CPair& node, int nDepth)
    {
        for (xmlNode* p : XsChildren(pType))
        {
            if (IsXs(p, "attribute"))
            {
                AddAttribute(node, p);
            }
            else if (IsXs(p, "simpleContent"))
            {
                const xmlNode* pExtension = XsChildren(p).at(0);
                for (xmlNode* pAttribute : XsChildren(pExtension))
                {
                    AddAttribute(node, pAttribute);
                }
                // The element's own name goes into the sample text.
                AddText(node,
                        ValueOf(Attr(pExtension, "base"), Text(node.pWritten->name), m_nValues++));
            }
            else if (IsXs(p, "complexContent"))
            {
                const xmlNode* pExtension = XsChildren(p).at(0);
                // The content of the base comes before that of the extension, which is the order
                // the schema demands; a base that extends another type is handled by the same
                // call.
                FillType(m_schema.types.at(LocalOf(Attr(pExtension, "base"))), node, nDepth);
                FillType(pExtension, node, nDepth);
            }
            else
            {
                FillParticle(p, node, nDepth);
            }
        }
    }

    static int Repeats(const xmlNode* pParticle)
    {
        const std::string max = Attr(pParticle, "maxOccurs");
        // Two are enough to show repetition: "unbounded" and "5" give 2, while "1" or no attribute
        // gives 1.
        return max == "unbounded" || (!max.empty() && std::stoi(max) > 1) ? 2 : 1;
    }

    void FillParticle(const xmlNode* pParticle, const CPair& node, int nDepth)
    {
        if (IsXs(pParticle, "element"))
        {
            const bool bOptional = Attr(pParticle, "minOccurs") == "0";
            const bool bComplex = !IsSimple(Attr(pParticle, "type"));
            // An optional complex element is left out when its parent is at depth 4 or below.
            // Simple and mandatory elements are still written there to keep the document valid, so
            // a recursion through mandatory elements alone would not end.
            const int n = bComplex && bOptional && nDepth >= kMaxDepth ? 0 : Repeats(pParticle);
            for (int i = 0; i < n; ++i)
            {
                const CPair child = AddChild(node, Attr(pParticle, "name"),
                                             Attr(pParticle, "form") != "unqualified");
                // The repetition number picks the concrete kind, so a second occurrence can show
                // another type.
                FillElement(pParticle, child, nDepth + 1, i);
            }
            return;
        }
        const std::vector<xmlNode*> members = XsChildren(pParticle);
        if (IsXs(pParticle, "choice"))
        {
            // A choice that may repeat writes each member in turn, so every alternative is
            // covered; one that may not takes the first. An optional choice is dropped at the
            // depth limit.
            const int n = nDepth >= kMaxDepth && Attr(pParticle, "minOccurs") == "0"
                              ? 0
                              : (Repeats(pParticle) == 2 ? static_cast<int>(members.size()) : 1);
            for (int i = 0; i < n; ++i)
            {
                FillParticle(members[static_cast<std::size_t>(i) % members.size()], node, nDepth);
            }
            return;
        }
        // Remembers the last child before the group, or null when there is none, so that only
        // nodes added by this group are reordered below.
        xmlNode* pMark = node.pRead->last;
        for (xmlNode* pMember : members)
        {
            FillParticle(pMember, node, nDepth);
        }
        if (IsXs(pParticle, "all"))
        {
            // The reader must take the members of an all group in any order.
            std::vector<xmlNode*> added;
            // Collected first, because moving a node changes the links this loop follows.
            for (xmlNode* p = pMark ? pMark->next : node.pRead->children; p; p = p->next)
            {
                added.push_back(p);
            }
            // Taking the nodes from the back and appending each one reverses them: A, B, C becomes
            // A, B, C, then A, C, B, then C, B, A. Only the tree to read is changed; the written
            // one keeps the declared order.
            for (auto it = added.rbegin(); it != added.rend(); ++it)
            {
                xmlUnlinkNode(*it);
                xmlAddChild(node.pRead, *it);
            }
        }
    }

    const CReferenceSchema::CImpl& m_schema;
    CDocPtr m_pRead;
    CDocPtr m_pWritten;
    xmlNs* m_wsRead = nullptr;
    xmlNs* m_wsWritten = nullptr;
    xmlNs* m_xsiRead = nullptr;
    xmlNs* m_xsiWritten = nullptr;
    int m_nValues = 0;
};

std::string Namespace(const xmlNode* p)
{
    return p->ns && p->ns->href ? Text(p->ns->href) : "";
}

// Keys have the form "{namespace}name", so two documents compare equal whatever prefixes they use.
std::map<std::string, std::string> Attributes(const xmlNode* pNode)
{
    std::map<std::string, std::string> out;
    for (const xmlAttr* p = pNode->properties; p; p = p->next)
    {
        const std::string ns = p->ns && p->ns->href ? Text(p->ns->href) : "";
        xmlChar* pValue = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(p));
        std::string value = pValue ? Text(pValue) : "";
        xmlFree(pValue);
        if (ns == kXsiNamespace && std::string(Text(p->name)) == "type")
        {
            // The value of xsi:type is itself a prefixed name, so its prefix is resolved as well:
            // "ws:B" becomes B with the namespace bound to ws at this node. Without a prefix the
            // default namespace is looked up, and an unbound one gives "{}".
            const auto colon = value.find(':');
            const std::string prefix = colon == std::string::npos ? "" : value.substr(0, colon);
            xmlNs* pNs = xmlSearchNs(pNode->doc, const_cast<xmlNode*>(pNode),
                                     prefix.empty() ? nullptr : X(prefix));
            value = "{" + std::string(pNs && pNs->href ? Text(pNs->href) : "") + "}" +
                    value.substr(colon == std::string::npos ? 0 : colon + 1);
        }
        out["{" + ns + "}" + Text(p->name)] = value;
    }
    return out;
}

// Gathers all text of the node into one string, so text split into pieces or held in CDATA
// compares the same; comments are ignored and the place of text between child elements is not
// kept.
std::vector<const xmlNode*> Elements(const xmlNode* pNode, std::string& text)
{
    std::vector<const xmlNode*> out;
    for (const xmlNode* p = pNode->children; p; p = p->next)
    {
        if (p->type == XML_ELEMENT_NODE)
        {
            out.push_back(p);
        }
        else if ((p->type == XML_TEXT_NODE || p->type == XML_CDATA_SECTION_NODE) && p->content)
        {
            text += Text(p->content);
        }
    }
    return out;
}

// Gives the first difference, or an empty string when there is none. Names are checked first, then
// attributes, text and children. In a path such as "/a[2]/b" the number belongs to the child: b is
// the second child element of a.
std::string Compare(const xmlNode* pExpected, const xmlNode* pActual, const std::string& path)
{
    const std::string here = path + "/" + Text(pExpected->name);
    if (std::string(Text(pExpected->name)) != Text(pActual->name) ||
        Namespace(pExpected) != Namespace(pActual))
    {
        return here + ": found {" + Namespace(pActual) + "}" + Text(pActual->name);
    }
    const auto expectedAttributes = Attributes(pExpected);
    const auto actualAttributes = Attributes(pActual);
    for (const auto& [name, value] : expectedAttributes)
    {
        auto it = actualAttributes.find(name);
        if (it == actualAttributes.end() || it->second != value)
        {
            return here + ": attribute " + name + " is " +
                   (it == actualAttributes.end() ? "missing" : "\"" + it->second + "\"") +
                   ", not \"" + value + "\"";
        }
    }
    for (const auto& [name, value] : actualAttributes)
    {
        if (!expectedAttributes.count(name))
        {
            return here + ": unexpected attribute " + name;
        }
    }
    std::string expectedText, actualText;
    const auto expectedChildren = Elements(pExpected, expectedText);
    const auto actualChildren = Elements(pActual, actualText);
    const auto blank = [](const std::string& s)
    { return s.find_first_not_of(" \t\r\n") == std::string::npos; };
    // Blank text is ignored only where there are child elements, as it is just indentation there.
    // In an element without children, a space against nothing is a real difference.
    if (expectedText != actualText && !(blank(expectedText) && blank(actualText) &&
                                        (!expectedChildren.empty() || !actualChildren.empty())))
    {
        return here + ": text \"" + actualText + "\", not \"" + expectedText + "\"";
    }
    // Pairs are compared before the counts, so a missing element in the middle is reported by
    // name: a, b, c against a, c says that c was found at b. The count matters only when one list
    // is the start of the other.
    for (std::size_t i = 0; i < std::min(expectedChildren.size(), actualChildren.size()); ++i)
    {
        if (std::string d = Compare(expectedChildren[i], actualChildren[i],
                                    here + "[" + std::to_string(i + 1) + "]");
            !d.empty())
        {
            return d;
        }
    }
    if (expectedChildren.size() != actualChildren.size())
    {
        return here + ": " + std::to_string(actualChildren.size()) + " child elements, not " +
               std::to_string(expectedChildren.size());
    }
    return {};
}
} // namespace

CReferenceSchema::CReferenceSchema(const std::string& path) : m_pImpl(new CImpl)
{
    xmlSchemaParserCtxtPtr pParser = xmlSchemaNewParserCtxt(path.c_str());
    std::string errors;
    // Must be set before the parse to catch its messages.
    xmlSchemaSetParserStructuredErrors(pParser, CollectErrors, &errors);
    m_pImpl->pSchema = xmlSchemaParse(pParser);
    xmlSchemaFreeParserCtxt(pParser);
    if (!m_pImpl->pSchema)
    {
        // The destructor does not run when a constructor throws, so the implementation is released
        // here.
        delete m_pImpl;
        throw std::runtime_error("the reference schema " + path + " does not load: " + errors);
    }
    // Reads the files again as plain trees, since the compiled schema is used for validation only.
    m_pImpl->Index(path, true, m_elements);
}

CReferenceSchema::~CReferenceSchema()
{
    xmlSchemaFree(m_pImpl->pSchema);
    delete m_pImpl;
}

// The lock is held while a schema loads, so threads asking for the same group do not load it
// twice. Entries are not removed, which keeps the returned reference good. When loading throws,
// the entry stays empty and the next call tries again.
const CReferenceSchema& CReferenceSchema::Of(const std::string& group)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<CReferenceSchema>> schemas;
    std::lock_guard<std::mutex> lock(mutex);
    auto& p = schemas[group];
    if (!p)
    {
        p.reset(new CReferenceSchema(std::string(CIRROBIND_SOURCE_DIR) + "/" + group + "/tests/" +
                                     group + ".xsd"));
    }
    return *p;
}

std::string CReferenceSchema::Validate(const std::string& xml) const
{
    CDocPtr pDoc = ReadXml(xml);
    if (!pDoc)
    {
        return "not well-formed";
    }
    xmlSchemaValidCtxtPtr pContext = xmlSchemaNewValidCtxt(m_pImpl->pSchema);
    std::string errors;
    xmlSchemaSetValidStructuredErrors(pContext, CollectErrors, &errors);
    const int nResult = xmlSchemaValidateDoc(pContext, pDoc.get());
    xmlSchemaFreeValidCtxt(pContext);
    // A result other than 0 without any message still gives "invalid", so a failed run cannot pass
    // for success, which is the empty string.
    return nResult == 0 ? std::string() : errors.empty() ? "invalid" : errors;
}

CReferenceSchema::CInstance CReferenceSchema::MakeInstance(const std::string& element) const
{
    // A new maker for each call starts the value numbers at 0, so the same element gives the same
    // documents.
    return CInstanceMaker(*m_pImpl).Make(element);
}

std::string XmlDifference(const std::string& expected, const std::string& actual)
{
    CDocPtr pExpected = ReadXml(expected);
    CDocPtr pActual = ReadXml(actual);
    if (!pExpected || !pActual)
    {
        // When neither document parses, the expected one is named.
        return pExpected ? "the actual document is not well-formed"
                         : "the expected document is not well-formed";
    }
    return Compare(xmlDocGetRootElement(pExpected.get()), xmlDocGetRootElement(pActual.get()), "");
}
} // namespace Cirrobind::testing
