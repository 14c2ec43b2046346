/*
 * Builds an XML document by appending to m_szOut, checking names and escaping values on the way.
 * StartElement leaves its tag unclosed so that Attribute can still add to it; a child, non-empty
 * text or EndElement closes it. m_open keeps each element's qualified name for its end tag and the
 * size m_scope had before it, so that EndElement can drop the prefixes it declared. Calls must
 * nest: Attribute needs an open start tag, and EndElement a StartElement that has not been ended.
 */
#include "outside/LtXmlLib9U_vc80/XmlWriter.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "platform/base/text.h"

namespace LtXmlLib9
{
namespace
{
bool IsNameStart(char32_t c)
{
    // The colon is left out, so a name that carries its own prefix is refused; AppendQualified
    // puts the colon in. Zero is outside the ranges too, which lets NextCodePoint use it for
    // failure.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The next code point of UTF-8 text, or 0 (never a name character) for a bad sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
    {
        return lead;
    }
    // The lead byte tells how many bytes follow; a stray trail byte (80 to BF) gives -1 and is
    // refused.
    const int nTrail = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (nTrail < 0 || i + static_cast<std::size_t>(nTrail) > text.size())
    {
        return 0;
    }
    // Keeps the payload bits of the lead. For E2 82 AC two bytes follow, the mask is 0F, and c
    // goes from 2 to 82 to 20AC hexadecimal.
    char32_t c = lead & (0x3F >> nTrail);
    for (int k = 0; k < nTrail; ++k)
    {
        const auto trail = static_cast<unsigned char>(text[i++]);
        if ((trail & 0xC0) != 0x80)
        {
            return 0;
        }
        c = (c << 6) | (trail & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 80 hexadecimal that a two-byte form must reach, and is
    // refused.
    return c < kShortest[nTrail] ? 0 : c; // an overlong form is no character
}

// A byte written as it is in element text and attribute values alike: not
// markup, no control character, and not the first byte of EF BF BE/BF.
bool PlainTextByte(unsigned char c)
{
    return c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != 0xEF;
}

void RefuseUnlessName(std::string_view name)
{
    if (!IsXmlName(name))
    {
        throw CLtException(u"The name [" + platform::base::Utf8ToUtf16(name) +
                           u"] is not a valid XML name");
    }
}
} // namespace

bool IsXmlName(std::string_view name)
{
    if (name.empty())
    {
        return false;
    }
    // The names written are nearly all ASCII letters: those are told at once.
    const auto letter = [](unsigned char c)
    { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    std::size_t i = 0;
    if (letter(static_cast<unsigned char>(name[0])))
    {
        ++i;
    }
    else if (!IsNameStart(NextCodePoint(name, i)))
    {
        return false;
    }
    while (i < name.size())
    {
        const auto c = static_cast<unsigned char>(name[i]);
        if (letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')
        {
            ++i;
        }
        else if (!IsNameChar(NextCodePoint(name, i)))
        {
            return false;
        }
    }
    return true;
}

void AppendEscaped(std::string& out, std::string_view value, bool bAttribute)
{
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        // A run of characters written as they are goes in at once.
        std::size_t end = i;
        while (end < value.size() && PlainTextByte(static_cast<unsigned char>(value[end])))
        {
            ++end;
        }
        if (end > i)
        {
            out.append(value.data() + i, end - i);
            // For "a&b" the run "a" goes in, i lands on the ampersand, which is replaced, and the
            // loop's increment moves on to the run "b".
            i = end;
            if (i == value.size())
            {
                break;
            }
        }
        const unsigned char c = static_cast<unsigned char>(value[i]);
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += bAttribute ? "&quot;" : "\"";
            break;
        case '\r':
            // Written as a reference in text too, because a parser turns a bare carriage return
            // into a line feed.
            out += "&#xD;";
            break;
        case '\n':
            // In an attribute a parser would turn a bare line feed or tab into a space, so both
            // become references there.
            out += bAttribute ? "&#xA;" : "\n";
            break;
        case '\t':
            out += bAttribute ? "&#x9;" : "\t";
            break;
        default:
            if (c < 0x20)
            {
                throw CLtException(u"The text holds a control character that XML cannot carry");
            }
            // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
            if (c == 0xEF && i + 2 < value.size() &&
                static_cast<unsigned char>(value[i + 1]) == 0xBF &&
                (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xBE)
            {
                throw CLtException(u"The text holds a character that XML cannot carry");
            }
            // Reached by EF in an allowed sequence, such as EF BF BD, whose last byte masks to BC
            // and not BE. The bytes after it go in with the next run.
            out += static_cast<char>(c);
        }
    }
}

CXmlWriter::CXmlWriter(const CXmlSerializationContext& context) : m_context(context) {}

void CXmlWriter::WriteDeclaration(std::string_view encoding)
{
    m_szOut += "<?xml version=\"1.0\"";
    if (!encoding.empty())
    {
        m_szOut += " encoding=\"";
        m_szOut += encoding;
        m_szOut += '"';
    }
    m_szOut += "?>\n";
}

std::string CXmlWriter::Resolve(const std::string& szNamespace, std::string& szDeclaration)
{
    // Searched from the innermost declaration outwards. When one is found, szDeclaration stays as
    // it was and nothing is declared again.
    for (auto it = m_scope.rbegin(); it != m_scope.rend(); ++it)
    {
        if (it->first == szNamespace)
        {
            return it->second;
        }
    }
    const std::string* pAlias = m_context.GetNamespaceAliases().FindPrefix(szNamespace);
    // The counter is not lowered when an element ends, so two siblings that each declare the same
    // namespace without an alias get ns1 and then ns2.
    std::string prefix = pAlias ? *pAlias : "ns" + std::to_string(++m_nGeneratedPrefixes);
    RefuseUnlessName(prefix);
    m_scope.emplace_back(szNamespace, prefix);
    szDeclaration += " xmlns:" + prefix + "=\"";
    AppendEscaped(szDeclaration, szNamespace, true);
    szDeclaration += '"';
    return prefix;
}

std::string CXmlWriter::PrefixFor(const std::string& szNamespace)
{
    std::string declaration;
    std::string prefix = Resolve(szNamespace, declaration);
    m_szOut += declaration;
    return prefix;
}

void CXmlWriter::AppendQualified(const std::string& szPrefix, std::string_view name)
{
    if (!szPrefix.empty())
    {
        m_szOut += szPrefix;
        m_szOut += ':';
    }
    m_szOut += name;
}

void CXmlWriter::StartElement(const std::string& szNamespace, std::string_view name)
{
    // Checked first, so that a refused name leaves the output and the parent's start tag
    // untouched.
    RefuseUnlessName(name);
    CloseStartTag();
    // Taken before Resolve adds to the scope, so that this element's own declaration is dropped
    // with it.
    const std::size_t nScope = m_scope.size();
    // Held back because the prefix must be known before the name is written, while the declaration
    // follows the name: <ns1:a xmlns:ns1="u".
    std::string declaration;
    const std::string prefix =
        szNamespace.empty() ? std::string() : Resolve(szNamespace, declaration);
    m_szOut += '<';
    const std::size_t nNameStart = m_szOut.size();
    AppendQualified(prefix, name);
    m_open.push_back({m_szOut.substr(nNameStart), nScope});
    m_szOut += declaration;
    m_bStartTagOpen = true;
}

void CXmlWriter::Attribute(const std::string& szNamespace, std::string_view name,
                           std::string_view value)
{
    RefuseUnlessName(name);
    // A namespace not yet in scope is declared here, ahead of the attribute that uses it, and
    // belongs to the element whose tag is open.
    std::string prefix = szNamespace.empty() ? std::string() : PrefixFor(szNamespace);
    m_szOut += ' ';
    AppendQualified(prefix, name);
    m_szOut += "=\"";
    AppendEscaped(m_szOut, value, true);
    m_szOut += '"';
}

void CXmlWriter::CloseStartTag()
{
    if (m_bStartTagOpen)
    {
        m_szOut += '>';
        m_bStartTagOpen = false;
    }
}

void CXmlWriter::Text(std::string_view value)
{
    if (value.empty())
    {
        return; // an empty element stays <name/>
    }
    CloseStartTag();
    AppendEscaped(m_szOut, value, false);
}

void CXmlWriter::EndElement()
{
    COpenElement element = std::move(m_open.back());
    m_open.pop_back();
    // The tag is still open only if neither text nor a child was written, so the element can close
    // itself.
    if (m_bStartTagOpen)
    {
        m_szOut += "/>";
        m_bStartTagOpen = false;
    }
    else
    {
        m_szOut += "</";
        m_szOut += element.szQualifiedName;
        m_szOut += '>';
    }
    // Prefixes declared in this element end with it; later siblings must declare them again.
    m_scope.resize(element.nScopeSize);
}
} // namespace LtXmlLib9
