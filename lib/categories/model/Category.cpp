/*
 * Implements the default behaviour of a tree node that lists files and sub-categories, which
 * derived kinds replace piece by piece. Files are acquired and released, since other categories
 * may hold the same node, while sub-categories are owned and destroyed here. Calls come in with
 * ids, positions or paths; ids and paths are resolved through the shared index, and what is found
 * is then checked against this category's own lists. Positions handed to callers count only
 * visible files, through a cached list that must be voided whenever the file list changes. A
 * refresh marks the children, finds or adds one for each record read, and sweeps out what stayed
 * marked.
 */
#include "lib/categories/model/Category.h"

#include "lib/categories/model/ComFileSys.h"
#include "lib/categories/model/HostedPlugin.h"
#include "lib/categories/model/NodeIndex.h"
#include "lib/categories/model/NodeSort.h"
#include "lib/common/PathHelpers.h"
#include "lib/common/TextHelpers.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cstring>

namespace
{
// Lists grow geometrically, so a long list costs the same per entry as a short one.
template <typename Node>
bool Append(std::vector<Node*>& list, Node* pNode)
{
    list.push_back(pNode);
    return true;
}

// Reads an untyped value as zero-terminated wide text. The view does not own the characters, so it
// must be copied before the caller's buffer goes; the value must not be null.
std::u16string_view TextAt(const void* value)
{
    const auto* text = static_cast<const WCHAR*>(value);
    return std::u16string_view(text, platform::base::WideLength(text));
}
} // namespace

CCategory::CCategory(CComFileSys* pView, CNodeIndex* pIndex, std::u16string_view path)
    : CBaseNode(pView, pIndex, path, true)
{
    AutoSaveChanged();
}

// Derived parts are already gone when this runs, so only this class's ClearChildren can be called
// here, and the qualified name says so. Work done in an overridden Release has to happen before
// the delete.
CCategory::~CCategory()
{
    // Owners call Release first; this only catches a category deleted without it.
    CCategory::ClearChildren();
}

bool CCategory::SetOperateState(int bit, bool on)
{
    CBaseNode::SetOperateState(bit, on);
    // Only the low five bits of the number select the state, so 44 acts like 12 (44 & 31 = 12).
    // The base stores the new state first, so OnUnlocked already sees the bit cleared.
    if ((bit & 31) == 12 && !on)
    {
        OnUnlocked();
    }
    return true;
}

bool CCategory::SetSourceInfo(const SourceInfo* pInfo)
{
    if (pInfo == nullptr)
    {
        return false;
    }
    // Only the leading part of the structure is taken over; the bytes after it keep what they
    // held, zero since construction unless something else set them.
    std::memcpy(&m_SourceInfo, pInfo, kSourceInfoKeptBytes);
    // The information is stored even when there is no view; false then tells the caller that
    // nothing can be read through it yet.
    return GetView() != nullptr;
}

void CCategory::Release()
{
    // The plug-in goes first: once it is reset, HostPlugin answers null, so nothing that runs
    // while the children are torn down can reach an unloaded plug-in.
    EndHostedPlugin();
    ClearChildren();
    m_HideRules.clear();
}

// The file count comes from the same visible list that GetItemID reads, so positions 0 to count -
// 1 are valid there until the list or the visibility changes. Sub-categories are counted without a
// filter.
int CCategory::GetNum(bool categories)
{
    m_bChanged = false;
    return categories ? static_cast<int>(m_ppCategories.size())
                      : static_cast<int>(VisibleFiles().size());
}

void CCategory::Update(bool /*force*/) {}

