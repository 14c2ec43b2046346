// The node tree: walking it by id and reading and writing node attributes.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/NodeAttributes.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"

#include <algorithm>
#include <cstring>

namespace
{
// The index of each visible file child, or of each sub-category.
template <typename Visit>
void ForEachChild(CCategory& category, bool subCategories, int limit, Visit visit)
{
    int seen = 0;
    if (subCategories)
    {
        for (CCategory* pChild : category.GetCategoryArray())
        {
            // The count is compared before it grows: limit 2 visits the children at 0 and 1 and
            // stops at the third.
            if (seen++ >= limit)
            {
                return;
            }
            visit(pChild);
        }
        return;
    }
    for (CFileNode* pChild : category.GetFileArray())
    {
        // Hidden files are passed over before counting, so they use up none of the limit.
        if (!pChild->IsVisible())
        {
            continue;
        }
        if (seen++ >= limit)
        {
            return;
        }
        visit(pChild);
    }
}
} // namespace

// Climbs from the session's root to the topmost parent, as the root may itself hang below another
// node. Answers 0 without a session or root.
ItemID NShelver_GetRootID(void* session)
{
    const auto body = [&]() -> ItemID
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->Root() == nullptr)
        {
            return 0;
        }
        CBaseNode* pTop = pSession->Root();
        while (pTop->GetParent() != nullptr)
        {
            pTop = pTop->GetParent();
        }
        return pTop->GetID();
    };
    return GuardExport("NShelver_GetRootID", ItemID{0}, body);
}

// One answer, 0, stands for several cases: no session, a busy one, an unknown node and a node with
// no parent.
ItemID NShelver_GetParentID(void* session, ItemID node)
{
    const auto body = [&]() -> ItemID
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return 0;
        }
        CBaseNode* pNode = pSession->FindNode(node);
        return pNode != nullptr && pNode->GetParent() != nullptr ? pNode->GetParent()->GetID() : 0;
    };
    return GuardExport("NShelver_GetParentID", ItemID{0}, body);
}

// Counts the files of a category, or its sub-categories when kind is not 0. An unknown category
// counts as 0; a busy session answers 1 before the tree is looked at.
INT32 NShelver_GetNum(void* session, ItemID category, INT32 kind)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        pSession->SetLastError(1);
        if (pSession->IsBusy())
        {
            return 1;
        }
        CCategory* pCategory = pSession->FindCategory(category);
        return pCategory == nullptr ? 0 : pCategory->GetNum(kind != 0);
    };
    return WithSession("NShelver_GetNum", session, INT32{2}, INT32{1}, body);
}

ItemID NShelver_GetItemID(void* session, ItemID category, BYTE subCategories, INT32 index)
{
    const auto body = [&](CCategorySession* pSession) -> ItemID
    {
        CCategory* pCategory = pSession->IsBusy() ? nullptr : pSession->FindCategory(category);
        if (pCategory == nullptr)
        {
            return 0;
        }
        const ItemID child = pCategory->GetItemID(subCategories != 0, index);
        // Marks the child as handed out, so that NShelver_GetNextNewItems will not report it
        // again. An id that FindNode does not know is returned without a mark.
        if (CBaseNode* pChild = pSession->FindNode(child))
        {
            pChild->SetHandedOut();
        }
        return child;
    };
    return WithSession("NShelver_GetItemID", session, ~ItemID{0}, ItemID{0}, body);
}

// Hands out children the caller has not been given yet, in batches. The mark sits on the node, so
// no position is kept between calls: with 25 new children and max 10, calls return 10, 10, 5 and
// then 0.
INT32 NShelver_GetNextNewItems(void* session, ItemID category, INT32 max, ItemID* out,
                               BYTE subCategories)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        if (!pSession || out == nullptr || max <= 0)
        {
            return 0;
        }
        CCategory* pCategory = pSession->FindCategory(category);
        if (pCategory == nullptr)
        {
            return 0;
        }
        // The walk stops after this many children, and those handed out earlier count towards it
        // as well.
        const int count = pCategory->GetNum(subCategories != 0);
        INT32 stored = 0;
        ForEachChild(*pCategory, subCategories != 0, count,
                     [&](CBaseNode* pChild)
                     {
                         // Room is tested before the mark is set. A child that no longer fits
                         // stays unmarked and comes with the next call; marking it first would
                         // lose it.
                         if (stored < max && !pChild->IsHandedOut())
                         {
                             pChild->SetHandedOut();
                             out[stored++] = pChild->GetID();
                         }
                     });
        return stored;
    };
    return GuardExport("NShelver_GetNextNewItems", INT32{0}, body);
}

