#include "outside/LtXmlLib9U_vc80/XmlWriter.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"

namespace LtXmlLib9
{
void AppendEscaped(std::string& out, std::string_view value, bool bAttribute)
{
    for (std::size_t i = 0; i < value.size(); ++i)
    {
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
            out += "&#xD;";
            break;
        case '\n':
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
    for (auto it = m_scope.rbegin(); it != m_scope.rend(); ++it)
    {
        if (it->first == szNamespace)
        {
            return it->second;
        }
    }
    const std::string* pAlias = m_context.GetNamespaceAliases().FindPrefix(szNamespace);
    std::string prefix = pAlias ? *pAlias : "ns" + std::to_string(++m_nGeneratedPrefixes);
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
    CloseStartTag();
    const std::size_t nScope = m_scope.size();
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
    m_scope.resize(element.nScopeSize);
}
} // namespace LtXmlLib9
