#include "app/settings/PathMatch.h"

#include "app/settings/ComMediaMgt.h"
#include "platform/base/case.h"

namespace
{
std::u16string Fold(std::u16string_view text)
{
    return platform::base::FoldCase(text);
}

// The text with the first occurrence of the part taken out.
std::u16string Without(const std::u16string& text, const std::u16string& part)
{
    const std::size_t at = text.find(part);
    if (at == std::u16string::npos)
    {
        return text;
    }
    return text.substr(0, at) + text.substr(at + part.size());
}
} // namespace

CPathMatch::CPathMatch(CComMediaMgt* phone, std::u16string rootFolder, std::u16string importFolder)
    : m_strRootFolder(Fold(rootFolder)), m_strImportFolder(Fold(importFolder))
{
    if (phone == nullptr)
    {
        return;
    }
    CMediaGroupProperty root;
    phone->GetItemAttribute(phone->GetRootID(), &root);
    m_strPhoneRoot = root.m_strFullPath;
    m_strPhoneRootLower = Fold(root.m_strFullPath);
    m_bReady = true;
}

std::u16string CPathMatch::PartAfterDrive(const std::u16string& phonePath)
{
    if (phonePath == u"/" || phonePath == u"\\")
    {
        return {};
    }
    const std::u16string folded = Fold(phonePath);
    const std::size_t colon = folded.find(u':');
    return colon == std::u16string::npos ? folded : folded.substr(colon + 1);
}

std::optional<CPathMatch::Key> CPathMatch::KeyOf(const std::u16string& pcPath) const
{
    if (!m_bReady)
    {
        return std::nullopt;
    }
    const std::u16string c = Fold(pcPath);
    if (c == m_strImportFolder + m_strPhoneRootLower)
    {
        return Key{true, Fold(m_strPhoneRoot + u"/corvana tessaly import" + m_strPhoneRootLower)};
    }
    const std::u16string withSeparator = c + u"/";
    if (withSeparator.find(m_strRootFolder + u"/") != std::u16string::npos)
    {
        if (withSeparator.find(m_strImportFolder + u"/") != std::u16string::npos)
        {
            return Key{false, Without(c, m_strImportFolder)};
        }
        return Key{false, m_strPhoneRootLower + Without(c, m_strRootFolder)};
    }
    if (!c.empty() && c.front() == u'/')
    {
        return Key{false, m_strPhoneRootLower + u"/" + c.substr(1)};
    }
    if (c.find(u':') == std::u16string::npos)
    {
        return Key{false, c};
    }
    return std::nullopt; // a drive path outside the root folder names no phone place
}

void CPathMatch::AddPhoneItem(const std::u16string& phonePath, ItemID id)
{
    m_byPart.emplace(PartAfterDrive(phonePath), id);
    m_byWhole.emplace(Fold(phonePath), id);
}

ItemID CPathMatch::Find(const std::u16string& pcPath) const
{
    const std::optional<Key> key = KeyOf(pcPath);
    if (!key)
    {
        return 0;
    }
    const auto& index = key->wholePath ? m_byWhole : m_byPart;
    const auto found = index.find(key->text);
    return found == index.end() ? 0 : found->second;
}

void CPathMatch::AddPCPath(const std::u16string& pcPath)
{
    if (const std::optional<Key> key = KeyOf(pcPath))
    {
        (key->wholePath ? m_pcWholes : m_pcParts).insert(key->text);
    }
}

bool CPathMatch::IsPaired(const std::u16string& phonePath) const
{
    return m_pcParts.count(PartAfterDrive(phonePath)) != 0 ||
           m_pcWholes.count(Fold(phonePath)) != 0;
}

bool CPathMatch::Matches(const std::u16string& phonePath, const std::u16string& pcPath) const
{
    const std::optional<Key> key = KeyOf(pcPath);
    if (!key)
    {
        return false;
    }
    return key->wholePath ? Fold(phonePath) == key->text : PartAfterDrive(phonePath) == key->text;
}
