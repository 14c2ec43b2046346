/*
 * Turns a playlist's plain name and origin into its name on the phone and back, and answers
 * attribute questions about a playlist. MakeName and ParseName share one suffix table and one test
 * for the escape mark, so a change to either must keep both directions matching. For attributes,
 * the flags word from GetFlags says which data Convert needs, and the base version of Convert is
 * asked before the subclass looks at that data.
 */
#include "lib/device/portable/PLAManagers.h"

#include "lib/device/portable/WpdSupport.h"

#include <array>

namespace Portawrap
{
namespace
{
struct Suffix
{
    std::int32_t type;
    std::u16string_view text;
};
// Tested in this order when a name is read.
constexpr std::array<Suffix, 3> kSuffixes = {{
    {PLA_TYPE_ITUNES, u"_iTunes"},
    {PLA_TYPE_WMP, u"_WMP"},
    {PLA_TYPE_PODCAST, u"_Podcast"},
}};

// No suffix is the end of another, so at most one can match.
const Suffix* SuffixOf(std::u16string_view name)
{
    for (const Suffix& suffix : kSuffixes)
    {
        if (EndsWith(name, suffix.text))
        {
            return &suffix;
        }
    }
    return nullptr;
}

// Whether a plain name of the phone's own needs the mark to read back as itself.
bool NeedsMark(std::u16string_view plain)
{
    return SuffixOf(plain) || EndsWith(plain, CPLATypeManageNameImpl::kOwnMark);
}
} // namespace

std::optional<std::u16string> CPLATypeManageNameImpl::MakeName(const std::u16string& plain,
                                                               std::int32_t type)
{
    if (type == PLA_TYPE_DEVICE)
    {
        // "Gym" stays as it is, "Gym_WMP" becomes "Gym_WMP_Own" and "Gym_Own" becomes
        // "Gym_Own_Own".
        return NeedsMark(plain) ? plain + std::u16string(kOwnMark) : plain;
    }
    for (const Suffix& suffix : kSuffixes)
    {
        // The type must equal one entry; a sum of bits such as 6 matches none and gives nullopt.
        if (suffix.type == type)
        {
            return plain + std::u16string(suffix.text);
        }
    }
    return std::nullopt;
}

PlaylistName CPLATypeManageNameImpl::ParseName(const std::u16string&,
                                               const std::u16string& fullName)
{
    if (const Suffix* suffix = SuffixOf(fullName))
    {
        return {fullName.substr(0, fullName.size() - suffix->text.size()), suffix->type};
    }
    if (EndsWith(fullName, kOwnMark))
    {
        const std::u16string plain = fullName.substr(0, fullName.size() - kOwnMark.size());
        // The mark is cut only where MakeName would have put it: "Gym_WMP_Own" gives "Gym_WMP",
        // but "Gym_Own" keeps its full text because "Gym" alone needs no mark.
        if (NeedsMark(plain))
        {
            return {plain, PLA_TYPE_DEVICE};
        }
    }
    return {fullName, PLA_TYPE_DEVICE};
}

std::optional<std::u16string>
CPLATypeManageNameImpl::MakeRenamedName(const std::u16string& puid,
                                        const std::u16string& currentFullName,
                                        const std::u16string& newPlain)
{
    // Renaming "Gym_WMP" to "Run" gives "Run_WMP". ParseName yields one of the four types, so
    // MakeName finds an answer here.
    return MakeName(newPlain, ParseName(puid, currentFullName).type);
}

std::uint32_t CPLAAttributeManageBase::GetFlags(std::int32_t attribute) const
{
    auto it = m_table.find(attribute);
    return it == m_table.end() ? 0 : it->second;
}

bool CPLAAttributeManageBase::Convert(std::uint32_t, const AttributeData&, std::int32_t attribute,
                                      std::int32_t& out) const
{
    // The subclasses ask this first, so their table entry for attribute 2 has no say in the
    // answer.
    if (attribute != 2)
    {
        return false;
    }
    out = 0;
    return true;
}

namespace
{
bool IsConstantOne(std::uint32_t flags)
{
    return (flags & PLA_FLAG_CONSTANT) && (flags & PLA_SELECTOR_MASK) == 1;
}
} // namespace

// 0x20000004 asks for the attributes of the references, 0x80000001 is the constant 1, 0x20000003
// asks for the attributes of the file name and 0x40000001 for the can-delete value.
CPLAAttributeManageGeneric::CPLAAttributeManageGeneric()
    : CPLAAttributeManageBase({{0, 0x20000004},
                               {1, 0x20000004},
                               {2, 0x20000004},
                               {3, 0x20000004},
                               {4, 0x80000001},
                               {5, 0x20000003},
                               {6, 0x40000001}})
{
}

bool CPLAAttributeManageGeneric::Convert(std::uint32_t flags, const AttributeData& data,
                                         std::int32_t attribute, std::int32_t& out) const
{
    if (CPLAAttributeManageBase::Convert(flags, data, attribute, out))
    {
        return true;
    }
    if (flags & PLA_FLAG_CONSTANT)
    {
        if (IsConstantOne(flags))
        {
            out = 1;
        }
        return true;
    }
    if (const auto* bits = std::get_if<std::uint32_t>(&data); bits && (flags & PLA_FLAG_ATTRIBUTES))
    {
        // Bits 3 (read and write) give 1, bits 5 (read and delete) give 0.
        out = (*bits & 2) ? 1 : 0; // can write
        return true;
    }
    if (const auto* value = std::get_if<bool>(&data);
        value && (flags & PLA_FLAG_VALUE) && (flags & PLA_SELECTOR_MASK) == 1)
    {
        out = *value ? 1 : 0;
    }
    return true;
}

CPLAAttributeManageQuillon::CPLAAttributeManageQuillon()
    : CPLAAttributeManageBase({{0, 0x40000002},
                               {1, 0x40000002},
                               {2, 0x40000002},
                               {3, 0x40000002},
                               {4, 0x80000001},
                               {5, 0x40000002},
                               {6, 0x40000002},
                               {9, 0x40000002}}),
      m_activities({u"QUILLON_All_Songs", u"QUILLON_Walking", u"QUILLON_Running", u"QUILLON_Hiking",
                    u"QUILLON_Cycling", u"QUILLON_Gym"})
{
}

bool CPLAAttributeManageQuillon::Convert(std::uint32_t flags, const AttributeData& data,
                                         std::int32_t attribute, std::int32_t& out) const
{
    if (CPLAAttributeManageBase::Convert(flags, data, attribute, out))
    {
        return true;
    }
    // Attributes 0 and 3 are granted whatever their table entry or the playlist's name says;
    // attribute 4 gets here through its constant.
    if (attribute == 0 || attribute == 3 || IsConstantOne(flags))
    {
        out = 1;
        return true;
    }
    if (const auto* name = std::get_if<std::u16string>(&data);
        name && (flags & PLA_FLAG_VALUE) && (flags & PLA_SELECTOR_MASK) == 2)
    {
        // The whole name must match an entry: "QUILLON_Running" gives 0, while "Running" gives 1.
        out = m_activities.count(*name) ? 0 : 1;
    }
    return true;
}
} // namespace Portawrap
