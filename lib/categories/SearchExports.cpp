// Search, sort, locks, order, duplicate counts, change notices and the
// per-node operation state.

#include "lib/categories/ExportHelpers.h"
#include "lib/categories/NodeAttributes.h"
#include "lib/categories/Shelver.h"
#include "lib/categories/model/Category.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/NodeSort.h"
#include "platform/base/case.h"

#include <algorithm>
#include <cstring>

namespace
{
// One less than MAX_PATH, so 259 characters of a text are searched. A keyword that starts inside
// that range but ends beyond it is not found.
constexpr std::size_t kComparedCharacters = MAX_PATH - 1;

// Lowers the text but not the keyword, so the caller must pass a keyword already in lower case;
// NShelver_StartSearchEx does. An empty keyword would be found in every text, which is why that
// function refuses one before it gets here.
bool Contains(std::u16string_view text, const std::u16string& keyword)
{
    const std::u16string lower = platform::base::ToLower(text.substr(0, kComparedCharacters));
    return lower.find(keyword) != std::u16string::npos;
}

// Whether a file matches the keyword in one of the fields: each byte of
// the word names an attribute, 1-11 the label, 27-42 a custom text.
bool Matches(const CFileNode& file, DWORD fields, const std::u16string& keyword)
{
    // One matching byte is enough. With fields = 0x00001B01, byte 0 is 1 and tests the label, byte
    // 1 is 0x1B = 27 and tests custom text 0, and the two zero bytes test nothing.
    for (int i = 0; i < 4; ++i)
    {
        const int field = static_cast<int>((fields >> (8 * i)) & 0xFF);
        if (field >= 1 && field <= 11 && Contains(file.GetLabel(), keyword))
        {
            return true;
        }
        // Subtracting 27 turns attributes 27-42 into custom text indexes 0-15; the range test has
        // to come first to keep the index inside those bounds.
        if (field >= 27 && field <= 42 && !file.GetCustomText(field - 27).empty() &&
            Contains(file.GetCustomText(field - 27), keyword))
        {
            return true;
        }
    }
    return false;
}
} // namespace

bool NShelver_Sort(void* session, ItemID category, INT32 sortKey, BYTE ascending)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        // These refusals come before SetLastError, so a busy session or one with an unloaded root
        // leaves this body without a new error value.
        if (pSession->IsBusy() || pSession->Root() == nullptr || !pSession->Root()->IsLoaded())
        {
            return false;
        }
        pSession->SetLastError(1);
        CCategory* pCategory = pSession->FindCategory(category);
        if (pCategory == nullptr)
        {
            // An unknown category answers true although nothing was sorted, so true alone does not
            // prove that a sort ran.
            return true;
        }
        // The guard lives until the lambda returns and so spans both the change of the sort order
        // and the sort itself.
        CCategorySession::CBusy busy(*pSession);
        // Sort() is given no key, so the new key and direction must be stored on the category
        // before it runs.
        pCategory->SetSortOrder(sortKey, ascending != 0);
        return pCategory->Sort(false);
    };
    return WithSession("NShelver_Sort", session, false, false, body);
}

bool NShelver_StartSearchEx(void* session, ItemID category, const WCHAR* keyword, DWORD fields,
                            const WCHAR* value, INT32 attribute)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        if (pSession->IsBusy() || category == 0)
        {
            return false;
        }
        // The previous result is dropped before the keyword and category are checked. A search
        // with an empty keyword or an unknown category therefore leaves the session with no
        // result, while a refusal for a busy session or category 0 keeps the old one.
        pSession->Search().reset();
        CCategory* pCategory = pSession->FindCategory(category);
        if (TextOf(keyword).empty() || pCategory == nullptr)
        {
            return false;
        }
        // The keyword is lowered once here, as Contains() requires, and not again for each file.
        auto pResult = std::make_unique<CSearchResult>(pSession->Index(),
                                                       platform::base::ToLower(TextOf(keyword)));
        // The update has to precede the loop, because it may change the file list that the loop
        // walks through.
        pCategory->Update(false);
        // The filter applies only when a value is given and the attribute is a custom text. Any
        // other attribute number switches it off without an error, which is how
        // NShelver_StartSearch gets an unfiltered search by passing null and 0.
        const bool filtered = value != nullptr && attribute >= 27 && attribute <= 42;
        for (CFileNode* pFile : pCategory->GetFileArray())
        {
            // Unlike the keyword, the filter value must equal the whole custom text, ignoring
            // case. A file whose custom text is empty fails the filter even when the value is
            // empty too.
            if (Matches(*pFile, fields, pResult->Keyword()) &&
                (!filtered || (!pFile->GetCustomText(attribute - 27).empty() &&
                               platform::base::EqualsNoCase(pFile->GetCustomText(attribute - 27),
                                                            TextOf(value)))))
            {
                pResult->Add(pFile);
            }
        }
        // The first order of the hits follows the root's sort attribute and direction, not those
        // of the searched category.
        SortNodes(pResult->Hits(), static_cast<DWORD>(pSession->Root()->GetSortAttribute()),
                  pSession->Root()->IsSortAscending());
        // The session gets the result only once it is filled and sorted. If a step above throws,
        // the local pointer frees the partial result and the session is left without a search.
        pSession->Search() = std::move(pResult);
        return true;
    };
    return WithSession("NShelver_StartSearchEx", session, false, false, body);
}