// The id decides what value must point to: one byte for 5, 10, 11 and 15, zero-terminated wide
// text for 6, 7 and 9, and four bytes for 13. False does not always mean refused, since 11, 13 and
// 15 are stored and still answer false.
bool CCategory::SetParam(int id, const void* value)
{
    if (value == nullptr)
    {
        return false;
    }
    switch (id)
    {
    case 5:
        m_bParam5 = *static_cast<const BYTE*>(value) != 0;
        return true;
    case 6:
        m_szParam6 = TextAt(value);
        return true;
    case 7:
        m_szParam7 = TextAt(value);
        return true;
    case 9:
        m_szParam9 = TextAt(value);
        return true;
    case 11:
        m_bParam11 = *static_cast<const BYTE*>(value) != 0;
        return false;
    case 13:
        // Copied bytewise, so the caller's pointer need not be aligned for a 32-bit integer.
        std::memcpy(&m_nParam13, value, sizeof m_nParam13);
        return false;
    case 15:
        m_bInheritedFlag = *static_cast<const BYTE*>(value) != 0;
        return false;
    case 10:
    {
        // Nothing is kept here for this id; the flag goes straight to the plug-in of the root, and
        // the answer is false when there is none.
        IHostedPlugin* pPlugin = HostPlugin();
        return pPlugin != nullptr && pPlugin->SetFlag(*static_cast<const BYTE*>(value) != 0);
    }
    default:
        return false;
    }
}

// An id of 0 means no such child, which is also the answer for a negative or too large index.
ItemID CCategory::GetItemID(bool categories, int index)
{
    if (index < 0)
    {
        return 0;
    }
    if (categories)
    {
        return static_cast<std::size_t>(index) < m_ppCategories.size()
                   ? m_ppCategories[index]->GetID()
                   : 0;
    }
    // The index counts visible files and has to be translated to a place in the full list. With
    // four files of which the second is hidden, the visible list is 0, 2, 3, so index 1 gives the
    // file at place 2.
    const std::vector<int>& visible = VisibleFiles();
    return static_cast<std::size_t>(index) < visible.size() ? m_ppFiles[visible[index]]->GetID()
                                                            : 0;
}

// Answers 0 when the attribute was set and 1 for a null value or an attribute this class does not
// take. Attributes 1 and 9 expect zero-terminated wide text, 10 a single byte.
int CCategory::SetItemAttribute(int attribute, const void* value)
{
    if (value == nullptr)
    {
        return 1;
    }
    switch (attribute)
    {
    case 1:
        SetName(TextAt(value));
        return 0;
    case 9:
        m_szCategoryPath = TextAt(value);
        return 0;
    case 10:
        SetAutoSave(*static_cast<const BYTE*>(value) != 0);
        return 0;
    default:
        return 1;
    }
}

void CCategory::SetAutoSave(bool on)
{
    m_bAutoSave = on;
    AutoSaveChanged();
}

void CCategory::SetParent(CBaseNode* pParent)
{
    CBaseNode::SetParent(pParent);
    AutoSaveChanged();
}

// The index is told on construction, on a change of the flag and on a change of parent, because
// each can alter what the tree's flags add up to. A node without an index has nobody to tell.
void CCategory::AutoSaveChanged() const
{
    if (GetIndex() != nullptr)
    {
        GetIndex()->AutoSaveChanged();
    }
}

// Only attribute 9 writes to the buffer, which must have room for MAX_PATH characters. Other
// attributes and a null buffer answer 0 with nothing written, so 0 alone does not prove that the
// buffer was filled.
int CCategory::GetItemAttribute(int attribute, void* out)
{
    // A path too long for the caller's buffer is refused, never cut.
    if (attribute == 9 && out != nullptr &&
        !platform::base::CopyWhole(static_cast<WCHAR*>(out), MAX_PATH, m_szCategoryPath))
    {
        return 1;
    }
    return 0;
}

ItemID CCategory::NewCategory(std::u16string_view /*name*/, int* /*pError*/)
{
    return 0;
}

int CCategory::RenameCategory(std::u16string_view /*name*/)
{
    return 0;
}

bool CCategory::RemoveCategory(ItemID /*id*/, bool /*deleteItems*/)
{
    return false;
}

ItemID CCategory::InsertMedia(std::u16string_view path)
{
    // The length is tested first so that the compared head is exactly as long as the source path.
    // A path that does not start with the source path is refused before the view is asked.
    if (GetView() == nullptr || path.size() < m_szSourcePath.size() ||
        !SamePath(path.substr(0, m_szSourcePath.size()), m_szSourcePath))
    {
        return 0;
    }
    FileItemInfo record;
    if (GetView()->GetItemInfo(path, record) != kViewOk)
    {
        return 0;
    }
    // With an index, a path already held gives back its existing child, so inserting it twice
    // yields the same id and no second entry.
    CBaseNode* pChild = FindOrAddChild(record, false, nullptr);
    // Sorting may move the new child within the list, but the node itself stays put, so the
    // pointer is still good for reading the id.
    Sort(false);
    return pChild != nullptr ? pChild->GetID() : 0;
}