INT32 NShelver_GetItemIndexByID(void* session, ItemID category, BYTE subCategories, ItemID child)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pCategory = pSession->FindCategory(category);
        if (pCategory == nullptr)
        {
            return 0;
        }
        if (subCategories != 0)
        {
            return pCategory->IndexOfCategory(pSession->FindCategory(child));
        }
        CFileNode* pFile = pSession->FindFile(child);
        return pFile == nullptr ? -1 : pCategory->IndexOfFile(pFile);
    };
    return WithSession("NShelver_GetItemIndexByID", session, INT32{0}, INT32{-1}, body);
}

// The id must exist as the kind asked for: a file's id fails when category is set.
bool NShelver_CheckValidID(void* session, ItemID id, BYTE category)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        return category != 0 ? pSession->FindCategory(id) != nullptr
                             : pSession->FindFile(id) != nullptr;
    };
    return WithSession("NShelver_CheckValidID", session, false, false, body);
}

INT32 NShelver_AddAttribution(void* session, INT32 kind)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        return !pSession ? -1 : pSession->AddAttribution(kind);
    };
    return GuardExport("NShelver_AddAttribution", INT32{-1}, body);
}

// Answers 2 without a session and 1 when the read throws. The busy check is left to
// ReadNodeAttribute, so bulk reads get it for each file too.
INT32 NShelver_GetItemAttribute(void* session, ItemID node, INT32 attribute, void* out)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        return !pSession ? 2 : ReadNodeAttribute(*pSession, node, attribute, out);
    };
    return GuardExport("NShelver_GetItemAttribute", INT32{1}, body);
}

// Attributes 11 to 42 go to the file that node names. The others act on the root, and node is not
// looked at.
INT32 NShelver_SetItemAttribute(void* session, ItemID node, INT32 attribute, const void* value)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        if (pSession->IsBusy())
        {
            return 1;
        }
        if (attribute >= 11 && attribute <= 42)
        {
            CFileNode* pFile = pSession->FindFile(node);
            if (pFile == nullptr || value == nullptr)
            {
                return 1;
            }
            // 11 to 26 become integers 0 to 15, and 27 to 42 become texts 0 to 15.
            if (attribute <= 26)
            {
                INT32 number = 0;
                std::memcpy(&number, value, sizeof number);
                pFile->SetCustomInteger(attribute - 11, number);
            }
            else
            {
                pFile->SetCustomText(attribute - 27, TextOf(static_cast<const WCHAR*>(value)));
            }
            return 0;
        }
        CCategory* pRoot = pSession->Root();
        if (pRoot == nullptr)
        {
            return 1;
        }
        if (attribute == 10)
        {
            if (value == nullptr)
            {
                return 1;
            }
            const bool on = *static_cast<const BYTE*>(value) != 0;
            // Callers set the flag before every change; the walk is done
            // again only when some category may hold another flag.
            CNodeIndex& index = pSession->Index();
            // All three must hold: the session and the root already carry the flag, and the
            // index's generation is the one noted after the last walk.
            if (pSession->AutoSave() == on && pRoot->IsAutoSave() == on &&
                pSession->AutoSaveGiven() == index.AutoSaveGeneration())
            {
                return 0;
            }
            pSession->SetAutoSave(on);
            pRoot->SetAutoSave(on);
            for (CCategory* pCategory : pRoot->GetCategoryArray())
            {
                pCategory->SetAutoSave(on);
            }
            // The generation is noted after the walk, so a change that the walk itself makes to it
            // is included and does not force another walk next time.
            pSession->SetAutoSaveGiven(index.AutoSaveGeneration());
            return 0;
        }
        return pRoot->SetItemAttribute(attribute, value);
    };
    return WithSession("NShelver_SetItemAttribute", session, INT32{2}, INT32{1}, body);
}

