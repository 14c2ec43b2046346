#pragma once

// The copies a sync plans and the transfer session they are queued in. One
// transfer item stands for every planned copy of one source into one
// target folder; the item map keeps each item's copies until its answer
// came, so what is left after the sync are the failed files.
//
// Not locked itself: the session holds its answer lock around every use,
// since the transfer library answers items on its own threads while Start
// may still add them.

#include "lib/albumsync/FileRecord.h"
#include "lib/albumsync/TidewellBindings.h"
#include "lib/albumsync/TidewellRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct AlbumRecord;

// One planned copy of one file to one side.
struct TransferDesc
{
    AlbumRecord* pAlbum = nullptr;
    FileRecord stRow;
    int nSourceSide = 0;
    int nTargetSide = 0;
    bool bRemoveSource = false;
    std::u16string strSource;
    std::u16string strTargetFolder;
    INT64 llSize = 0;
    LONG lCopies = 0;
    std::int32_t lResult = DAERR_TIDEWELL_NOTTRANSFERRED;
    std::vector<std::unique_ptr<TransferDesc>> more; // same source and target folder

    // This description and those that joined it.
    std::vector<TransferDesc*> List();
};

class CTransferPlan
{
public:
    explicit CTransferPlan(const TransferFunctions& transfer) : m_transfer(transfer) {}
    ~CTransferPlan() { DestroySession(); }
    CTransferPlan(const CTransferPlan&) = delete;
    CTransferPlan& operator=(const CTransferPlan&) = delete;

    // The transfer session the items go to; false when none is made.
    [[nodiscard]] bool CreateSession(const TransferSessionInfo& info,
                                     TransferProgressCallback callback, std::int64_t userData);
    // No answer starts once it returned.
    void DestroySession();

    // A new plan: no item, no group.
    void Clear();
    // The copy joins the item of its source and target folder, or becomes
    // a new item; false (and the copy dropped) when the transfer library
    // gives no item id.
    bool Add(std::unique_ptr<TransferDesc> desc);
    TransferDesc* Find(std::int64_t itemId);
    void Erase(std::int64_t itemId);
    std::size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    // The items in key order, as Start queues them.
    std::vector<std::pair<std::int64_t, TransferDesc*>> Items() const;

    // The group the sync's items join, sized for every planned item.
    void NewGroup();
    void RemoveGroup();
    // The transfer library's answer to one item (0: refused).
    [[nodiscard]] std::int64_t Queue(std::int64_t itemId, const TransferItemDesc& item);
    [[nodiscard]] bool Start();
    // The device's source information, handed over before the first item
    // that reaches the device.
    bool SourceInfoSet() const { return m_bSourceInfoSet; }
    void SetSourceInfo(SourceInfo* info);

    // The item at `index` in key order; reading in ascending order walks a
    // cursor that index 0 resets.
    const TransferDesc* At(std::int32_t index);

private:
    const TransferFunctions& m_transfer;
    std::int64_t m_llTransfer = 0;
    std::int64_t m_llGroup = 0;
    bool m_bSourceInfoSet = false;
    std::map<std::int64_t, std::unique_ptr<TransferDesc>> m_items;
    // The first description of each (source, target folder), case-folded;
    // it grows with the plan (sized up front for the largest plan, it cost
    // every sync most of a megabyte). The key keeps its hash, so that an
    // erase need not hash the paths again.
    struct TransferKey
    {
        TransferKey(std::u16string folded, std::u16string foldedTarget);
        // An erase looks the index's own key up: found without reading it.
        bool operator==(const TransferKey& other) const
        {
            return this == &other ||
                   (hash == other.hash && source == other.source && target == other.target);
        }
        std::u16string source;
        std::u16string target;
        std::size_t hash;
    };
    struct TransferKeyHash
    {
        std::size_t operator()(const TransferKey& key) const { return key.hash; }
    };
    // The album's files share few target folders: the last one is folded once.
    const std::u16string& FoldedTarget(const std::u16string& folder);
    std::unordered_map<TransferKey, TransferDesc*, TransferKeyHash> m_transferIndex;
    // The key each indexed description is found by (the index's own copy,
    // which stays where it is while the entry lives), so that an erase
    // need not fold the paths again.
    std::unordered_map<const TransferDesc*, const TransferKey*> m_indexedKeys;
    std::u16string m_strLastTarget;
    std::u16string m_strLastTargetFolded;
    std::map<std::int64_t, std::unique_ptr<TransferDesc>>::iterator m_cursor;
    std::int32_t m_lCursorIndex = -1;
};