int CCategory::RemoveMedia(ItemID /*id*/)
{
    return 0;
}

int CCategory::RenameMedia(ItemID id, std::u16string_view newName, std::u16string* pNewPath)
{
    CFileNode* pNode = FindFileChild(id);
    if (pNode == nullptr)
    {
        return 1;
    }
    // The path is only read here and never written back; a null pointer turns into an empty text,
    // which leaves the node's path alone.
    ApplyMediaRename(pNode, newName, pNewPath != nullptr ? *pNewPath : std::u16string());
    return 0;
}

void CCategory::ApplyMediaRename(CFileNode* pNode, std::u16string_view newName,
                                 std::u16string_view newPath)
{
    if (!newPath.empty())
    {
        pNode->SetPath(newPath);
    }
    if (!newName.empty())
    {
        pNode->SetName(newName);
    }
    // The name or path may be what the list is sorted by, so the order is restored after both are
    // set. This also voids the cached visible positions when a sort attribute is in force.
    Sort(false);
}

// Slots are filled from the front without gaps, and an empty slot marks the end of the list for
// the methods that read it. That is why an empty extension is refused. 15 characters are accepted;
// 16 give -1.
int CCategory::AddExtension(std::u16string_view extension)
{
    if (extension.empty())
    {
        return 1;
    }
    if (extension.size() > kMaxExtensionLength)
    {
        return -1;
    }
    for (std::u16string& entry : m_szExtensions)
    {
        if (entry.empty())
        {
            entry = extension;
            return 0;
        }
    }
    return 0;
}

ItemID CCategory::FindItem(std::u16string_view text, int mode, bool categories)
{
    // Gives a derived category the chance to bring its lists up to date before they are searched.
    Update(false);
    if (mode != 1 && mode != 3)
    {
        return 0;
    }
    // Labels are matched as the user reads them, paths as the file system does.
    auto matches = [&](const CBaseNode* pNode)
    {
        return mode == 1 ? platform::base::EqualsNoCase(pNode->GetLabel(), text)
                         : SamePath(pNode->GetPath(), text);
    };
    if (categories)
    {
        for (CCategory* pCategory : m_ppCategories)
        {
            // A sub-category counts only when its type key equals this category's own, so a
            // plug-in collection with the same label is not found from a root of another type.
            if (pCategory->GetTypeKey() == m_szTypeKey && matches(pCategory))
            {
                return pCategory->GetID();
            }
        }
        return 0;
    }
    if (mode == 3 && HoldsOwnFiles() && GetIndex() != nullptr)
    {
        // By path through the index: the first visible holder in list order.
        std::vector<CFileNode*> held;
        GetIndex()->ForEachWithPath(text,
                                    [&](CBaseNode* pNode)
                                    {
                                        if (!pNode->IsCategory() && pNode->IsVisible() &&
                                            static_cast<CFileNode*>(pNode)->IsOwnedBy(this))
                                        {
                                            held.push_back(static_cast<CFileNode*>(pNode));
                                        }
                                    });
        // The index promises no list order here, so several holders are sorted by their place in
        // this category. IndexOfFile walks the list for each comparison, hence the test that skips
        // this for a single holder.
        if (held.size() > 1)
        {
            std::sort(held.begin(), held.end(),
                      [this](CFileNode* a, CFileNode* b)
                      { return IndexOfFile(a) < IndexOfFile(b); });
        }
        return held.empty() ? 0 : held.front()->GetID();
    }
    // Reached for labels, and for paths when there is no index or the listed files belong to other
    // categories, where the ownership test above would miss them.
    for (int position : VisibleFiles())
    {
        if (matches(m_ppFiles[position]))
        {
            return m_ppFiles[position]->GetID();
        }
    }
    return 0;
}