// Sets integers and texts of one file in a single call. A null array or a count of 0 or less
// leaves that kind alone, and a count above kCustomAttributeCount is cut to it.
INT32 NShelver_SetItemExtAttributes(void* session, ItemID file, INT32 intCount, const INT32* ints,
                                    INT32 textCount, const WCHAR (*texts)[MAX_PATH])
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CFileNode* pFile = pSession->FindFile(file);
        if (pFile == nullptr)
        {
            return 1;
        }
        for (INT32 i = 0; ints != nullptr && i < std::min(intCount, kCustomAttributeCount); ++i)
        {
            pFile->SetCustomInteger(i, ints[i]);
        }
        for (INT32 i = 0; texts != nullptr && i < std::min(textCount, kCustomAttributeCount); ++i)
        {
            // The search ends one unit short of the array, so a text without a terminator is cut
            // to MAX_PATH - 1 units instead of being read past its end.
            const WCHAR* end = std::find(texts[i], texts[i] + MAX_PATH - 1, u'\0');
            pFile->SetCustomText(
                i, std::u16string_view(texts[i], static_cast<std::size_t>(end - texts[i])));
        }
        return 0;
    };
    return WithSession("NShelver_SetItemExtAttributes", session, INT32{2}, INT32{1}, body);
}

// Reads one attribute of a run of visible files. With first 2 and count 3, a category of ten
// visible files gives the files at 2, 3 and 4, and got becomes 3. The answer is 0 even when fewer
// or no files were left.
INT32 NShelver_GetItemAttributes(void* session, ItemID category, INT32 attribute, INT32 first,
                                 INT32 count, void* out, INT32* got)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pCategory = pSession->FindCategory(category);
        if (pCategory == nullptr || out == nullptr || got == nullptr)
        {
            return 1;
        }
        const std::size_t size = AttributeElementSize(attribute);
        *got = 0;
        int skipped = 0;
        for (CFileNode* pFile : pCategory->GetFileArray())
        {
            if (!pFile->IsVisible())
            {
                continue;
            }
            if (skipped++ < first)
            {
                continue;
            }
            if (*got >= count)
            {
                break;
            }
            // Elements lie size bytes apart: at 520 bytes per text, the third starts at byte 1040.
            BYTE* element = static_cast<BYTE*>(out) + size * static_cast<std::size_t>(*got);
            // An attribute that cannot be read leaves its element empty.
            if (ReadNodeAttribute(*pSession, pFile->GetID(), attribute, element) != 0)
            {
                std::memset(element, 0, size);
            }
            // Counted even when the read failed, so that each element still belongs to the file at
            // the same place in the run.
            ++*got;
        }
        return 0;
    };
    return WithSession("NShelver_GetItemAttributes", session, INT32{2}, INT32{1}, body);
}

INT32 NShelver_SetMatchMode(void* session, ItemID category, INT32 attribute, const WCHAR* value)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pCategory = pSession->FindCategory(category);
        return pCategory == nullptr ? 2 : pCategory->SetMatchMode(attribute, value);
    };
    return WithSession("NShelver_SetMatchMode", session, INT32{2}, INT32{2}, body);
}

// out must have room for MAX_PATH units. A busy session, an unknown category and a key that does
// not go in whole all answer 1.
INT32 NShelver_GetExternPlaylistType(void* session, ItemID category, WCHAR* out)
{
    const auto body = [&](CCategorySession* pSession) -> INT32
    {
        CCategory* pCategory = pSession->IsBusy() ? nullptr : pSession->FindCategory(category);
        if (pCategory == nullptr || out == nullptr)
        {
            return 1;
        }
        if (!platform::base::CopyWhole(out, MAX_PATH, pCategory->GetTypeKey()))
        {
            return 1;
        }
        return 0;
    };
    return WithSession("NShelver_GetExternPlaylistType", session, E_FAIL, INT32{1}, body);
}