bool NShelver_StartSearch(void* session, ItemID category, const WCHAR* keyword, DWORD fields)
{
    return NShelver_StartSearchEx(session, category, keyword, fields, nullptr, 0);
}

// There is no busy test here, so a busy session can report a count while NShelver_GetResultID
// answers 0 for each of its indexes.
INT32 NShelver_GetResultNum(void* session)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->Search() == nullptr)
        {
            return 0;
        }
        return static_cast<INT32>(pSession->Search()->Hits().size());
    };
    return GuardExport("NShelver_GetResultNum", INT32{0}, body);
}

// An index is a position in the current hit list, not a lasting key: it can name another node
// after a sort, or after a destroyed node has dropped out of the list.
ItemID NShelver_GetResultID(void* session, INT32 index)
{
    const auto body = [&]() -> ItemID
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy() || pSession->Search() == nullptr)
        {
            return 0;
        }
        const std::vector<CFileNode*>& hits = pSession->Search()->Hits();
        return index >= 0 && static_cast<std::size_t>(index) < hits.size() ? hits[index]->GetID()
                                                                           : 0;
    };
    return GuardExport("NShelver_GetResultID", ItemID{0}, body);
}

INT64 NShelver_GetISearchAttributes(void* session, INT32 attribute, INT32 first, INT32 count,
                                    void* out, INT32* got)
{
    const auto body = [&]() -> INT64
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->Search() == nullptr || out == nullptr || got == nullptr)
        {
            return 1;
        }
        // This is a copy of the list, where Hits() hands out a reference. Size and positions stay
        // fixed while attributes are read, but the copy does not keep the nodes alive.
        const std::vector<CFileNode*> hits = pSession->Search()->Hits();
        // An empty result fails here for every value of first. The failure exits leave *got as the
        // caller set it.
        if (first < 0 || static_cast<std::size_t>(first) >= hits.size())
        {
            return 1;
        }
        const std::size_t size = AttributeElementSize(attribute);
        // With 10 hits, first = 8 and count = 5 the end is min(10, 13) = 10, so hits 8 and 9 are
        // read and *got becomes 2. A negative count is taken as 0, which reads nothing and still
        // answers 0 for success.
        const std::size_t end =
            std::min(hits.size(), static_cast<std::size_t>(first) +
                                      static_cast<std::size_t>(std::max(count, 0)));
        *got = 0;
        // Element i of the output is hit i.
        for (std::size_t i = static_cast<std::size_t>(first); i < end; ++i)
        {
            // The offset uses i and not i - first. With first = 8 the first write lands 8 elements
            // into the buffer, so the buffer must have room for end elements, and those before
            // first stay untouched.
            BYTE* element = static_cast<BYTE*>(out) + size * i;
            // An attribute that cannot be read leaves its element empty.
            if (ReadNodeAttribute(*pSession, hits[i]->GetID(), attribute, element) != 0)
            {
                std::memset(element, 0, size);
            }
            // Cleared elements are counted as well, so *got tells how many elements were written,
            // not how many attributes could be read.
            ++*got;
        }
        return 0;
    };
    return GuardExport("NShelver_GetISearchAttributes", INT64{1}, body);
}

bool NShelver_SortSearchResult(void* session, INT32 sortKey, BYTE ascending)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->Search() == nullptr)
        {
            return false;
        }
        // Hits() returns a reference, so the sort reorders the stored result in place; the
        // category's own file order and sort settings are not touched.
        SortNodes(pSession->Search()->Hits(), static_cast<DWORD>(sortKey), ascending != 0);
        return true;
    };
    return GuardExport("NShelver_SortSearchResult", false, body);
}