void CCategory::SetTypeKey(std::u16string_view key)
{
    m_szTypeKey = key;
    const std::u16string folded = platform::base::ToLowerAscii(m_szTypeKey);
    // Only the first ".dll" is looked at. For "abc.DLL+x" it is found at 3 and the character at 7
    // is '+', so the key names a plug-in; for "abc.dllx" the character at 7 is 'x', so it does
    // not.
    const std::size_t at = folded.find(u".dll");
    m_bExtern = at != std::u16string::npos && (at + 4 == folded.size() || folded[at + 4] == u'+');
}

int CCategory::GetExternCollectionCount() const
{
    return static_cast<int>(std::count_if(m_ppCategories.begin(), m_ppCategories.end(),
                                          [](const CCategory* p)
                                          { return p->IsExternCollection(); }));
}

// A root looks at itself and any other category at its direct parent, no further up. The pointer
// is not owning and must not be kept past EndHostedPlugin.
IHostedPlugin* CCategory::HostPlugin() const
{
    const CCategory* pHost = m_pParent == nullptr ? this : GetParentCategory();
    return pHost != nullptr ? pHost->m_pPlugin.get() : nullptr;
}

void CCategory::EndHostedPlugin()
{
    // Does nothing below the root, so Release can call it for categories at any depth.
    if (m_pParent != nullptr || m_pPlugin == nullptr)
    {
        return;
    }
    // The plug-in is held by a shared pointer and may have other holders, so letting go of it
    // would not be sure to end it; the explicit unload does.
    m_pPlugin->Unload();
    m_pPlugin.reset();
}

bool CCategory::TakePluginFault()
{
    return m_pPlugin != nullptr && m_pPlugin->TakeFault();
}

HRESULT CCategory::SaveUpdateAsFile(std::u16string_view /*path*/)
{
    return S_OK;
}

// The path is not copied, because the node was already acquired under it.
void CCategory::FillFromRecord(CFileNode* pNode, const FileItemInfo& record)
{
    pNode->SetName(record.strName);
    pNode->SetTimes(record.ullCreated, record.ullAccessed, record.ullModified);
    pNode->SetSize(record.ullSize);
    for (int i = 0; i < kCustomAttributeCount; ++i)
    {
        pNode->SetCustomInteger(i, record.anIntegers[i]);
        pNode->SetCustomText(i, record.astrTexts[i]);
    }
}

// Needs a record or a shared node. When both are given the shared node wins and the record is not
// read, so the node keeps the name, times and size it has.
bool CCategory::AddFile(const FileItemInfo* pRecord, CFileNode* pShared)
{
    if (pRecord == nullptr && pShared == nullptr)
    {
        return false;
    }
    CFileNode* pNode = CFileNode::Acquire(
        pShared, pShared != nullptr ? pShared->GetPath() : pRecord->strPath, GetView(), GetIndex());
    // This is done for a shared node too. A node names one parent but can have several holders, so
    // whether a file is held here is asked with IsOwnedBy and not by its parent.
    pNode->SetParent(this);
    if (pShared == nullptr)
    {
        FillFromRecord(pNode, *pRecord);
    }
    if (!AppendChild(pNode, false))
    {
        // Gives back the holding just acquired, so that a failed append leaves none behind.
        CFileNode::Release(pNode, this);
        return false;
    }
    return true;
}

// Meant to be called once before a batch: reserve may allocate just the size asked for, so calling
// it for each file could cost a reallocation every time.
void CCategory::ReserveFiles(std::size_t more)
{
    m_ppFiles.reserve(m_ppFiles.size() + more);
    if (GetIndex() != nullptr)
    {
        GetIndex()->Reserve(more);
    }
}

// CreateChildCategory, which derived kinds replace, supplies the right type; the settings common
// to all kinds are handed down here. The child is complete before it is listed, and is destroyed
// if it cannot be.
bool CCategory::AddSubCategory(const FileItemInfo& record, bool noExtensions)
{
    CCategory* pChild = CreateChildCategory(record.strPath);
    if (pChild == nullptr)
    {
        return false;
    }
    pChild->SetParent(this);
    pChild->SetSourceInfo(&m_SourceInfo);
    pChild->SetName(record.strName);
    pChild->m_bInheritedFlag = m_bInheritedFlag;
    if (!noExtensions)
    {
        PassExtensionsTo(*pChild);
    }
    if (!AppendChild(pChild, true))
    {
        Destroy(pChild);
        return false;
    }
    return true;
}

