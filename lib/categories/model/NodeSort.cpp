/*
 * Orders nodes by up to three attributes packed into one DWORD key. PlanOf unpacks the key into
 * attributes and signs, PartOf reads one attribute of a node into a comparable value, and Compare
 * sets two such values against each other. CompareNodes does this for a single pair, while
 * SortNodes reads the values of a whole list first and then sorts by them.
 */
#include "lib/categories/model/NodeSort.h"

#include "lib/categories/model/FileNode.h"
#include "platform/base/case.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

namespace
{
constexpr int kKeyParts = 3;

// One attribute of one node, ready to compare.
struct KeyPart
{
    bool bComparable = false;
    bool bText = false;
    std::u16string strText;
    INT64 nValue = 0;
};

// Text is case-folded here so that Compare can work on plain code units. Attributes 4 to 7 are
// comparable for files only; an unknown attribute stays incomparable and so never decides an
// order.
KeyPart PartOf(const CBaseNode* node, int attribute)
{
    KeyPart part;
    const bool file = !node->IsCategory();
    switch (attribute)
    {
    case 1:
        part.bComparable = part.bText = true;
        part.strText = platform::base::FoldCase(node->GetLabel());
        return part;
    case 4:
        part.nValue = file ? static_cast<INT64>(static_cast<const CFileNode*>(node)->GetSize()) : 0;
        break;
    case 5:
        part.nValue = static_cast<INT64>(node->GetCreated());
        break;
    case 6:
        part.nValue = static_cast<INT64>(node->GetModified());
        break;
    case 7:
        part.nValue = static_cast<INT64>(node->GetAccessed());
        break;
    default:
        if (attribute >= 11 && attribute <= 26)
        {
            part.bComparable = true;
            // Attributes 11 to 26 map to custom integers 0 to 15, and 27 to 42 below to custom
            // texts 0 to 15.
            part.nValue = node->GetCustomInteger(attribute - 11);
        }
        else if (attribute >= 27 && attribute <= 42)
        {
            part.bComparable = part.bText = true;
            part.strText = platform::base::FoldCase(node->GetCustomText(attribute - 27));
        }
        return part;
    }
    part.bComparable = file;
    return part;
}

int Compare(const KeyPart& a, const KeyPart& b)
{
    if (!a.bComparable || !b.bComparable)
    {
        // A tie hands the decision to the next part of the key.
        return 0;
    }
    if (a.bText)
    {
        return a.strText.compare(b.strText);
    }
    return a.nValue < b.nValue ? -1 : (a.nValue > b.nValue ? 1 : 0);
}

struct Plan
{
    int nParts = 0;
    std::array<int, kKeyParts> anAttributes{};
    std::array<int, kKeyParts> anSigns{1, 1, 1};
};

Plan PlanOf(DWORD key)
{
    Plan plan;
    for (int i = 0; i < kKeyParts; ++i)
    {
        // The lowest byte is the first attribute, and a zero byte ends the plan even if a later
        // byte is set.
        const int attribute = static_cast<int>((key >> (8 * i)) & 0xFF);
        if (attribute == 0)
        {
            break;
        }
        plan.anAttributes[i] = attribute;
        // Bits 25 and 26 give the second and third parts the direction of the first; a clear bit
        // reverses them. Key 0x02000401 sorts by attribute 1, then 4 in the same direction;
        // 0x00000401 reverses the 4.
        plan.anSigns[i] = i == 0 || ((key >> (24 + i)) & 1) ? 1 : -1;
        plan.nParts = i + 1;
    }
    return plan;
}
} // namespace

int CompareNodes(const CBaseNode* a, const CBaseNode* b, DWORD key)
{
    const Plan plan = PlanOf(key);
    for (int i = 0; i < plan.nParts; ++i)
    {
        const int result =
            Compare(PartOf(a, plan.anAttributes[i]), PartOf(b, plan.anAttributes[i]));
        if (result != 0)
        {
            return result * plan.anSigns[i];
        }
    }
    return 0;
}

void SortNodes(std::vector<CFileNode*>& nodes, DWORD key, bool ascending)
{
    const Plan plan = PlanOf(key);
    if (nodes.size() < 2 || plan.nParts == 0)
    {
        return;
    }
    // Values are read once per node, since folding text anew in each comparison would be costly.
    // The sort then moves indices, not these rows.
    std::vector<std::array<KeyPart, kKeyParts>> keys(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n)
    {
        for (int i = 0; i < plan.nParts; ++i)
        {
            keys[n][i] = PartOf(nodes[n], plan.anAttributes[i]);
        }
    }
    std::vector<std::size_t> order(nodes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y)
                     {
                         for (int i = 0; i < plan.nParts; ++i)
                         {
                             const int result = Compare(keys[x][i], keys[y][i]) * plan.anSigns[i];
                             if (result != 0)
                             {
                                 // Descending flips the test instead of reversing the result, so
                                 // nodes equal in every part keep their incoming order either way.
                                 return ascending ? result < 0 : result > 0;
                             }
                         }
                         return false;
                     });
    std::vector<CFileNode*> sorted(nodes.size());
    for (std::size_t n = 0; n < order.size(); ++n)
    {
        sorted[n] = nodes[order[n]];
    }
    nodes.swap(sorted);
}