void NShelver_EndSearch(void* session)
{
    const auto body = [&]
    {
        auto pSession = SessionOf(session);
        if (pSession)
        {
            // Destroying the result also takes it off the node index's listener list, through its
            // destructor.
            pSession->Search().reset();
        }
    };
    GuardExport("NShelver_EndSearch", body);
}

// A missing session, a busy one and an unknown node all answer 0, the same value for each.
UINT64 NShelver_LockItem(void* session, ItemID node, INT32 kind)
{
    const auto body = [&]() -> UINT64
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return 0;
        }
        CBaseNode* pNode = pSession->FindNode(node);
        return pNode == nullptr ? 0 : pNode->Lock(kind);
    };
    return GuardExport("NShelver_LockItem", UINT64{0}, body);
}

// No busy test is made, so unlike taking a lock, releasing one is still possible while the session
// is busy.
bool NShelver_UnlockItem(void* session, ItemID node, INT32 kind, UINT64 token)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        CBaseNode* pNode = !pSession ? nullptr : pSession->FindNode(node);
        return pNode != nullptr && pNode->Unlock(kind, token);
    };
    return GuardExport("NShelver_UnlockItem", false, body);
}

// A check that cannot be made answers 1, so a missing session, a busy one or an unknown node looks
// locked to the caller and not free.
UINT64 NShelver_IsLockItem(void* session, ItemID node, INT32 kind)
{
    const auto body = [&]() -> UINT64
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return 1;
        }
        CBaseNode* pNode = pSession->FindNode(node);
        if (pNode == nullptr)
        {
            return 1;
        }
        // Every node of the same path shares the answer: a file in several
        // categories, a category over the same folder.
        for (CBaseNode* pSame : pSession->Index().WithPath(pNode->GetPath()))
        {
            // The first nonzero value ends the loop. It may come from another node than the one
            // asked about, so it need not fit an unlock of that node.
            if (const UINT64 value = pSame->LockValue(kind))
            {
                return value;
            }
        }
        return 0;
    };
    return GuardExport("NShelver_IsLockItem", UINT64{1}, body);
}

bool NShelver_ChangeItemOrder(void* session, ItemID category, INT32 from, INT32 to)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        pSession->SetLastError(1);
        // A busy session is treated like an unknown category: both give a null pointer and the
        // answer false, with the last error already set to 1.
        CCategory* pCategory = pSession->IsBusy() ? nullptr : pSession->FindCategory(category);
        return pCategory != nullptr && pCategory->ChangeItemOrder(from, to);
    };
    return WithSession("NShelver_ChangeItemOrder", session, false, false, body);
}

bool NShelver_ChangeItemsOrder(void* session, ItemID category, const INT32* indexes, INT32 count,
                               INT32 target)
{
    const auto body = [&](CCategorySession* pSession) -> bool
    {
        pSession->SetLastError(1);
        CCategory* pCategory = pSession->IsBusy() ? nullptr : pSession->FindCategory(category);
        if (pCategory == nullptr)
        {
            return false;
        }
        // Taken only once the category is known, and held while the items are moved.
        CCategorySession::CBusy busy(*pSession);
        return pCategory->ChangeItemsOrder(indexes, count, target);
    };
    return WithSession("NShelver_ChangeItemsOrder", session, false, false, body);
}

bool NShelver_UpdateOrder(void* session, ItemID category, const ItemID* order, INT32 count)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        if (!pSession || order == nullptr || count < 1 || pSession->IsBusy())
        {
            return false;
        }
        CCategory* pCategory = pSession->FindCategoryBelowRoot(category);
        // The list must cover the whole category: for one with 3 files, a count of 2 or 4 is
        // refused before any id is looked up.
        if (pCategory == nullptr ||
            static_cast<std::size_t>(count) != pCategory->GetFileArray().size())
        {
            return false;
        }
        // All ids are resolved into a separate list first, so one unknown id ends the call with
        // the category's order still as it was.
        std::vector<CFileNode*> files;
        for (INT32 i = 0; i < count; ++i)
        {
            CFileNode* pFile = pSession->FindFile(order[i]);
            if (pFile == nullptr)
            {
                return false;
            }
            files.push_back(pFile);
        }
        // FindFile searches by session, and the count test does not notice an id given twice, so
        // it is this call's answer that decides whether the list is accepted.
        if (!pCategory->ReplaceFileOrder(files))
        {
            return false;
        }
        // The mark is set before saving. A category with an empty label is not saved here and just
        // keeps the mark.
        pCategory->SetChanged(true);
        if (!pCategory->GetLabel().empty())
        {
            pCategory->SaveChanges();
        }
        return true;
    };
    return GuardExport("NShelver_UpdateOrder", false, body);
}