// Lists a node without acquiring it or changing its parent. The flag must match the node's kind,
// since AppendChild casts on its word alone.
bool CCategory::AttachChild(CBaseNode* pNode, bool categories)
{
    if (pNode == nullptr)
    {
        return false;
    }
    const bool listed =
        categories
            ? std::find(m_ppCategories.begin(), m_ppCategories.end(), pNode) != m_ppCategories.end()
            : std::find(m_ppFiles.begin(), m_ppFiles.end(), pNode) != m_ppFiles.end();
    if (listed)
    {
        return true;
    }
    // A mark left from an earlier refresh would make the next sweep drop the node.
    pNode->SetStale(false);
    return AppendChild(pNode, categories);
}

bool CCategory::AppendChild(CBaseNode* pNode, bool categories)
{
    if (pNode == nullptr)
    {
        return false;
    }
    if (categories)
    {
        return Append(m_ppCategories, static_cast<CCategory*>(pNode));
    }
    // The cached visible positions describe the old list and must be rebuilt on the next read.
    FileListChanged();
    return Append(m_ppFiles, static_cast<CFileNode*>(pNode));
}

// Sorts file lists only; sub-categories keep their order. With recursion this category's sort
// order replaces that of each descendant.
bool CCategory::Sort(bool recursive)
{
    if (recursive)
    {
        for (CCategory* pCategory : m_ppCategories)
        {
            pCategory->SetSortOrder(m_nSortAttribute, m_bSortAscending);
            pCategory->Sort(true);
        }
    }
    // Attribute 0 means that the files stay in the order they have, such as one arranged by hand.
    if (m_nSortAttribute != 0)
    {
        SortNodes(m_ppFiles, static_cast<DWORD>(m_nSortAttribute), m_bSortAscending);
        // The files are the same but their places have changed, so the cached positions no longer
        // point at the visible ones.
        FileListChanged();
    }
    return true;
}

void CCategory::SetSortOrder(int attribute, bool ascending)
{
    m_nSortAttribute = attribute;
    m_bSortAscending = ascending;
}

bool CCategory::IsSupportedFile(std::u16string_view path) const
{
    if (path.size() < 4)
    {
        return false;
    }
    // Extensions fill the slots from the front, so an empty first slot means that no filter is set
    // and any path of four or more characters passes.
    if (m_szExtensions[0].empty())
    {
        return true;
    }
    for (const std::u16string& extension : m_szExtensions)
    {
        if (extension.empty())
        {
            break;
        }
        if (EndsWithNoCase(path, extension))
        {
            return true;
        }
    }
    return false;
}

// The index is a place in the full file list, unlike the visible position GetItemID takes. For
// sub-categories nothing is changed and the answer is true.
bool CCategory::UpdateFileChild(int index, bool categories, const FileItemInfo* pRecord)
{
    if (pRecord == nullptr)
    {
        return false;
    }
    if (categories)
    {
        return true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= m_ppFiles.size())
    {
        return false;
    }
    CFileNode* pChild = m_ppFiles[index];
    // Only a plug-in collection below a root reports its changes. The call comes before SetPath
    // because the plug-in is given the old path together with the new one.
    IHostedPlugin* pPlugin = m_pParent != nullptr && IsExternCollection() ? HostPlugin() : nullptr;
    if (pPlugin != nullptr && !pChild->GetPath().empty() && !pRecord->strPath.empty())
    {
        pPlugin->UpdateItem(pChild->GetPath(), pRecord->strPath);
    }
    pChild->SetPath(pRecord->strPath);
    pChild->SetName(pRecord->strName);
    // Has to be compared before SetTimes overwrites the old time, or a change of content would
    // never show.
    if (pChild->GetModified() != pRecord->ullModified)
    {
        // Metadata kept for the old content no longer holds.
        pChild->ResetCustomAttributes();
    }
    pChild->SetTimes(pRecord->ullCreated, pRecord->ullAccessed, pRecord->ullModified);
    pChild->SetSize(pRecord->ullSize);
    return true;
}

HRESULT CCategory::ScanNextFolderInCache(bool /*restart*/)
{
    return E_FAIL;
}

