/*
 * Turns a node id and an attribute number into bytes in the caller's untyped buffer. The number
 * alone decides the type written: a text, a 32-bit or 64-bit integer, or a single byte.
 * ReadNodeAttribute picks the source from the number and the kind of node, while
 * AttributeElementSize gives the spacing of the same values in a bulk read, so the ranges in both
 * must change together.
 */
#include "lib/categories/NodeAttributes.h"

#include "lib/categories/CategorySession.h"
#include "lib/categories/ExportHelpers.h"
#include "lib/categories/model/Category.h"
#include "platform/base/time.h"

#include <cstring>

namespace
{
void PutValue(void* out, UINT64 value)
{
    std::memcpy(out, &value, sizeof value);
}
} // namespace

std::size_t AttributeElementSize(int attribute)
{
    // With the Windows MAX_PATH of 260 and two-byte units, a text takes 520 bytes.
    if ((attribute >= 1 && attribute <= 3) || (attribute >= 27 && attribute <= 42))
    {
        return MAX_PATH * sizeof(WCHAR);
    }
    return attribute >= 11 && attribute <= 26 ? sizeof(INT32) : sizeof(UINT64);
}

INT32 ReadNodeAttribute(CCategorySession& session, ItemID id, int attribute, void* out)
{
    if (session.IsBusy())
    {
        return 1;
    }
    CBaseNode* pNode = session.FindNode(id);
    if (attribute >= 11)
    {
        if (attribute > 42 || pNode == nullptr || pNode->IsCategory() || out == nullptr)
        {
            return 1;
        }
        // Attribute 11 is integer 0. With 16 slots of each kind, as the ranges in
        // AttributeElementSize have it, 27 gives index 16 and so text 0.
        const int index = attribute - 11;
        if (index < kCustomAttributeCount)
        {
            const INT32 value = pNode->GetCustomInteger(index);
            std::memcpy(out, &value, sizeof value);
        }
        // A text too long for the caller's buffer is refused, not cut.
        else if (!PutPath(static_cast<WCHAR*>(out),
                          pNode->GetCustomText(index - kCustomAttributeCount)))
        {
            return 1;
        }
        return 0;
    }
    // What gets here is 10 or below 1; the root answers it, whichever node the id names.
    if (attribute < 1 || attribute > 9)
    {
        return session.Root() != nullptr ? session.Root()->GetItemAttribute(attribute, out) : 1;
    }
    if (attribute == 1 && id == 0)
    {
        pNode = session.Root();
    }
    if (attribute <= 3)
    {
        if (pNode == nullptr)
        {
            return 1;
        }
        // For a text, a null buffer just asks whether the node exists.
        if (out == nullptr)
        {
            return 0;
        }
        std::u16string text;
        if (attribute == 2 && !pNode->GetDisplayPath(text))
        {
            return E_FAIL;
        }
        const std::u16string_view value = attribute == 1   ? pNode->GetLabel()
                                          : attribute == 2 ? std::u16string_view(text)
                                                           : pNode->GetPath();
        return PutPath(static_cast<WCHAR*>(out), value) ? 0 : 1;
    }
    if (pNode == nullptr)
    {
        return 2;
    }
    const bool file = !pNode->IsCategory();
    // Attributes 4, 7 and 8 belong to files and 9 to categories; this check is also what makes the
    // casts below valid.
    if ((!file && (attribute == 4 || attribute == 7 || attribute == 8)) || (file && attribute == 9))
    {
        return 2;
    }
    if (out == nullptr)
    {
        return 1;
    }
    switch (attribute)
    {
    case 4:
        PutValue(out, static_cast<CFileNode*>(pNode)->GetSize());
        break;
    case 5:
        PutValue(out, pNode->GetCreated());
        break;
    case 6:
        // A modified time of 0 is answered with the current time, so two reads of such a node can
        // differ.
        PutValue(out, pNode->GetModified() != 0 ? pNode->GetModified()
                                                : platform::base::FileTimeToUInt64(
                                                      platform::base::GetSystemTimeAsFileTime()));
        break;
    case 7:
        PutValue(out, pNode->GetAccessed());
        break;
    case 8:
        *static_cast<BYTE*>(out) = pNode->IsLibrary() ? 1 : 0;
        break;
    default:
        return static_cast<CCategory*>(pNode)->GetItemAttribute(9, out);
    }
    return 0;
}
