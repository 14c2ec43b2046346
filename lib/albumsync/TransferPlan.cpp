/*
 * Merges planned copies into transfer items and drives the transfer library's session for them.
 * Add needs an open session for its item ids, and NewGroup belongs after the last Add because it
 * passes on the item count. m_items owns the descriptions by id; m_transferIndex and m_indexedKeys
 * hold raw pointers to them, so Add, Erase and Clear must keep all three in step.
 */
#include "lib/albumsync/TransferPlan.h"

#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"

#include <iterator>

// Add hangs each joining copy on the indexed description, so one level of `more` covers them. The
// pointers are borrowed and end when the item is erased.
std::vector<TransferDesc*> TransferDesc::List()
{
    std::vector<TransferDesc*> list;
    list.reserve(1 + more.size());
    list.push_back(this);
    for (auto& joined : more)
    {
        list.push_back(joined.get());
    }
    return list;
}

CTransferPlan::TransferKey::TransferKey(std::u16string folded, std::u16string foldedTarget)
    : source(std::move(folded)), target(std::move(foldedTarget))
{
    // Hashes the members, as the parameters are already moved from. The factor makes order count:
    // part hashes 2 and 5 give 67, swapped 157.
    const std::hash<std::u16string> hasher;
    hash = hasher(source) * 31 + hasher(target);
}

// The reference is to a member that the next call with another folder overwrites, so the caller
// must copy it.
const std::u16string& CTransferPlan::FoldedTarget(const std::u16string& folder)
{
    if (m_strLastTargetFolded.empty() || folder != m_strLastTarget)
    {
        m_strLastTarget = folder;
        m_strLastTargetFolded = platform::base::FoldCase(folder);
    }
    return m_strLastTargetFolded;
}

bool CTransferPlan::CreateSession(const TransferSessionInfo& info,
                                  TransferProgressCallback callback, std::int64_t userData)
{
    m_llTransfer = m_transfer.NFerrymix_Create(&info, callback, userData);
    return m_llTransfer != 0;
}

void CTransferPlan::DestroySession()
{
    if (m_llTransfer != 0)
    {
        m_transfer.NFerrymix_Destory(m_llTransfer);
        // Zero marks no session, so the destructor may follow an explicit call without destroying
        // it twice.
        m_llTransfer = 0;
    }
}

void CTransferPlan::Clear()
{
    m_items.clear();
    // Clearing wipes every bucket of the indexes, grown with the last plan;
    // after a finished sync they are empty already.
    if (!m_transferIndex.empty())
    {
        m_transferIndex.clear();
    }
    if (!m_indexedKeys.empty())
    {
        m_indexedKeys.clear();
    }
    m_strLastTarget.clear();
    m_strLastTargetFolded.clear();
    m_lCursorIndex = -1;
    m_llGroup = 0;
}

bool CTransferPlan::Add(std::unique_ptr<TransferDesc> desc)
{
    TransferKey key(platform::base::FoldCase(desc->strSource), FoldedTarget(desc->strTargetFolder));
    if (auto found = m_transferIndex.find(key); found != m_transferIndex.end())
    {
        // A joining copy uses up no item id; the first description keeps its own spelling of the
        // paths.
        found->second->more.push_back(std::move(desc));
        return true;
    }
    const std::int64_t itemId = m_transfer.NFerrymix_GetItemID(m_llTransfer);
    if (itemId == 0)
    {
        return false;
    }
    const auto indexed = m_transferIndex.emplace(std::move(key), desc.get()).first;
    // Rehashing m_transferIndex moves no element, so the key's address survives later Adds.
    m_indexedKeys.emplace(desc.get(), &indexed->first);
    // Ids only grow, so each new item goes last.
    m_items.emplace_hint(m_items.end(), itemId, std::move(desc));
    return true;
}

TransferDesc* CTransferPlan::Find(std::int64_t itemId)
{
    auto found = m_items.find(itemId);
    return found == m_items.end() ? nullptr : found->second.get();
}

void CTransferPlan::Erase(std::int64_t itemId)
{
    auto found = m_items.find(itemId);
    if (found == m_items.end())
    {
        return;
    }
    const TransferDesc* desc = found->second.get();
    if (const auto key = m_indexedKeys.find(desc); key != m_indexedKeys.end())
    {
        const auto indexed = m_transferIndex.find(*key->second);
        if (indexed != m_transferIndex.end() && indexed->second == desc)
        {
            m_transferIndex.erase(indexed);
        }
        m_indexedKeys.erase(key);
    }
    // Goes last: it frees the description, with its joined copies, that the lookups above still
    // use.
    m_items.erase(found);
    // The cursor may have stood on the erased item, and later positions shift down by one. With
    // -1, the next At seeks from the beginning.
    m_lCursorIndex = -1;
}

std::vector<std::pair<std::int64_t, TransferDesc*>> CTransferPlan::Items() const
{
    std::vector<std::pair<std::int64_t, TransferDesc*>> items;
    items.reserve(m_items.size());
    for (const auto& [id, desc] : m_items)
    {
        items.emplace_back(id, desc.get());
    }
    return items;
}

void CTransferPlan::NewGroup()
{
    // Joined copies don't count: three copies of one file into one folder make one item.
    m_llGroup = m_transfer.NFerrymix_GetGroupID(m_llTransfer, static_cast<INT32>(m_items.size()));
}

void CTransferPlan::RemoveGroup()
{
    if (m_llTransfer != 0 && m_llGroup != 0 &&
        m_transfer.NFerrymix_RemoveGroup(m_llTransfer, m_llGroup) == 0)
    {
        DA_WriteLog(0, u"Tidewell: transfer group %lld had ended before the cancel.",
                    static_cast<long long>(m_llGroup));
    }
}

std::int64_t CTransferPlan::Queue(std::int64_t itemId, const TransferItemDesc& item)
{
    std::int32_t duplicate = 0;
    return m_transfer.NFerrymix_AddItemByGroupID(m_llTransfer, itemId, m_llGroup, &item, 0,
                                                 &duplicate);
}

bool CTransferPlan::Start()
{
    return m_transfer.NFerrymix_Start(m_llTransfer) != 0;
}

void CTransferPlan::SetSourceInfo(SourceInfo* info)
{
    // Without it the device's files are read without their device: logged,
    // and the sync goes on.
    if (const std::int32_t result = m_transfer.NFerrymix_SetSourceInfos(
            m_llTransfer, 0, reinterpret_cast<std::int64_t>(info));
        result != 0)
    {
        DA_WriteLog(0, u"NTidewellWrap_NFerrymix_SetSourceInfos failed (%x)",
                    static_cast<unsigned>(result));
    }
    // Set after a failure too: it records that the handover was tried, not that it was accepted.
    m_bSourceInfoSet = true;
}

const TransferDesc* CTransferPlan::At(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
    {
        return nullptr;
    }
    // Reading 0, 1, 2 seeks once and then steps; reading 2 again seeks anew, since 3 was next. A
    // full ascending read thus stays linear.
    if (index == 0 || index != m_lCursorIndex + 1)
    {
        m_cursor = std::next(m_items.begin(), index);
    }
    else
    {
        ++m_cursor;
    }
    m_lCursorIndex = index;
    return m_cursor->second.get();
}