void CCategory::ClearChildren()
{
    std::vector<CFileNode*> files;
    // The lists are emptied before any node is let go, so code that runs during the release finds
    // an empty category and not pointers to deleted nodes.
    files.swap(m_ppFiles);
    FileListChanged();
    for (CFileNode* pFile : files)
    {
        CFileNode::Release(pFile, this);
    }
    std::vector<CCategory*> categories;
    categories.swap(m_ppCategories);
    for (CCategory* pCategory : categories)
    {
        Destroy(pCategory);
    }
}

// The caller owns the new category until it is appended. Sort order and hide rules are passed on
// here, the remaining settings in AddSubCategory.
CCategory* CCategory::CreateChildCategory(std::u16string_view path)
{
    auto* pChild = new CCategory(GetView(), GetIndex(), path);
    pChild->SetSortOrder(m_nSortAttribute, m_bSortAscending);
    PassHideRulesTo(*pChild);
    return pChild;
}

void CCategory::PassHideRulesTo(CCategory& child) const
{
    for (const HideRule& rule : m_HideRules)
    {
        static_cast<void>(child.AddHideRule(rule.nKind, rule.strText));
    }
}

void CCategory::PassExtensionsTo(CCategory& child) const
{
    for (const std::u16string& extension : m_szExtensions)
    {
        if (extension.empty())
        {
            break;
        }
        static_cast<void>(child.AddExtension(extension));
    }
}

bool CCategory::IsInPlaylistFolder(std::u16string_view /*path*/) const
{
    return false;
}

HRESULT CCategory::AddHideRule(int kind, std::u16string_view text)
{
    // A text cut to the rule's 259 characters would hide what it does not name.
    if (m_HideRules.size() >= kMaxHideRules || text.size() >= MAX_PATH)
    {
        return E_FAIL;
    }
    m_HideRules.push_back({kind, std::u16string(text)});
    return S_OK;
}

// Each rule kind looks at one of the three texts: folder rules at the path, name rules at the
// name, the view check at the last part of the key. The first rule that matches decides.
bool CCategory::IsHiddenItem(std::u16string_view key, std::u16string_view path,
                             std::u16string_view name) const
{
    for (const HideRule& rule : m_HideRules)
    {
        // An empty text is no rule: as a prefix it would match every name and hide the whole list.
        if (rule.strText.empty())
        {
            continue;
        }
        bool hidden = false;
        switch (rule.nKind)
        {
        case enumHideRuleKind_Folder:
            hidden = IsAtOrBelow(path, rule.strText);
            break;
        case enumHideRuleKind_Name:
            hidden = platform::base::EqualsNoCase(name, rule.strText);
            break;
        case enumHideRuleKind_NamePrefix:
            hidden = StartsWithNoCase(name, rule.strText);
            break;
        case enumHideRuleKind_ViewCheck:
            // The view is asked a second time, with the third argument set, only when the first
            // answer was no. Without a view the rule hides nothing.
            hidden = GetView() != nullptr &&
                     (GetView()->CheckItemInFolder(rule.strText, NameOfPath(key), false, nullptr) ||
                      GetView()->CheckItemInFolder(rule.strText, NameOfPath(key), true, nullptr));
            break;
        default:
            break;
        }
        if (hidden)
        {
            return true;
        }
    }
    return false;
}

// The mark sits on the node, and a file node may be shared. Marking, finding and sweeping one
// category must therefore be finished before another holder of the same files starts its own
// round.
void CCategory::MarkChildren(bool categories)
{
    if (categories)
    {
        for (CCategory* pCategory : m_ppCategories)
        {
            pCategory->SetStale(true);
        }
        return;
    }
    for (CFileNode* pFile : m_ppFiles)
    {
        pFile->SetStale(true);
    }
}

