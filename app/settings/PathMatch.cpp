/*
 * Reduces phone and PC paths to comparable text keys and answers by hash lookup. KeyOf rewrites a
 * PC path as the phone place it stands for and says whether the whole phone path or the part after
 * its drive is to be compared. Phone items are indexed in both forms for Find, and PC paths go
 * into matching sets for IsPaired. Both answer from what was added before the call.
 */
#include "app/settings/PathMatch.h"

#include "app/settings/ComMediaMgt.h"
#include "platform/base/case.h"

namespace
{
std::u16string Fold(std::u16string_view text)
{
    return platform::base::FoldCase(text);
}

// A path as the indexes keep it: without case and without a final "/", so
// the phone's root "/" is the empty text.
std::u16string Canonical(std::u16string_view text)
{
    std::u16string folded = Fold(text);
    // Removes every trailing separator of either kind, so "/DCIM//" becomes "/dcim"; separators
    // inside the path stay as they are.
    while (!folded.empty() && (folded.back() == u'/' || folded.back() == u'\\'))
    {
        folded.pop_back();
    }
    return folded;
}

// The phone root and a path below it, with one separator between them.
std::u16string Below(const std::u16string& root, std::u16string_view rest)
{
    return Canonical(Canonical(root) + (rest.empty() || rest.front() == u'/' ? u"" : u"/") +
                     std::u16string(rest));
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

CPathMatch::CPathMatch(const std::u16string& phoneRoot, const std::u16string& rootFolder,
                       const std::u16string& importFolder)
    : m_strPhoneRoot(phoneRoot), m_strPhoneRootLower(Fold(phoneRoot)),
      m_strRootFolder(Fold(rootFolder)), m_strImportFolder(Fold(importFolder))
{
}

std::u16string CPathMatch::PhoneLibraryPath(CComMediaMgt* phone)
{
    if (phone == nullptr)
    {
        return {};
    }
    const ItemID rootId = phone->GetRootID();
    const ItemID library = phone->GetItemID(rootId, 0, 1);
    CMediaGroupProperty root;
    phone->GetItemAttribute(library != 0 ? library : rootId, &root);
    return root.m_strFullPath;
}

std::u16string CPathMatch::PartAfterDrive(const std::u16string& phonePath)
{
    // "E:/DCIM/Trip/" gives "/dcim/trip"; a path without a colon is used whole.
    const std::size_t colon = phonePath.find(u':');
    return Canonical(colon == std::u16string::npos
                         ? std::u16string_view(phonePath)
                         : std::u16string_view(phonePath).substr(colon + 1));
}

// The cases run from special to general. With root folder "d:/media" and phone root "/sdcard",
// "D:/Media/Trip" loses the root folder and becomes "/sdcard/trip".
std::optional<CPathMatch::Key> CPathMatch::KeyOf(const std::u16string& pcPath) const
{
    const std::u16string c = Fold(pcPath);
    if (Canonical(c) == Canonical(m_strImportFolder + m_strPhoneRootLower))
    {
        return Key{true, Below(m_strPhoneRoot, u"/corvana tessaly import" + m_strPhoneRootLower)};
    }
    // The added separator makes folder names match whole: "d:/media" itself is found,
    // "d:/media2/a" is not.
    const std::u16string withSeparator = c + u"/";
    if (withSeparator.find(m_strRootFolder + u"/") != std::u16string::npos)
    {
        if (withSeparator.find(m_strImportFolder + u"/") != std::u16string::npos)
        {
            // What follows the import folder already is a full phone path, so the phone root is
            // not put in front.
            return Key{false, Canonical(Without(c, m_strImportFolder))};
        }
        return Key{false, Below(m_strPhoneRootLower, Without(c, m_strRootFolder))};
    }
    if (!c.empty() && c.front() == u'/')
    {
        return Key{false, Below(m_strPhoneRootLower, c)};
    }
    if (c.find(u':') == std::u16string::npos)
    {
        return Key{false, Canonical(c)};
    }
    return std::nullopt; // a drive path outside the root folder names no phone place
}

void CPathMatch::AddPhoneItem(const std::u16string& phonePath, ItemID id)
{
    // emplace leaves an existing entry alone, which keeps the first item of a path.
    m_byPart.emplace(PartAfterDrive(phonePath), id);
    m_byWhole.emplace(Canonical(phonePath), id);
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
    // A PC path that names no phone place is dropped silently.
    if (const std::optional<Key> key = KeyOf(pcPath))
    {
        (key->wholePath ? m_pcWholes : m_pcParts).insert(key->text);
    }
}

bool CPathMatch::IsPaired(const std::u16string& phonePath) const
{
    // A phone path does not tell which form a PC key took, so both sets are tested.
    return m_pcParts.count(PartAfterDrive(phonePath)) != 0 ||
           m_pcWholes.count(Canonical(phonePath)) != 0;
}

bool CPathMatch::Matches(const std::u16string& phonePath, const std::u16string& pcPath) const
{
    const std::optional<Key> key = KeyOf(pcPath);
    if (!key)
    {
        return false;
    }
    return key->wholePath ? Canonical(phonePath) == key->text
                          : PartAfterDrive(phonePath) == key->text;
}