INT32 NShelver_GetSameNameItemsCount(void* session, ItemID category, const WCHAR* name, BYTE kind)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        CCategory* pCategory = !pSession ? nullptr : pSession->FindCategory(category);
        // Any kind other than 0 gives a count of 0, whatever the category holds.
        if (pCategory == nullptr || name == nullptr || kind != 0)
        {
            return 0;
        }
        return static_cast<INT32>(
            std::count_if(pCategory->GetFileArray().begin(), pCategory->GetFileArray().end(),
                          [&](const CFileNode* p)
                          { return platform::base::EqualsNoCase(p->GetLabel(), TextOf(name)); }));
    };
    return GuardExport("NShelver_GetSameNameItemsCount", INT32{0}, body);
}

INT32 NShelver_GetSameIDCount(void* session, ItemID category, const WCHAR* path)
{
    const auto body = [&]() -> INT32
    {
        auto pSession = SessionOf(session);
        CCategory* pCategory = !pSession ? nullptr : pSession->FindCategory(category);
        if (pCategory == nullptr || path == nullptr)
        {
            return 0;
        }
        // A library answers 1 without looking at the path, so the result there does not show that
        // the file exists.
        return pCategory->IsLibrary() ? 1 : pCategory->CountFilesWithPath(TextOf(path));
    };
    return GuardExport("NShelver_GetSameIDCount", INT32{0}, body);
}

ItemID NShelver_NotifyFileChange(void* session, const WCHAR* path, const WCHAR* typePath,
                                 const WCHAR* oldPath, INT32 kind)
{
    const auto body = [&](CCategorySession* pSession) -> ItemID
    {
        // Set before the checks, so here even a refused call changes the last error, unlike in
        // NShelver_Sort.
        pSession->SetLastError(1);
        if (pSession->Root() == nullptr || path == nullptr || pSession->IsBusy() || kind < 0 ||
            kind > 10)
        {
            return 0;
        }
        return pSession->Root()->NotifyFileChange(TextOf(path), TextOf(typePath), TextOf(oldPath),
                                                  kind);
    };
    return WithSession("NShelver_NotifyFileChange", session, ItemID{0}, ItemID{0}, body);
}

bool NShelver_CheckCategoryChanged(void* session, ItemID category)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        CCategory* pCategory = !pSession ? nullptr : pSession->FindCategory(category);
        return pCategory != nullptr && pCategory->IsChanged();
    };
    return GuardExport("NShelver_CheckCategoryChanged", false, body);
}

bool NShelver_CheckOperateState(void* session, ItemID node, INT32 bit)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return false;
        }
        CBaseNode* pNode = pSession->FindNode(node);
        // The mask wraps the number into 0-31: 33 reads bit 1 and -1 reads bit 31.
        // NShelver_SetOperateState passes its number on without this mask.
        return pNode != nullptr && pNode->IsStateSet(bit & 31);
    };
    return GuardExport("NShelver_CheckOperateState", false, body);
}

bool NShelver_SetOperateState(void* session, ItemID node, INT32 bit, BYTE value)
{
    const auto body = [&]() -> bool
    {
        auto pSession = SessionOf(session);
        if (!pSession || pSession->IsBusy())
        {
            return false;
        }
        CBaseNode* pNode = pSession->FindNode(node);
        if (pNode == nullptr || !pNode->SetOperateState(bit, value != 0))
        {
            return false;
        }
        // Clearing bit 9 of a category has a follow-up step whose result becomes the answer, so
        // false can also mean that the bit was changed but OnUnlocked() did not succeed.
        // IsCategory() is tested first because the static_cast below checks nothing itself.
        if (pNode->IsCategory() && bit == 9 && value == 0)
        {
            return static_cast<CCategory*>(pNode)->OnUnlocked();
        }
        return true;
    };
    return GuardExport("NShelver_SetOperateState", false, body);
}