// Returns the child for the record's path, with its mark cleared. An existing child is not updated
// from the record; pFound tells the caller that this is still to be done. Without an index nothing
// is found and a child is added each time.
CBaseNode* CCategory::FindOrAddChild(const FileItemInfo& record, bool categories, bool* pFound)
{
    CBaseNode* pFoundNode = nullptr;
    if (GetIndex() != nullptr)
    {
        GetIndex()->ForEachWithPath(
            record.strPath,
            [&](CBaseNode* pNode)
            {
                // The walk over the index cannot be stopped from here, so once a child is found
                // the remaining nodes are passed over.
                if (pFoundNode != nullptr || pNode->IsCategory() != categories)
                {
                    return;
                }
                const bool held = categories
                                      ? pNode->GetParent() == this &&
                                            IndexOfCategory(static_cast<CCategory*>(pNode)) >= 0
                                      : static_cast<CFileNode*>(pNode)->IsOwnedBy(this);
                if (held)
                {
                    pFoundNode = pNode;
                }
            });
    }
    if (pFoundNode != nullptr)
    {
        pFoundNode->SetStale(false);
        if (pFound != nullptr)
        {
            *pFound = true;
        }
        return pFoundNode;
    }
    if (pFound != nullptr)
    {
        *pFound = false;
    }
    const bool added = categories ? AddSubCategory(record, false) : AddFile(&record, nullptr);
    if (!added)
    {
        return nullptr;
    }
    // Relies on the add calls putting the new child last; an override that inserts elsewhere would
    // make this return the wrong node.
    CBaseNode* pAdded = categories ? static_cast<CBaseNode*>(m_ppCategories.back())
                                   : static_cast<CBaseNode*>(m_ppFiles.back());
    pAdded->SetStale(false);
    return pAdded;
}

void CCategory::SweepChildren(bool categories)
{
    if (categories)
    {
        std::vector<CCategory*> gone;
        // The partition is stable so that the survivors keep their order, including one made by
        // hand. With B and D still marked, A B C D leaves A C in the list and B D to be destroyed.
        auto keep = std::stable_partition(m_ppCategories.begin(), m_ppCategories.end(),
                                          [](const CCategory* p) { return !p->IsStale(); });
        gone.assign(keep, m_ppCategories.end());
        m_ppCategories.erase(keep, m_ppCategories.end());
        for (CCategory* pCategory : gone)
        {
            Destroy(pCategory);
        }
        return;
    }
    std::vector<CFileNode*> gone;
    auto keep = std::stable_partition(m_ppFiles.begin(), m_ppFiles.end(),
                                      [](const CFileNode* p) { return !p->IsStale(); });
    gone.assign(keep, m_ppFiles.end());
    m_ppFiles.erase(keep, m_ppFiles.end());
    // Done before the releases, while the list is already free of the nodes about to go.
    FileListChanged();
    for (CFileNode* pFile : gone)
    {
        CFileNode::Release(pFile, this);
    }
}

CFileNode* CCategory::FindFileChild(ItemID id) const
{
    CFileNode* pNode = GetIndex() != nullptr ? GetIndex()->FindFile(id) : nullptr;
    // Null leaves here too, so the walk through the list below is made only for a node that exists
    // but is not owned by this category.
    if (pNode == nullptr || pNode->IsOwnedBy(this))
    {
        return pNode;
    }
    // Categories that list nodes they do not own (the recent list).
    return IndexOfFile(pNode) >= 0 ? pNode : nullptr;
}

CCategory* CCategory::FindSubCategory(ItemID id) const
{
    CCategory* pCategory = GetIndex() != nullptr ? GetIndex()->FindCategory(id) : nullptr;
    // The parent alone is not enough: DetachCategory takes a category out of the list without
    // clearing its parent.
    return pCategory != nullptr && pCategory->GetParent() == this && IndexOfCategory(pCategory) >= 0
               ? pCategory
               : nullptr;
}

int CCategory::IndexOfFile(const CFileNode* pNode) const
{
    auto it = std::find(m_ppFiles.begin(), m_ppFiles.end(), pNode);
    return it == m_ppFiles.end() ? -1 : static_cast<int>(it - m_ppFiles.begin());
}

int CCategory::IndexOfCategory(const CCategory* pCategory) const
{
    auto it = std::find(m_ppCategories.begin(), m_ppCategories.end(), pCategory);
    return it == m_ppCategories.end() ? -1 : static_cast<int>(it - m_ppCategories.begin());
}

int CCategory::CountFilesWithPath(std::u16string_view path) const
{
    int count = 0;
    if (GetIndex() != nullptr)
    {
        // A node may be listed more than once and several nodes may share a path, so holdings are
        // added up: one node listed twice and another listed once give 3. Without an index the
        // answer is 0.
        GetIndex()->ForEachWithPath(path,
                                    [&](CBaseNode* pNode)
                                    {
                                        if (!pNode->IsCategory())
                                        {
                                            count += static_cast<int>(std::count(
                                                m_ppFiles.begin(), m_ppFiles.end(), pNode));
                                        }
                                    });
    }
    return count;
}

void CCategory::Destroy(CCategory* pCategory)
{
    if (pCategory != nullptr)
    {
        // Release is called while the object is still whole, so that a derived override runs; from
        // the destructor it no longer would.
        pCategory->Release();
        delete pCategory;
    }
}

bool CCategory::DetachCategory(CCategory* pCategory)
{
    auto it = std::find(m_ppCategories.begin(), m_ppCategories.end(), pCategory);
    if (it == m_ppCategories.end())
    {
        return false;
    }
    // Ownership passes to the caller, who must list the category again or hand it to Destroy.
    m_ppCategories.erase(it);
    return true;
}

// The index is a place in the full list and is not checked, so it must be from 0 to size - 1. The
// entry leaves the list before the release, which may end the node.
void CCategory::RemoveFileAt(int index)
{
    CFileNode* pNode = m_ppFiles[index];
    m_ppFiles.erase(m_ppFiles.begin() + index);
    FileListChanged();
    CFileNode::Release(pNode, this);
}

void CCategory::MoveLastBeforeExtern()
{
    if (m_ppCategories.size() < 2)
    {
        return;
    }
    // The extern collections are the tail before the new last one: counted
    // from the end, so that a root of thousands of folders is not walked for
    // each new one.
    const auto before = m_ppCategories.rbegin() + 1;
    const auto externs = std::find_if(before, m_ppCategories.rend(),
                                      [](const CCategory* p) { return !p->IsExternCollection(); }) -
                         before;
    // With A B X Y N, where X and Y are plug-in collections, externs is 2 and the last three
    // entries turn from X Y N into N X Y, giving A B N X Y. With none, the range is N alone and
    // nothing moves.
    std::rotate(m_ppCategories.end() - 1 - externs, m_ppCategories.end() - 1, m_ppCategories.end());
}

// Other methods use the list's entries without a null test, so whoever sets entries to null must
// call this before the list is read again.
void CCategory::CompactFiles()
{
    m_ppFiles.erase(std::remove(m_ppFiles.begin(), m_ppFiles.end(), nullptr), m_ppFiles.end());
    FileListChanged();
}

void CCategory::CompactCategories()
{
    m_ppCategories.erase(std::remove(m_ppCategories.begin(), m_ppCategories.end(), nullptr),
                         m_ppCategories.end());
}

CCategory* CCategory::GetParentCategory() const
{
    return m_pParent != nullptr && m_pParent->IsCategory() ? static_cast<CCategory*>(m_pParent)
                                                           : nullptr;
}

// Rebuilds the positions only when the list or the index's visibility count has changed since the
// last build. The list's count starts at 1 and the seen one at 0, so the first call builds. The
// positions are good only until the next change of the list.
const std::vector<int>& CCategory::VisibleFiles()
{
    const UINT64 visibility = GetIndex() != nullptr ? GetIndex()->VisibilityGeneration() : 0;
    if (m_nVisibleGeneration != m_nFileGeneration || m_nVisibilitySeen != visibility)
    {
        m_visible.clear();
        for (std::size_t i = 0; i < m_ppFiles.size(); ++i)
        {
            if (m_ppFiles[i]->IsVisible())
            {
                m_visible.push_back(static_cast<int>(i));
            }
        }
        m_nVisibleGeneration = m_nFileGeneration;
        m_nVisibilitySeen = visibility;
    }
    return m_visible;
}

// Hidden files are included, and a file listed twice counts twice. Sub-categories answer for
// themselves through GetTotalSize, which gives 0 unless their kind overrides it.
UINT64 CCategory::SumSizes(bool withFiles)
{
    UINT64 total = 0;
    for (CCategory* pCategory : m_ppCategories)
    {
        total += pCategory->GetTotalSize();
    }
    if (withFiles)
    {
        for (CFileNode* pFile : m_ppFiles)
        {
            total += pFile->GetSize();
        }
    }
    return total;
}
