/*
 * Keeps device sessions in a doubly linked chain between two sentinel nodes, so linking and
 * unlinking find a neighbour on both sides even in an empty list. A node owns the next one and
 * knows the previous one only weakly, which avoids an ownership cycle. Iterators start on the
 * head, so a walk begins with MoveNext. Delete and Pop both go through Unlink and differ in
 * whether the session is marked removed. The lock is recursive because these methods call one
 * another while holding it.
 */
#include "phonelink/core/SessionList.h"

#include "phonelink/core/VYX.h"

CVYXSessionList::CIterator::CIterator(CVYXSessionList& list) : m_list(list), m_pNode(list.m_pHead)
{
}

bool CVYXSessionList::CIterator::IsValid() const
{
    std::lock_guard hold(m_list.m_csList);
    return m_pNode && !m_pNode->bSentinel && !m_pNode->bUnlinked;
}

// Null on a sentinel, and also once another iterator has unlinked this node, as Unlink moves the
// session out of it.
std::shared_ptr<CVYXDeviceSession> CVYXSessionList::CIterator::GetSession() const
{
    std::lock_guard hold(m_list.m_csList);
    return m_pNode ? m_pNode->session : nullptr;
}

// False because the head holds no session; the next MoveNext reaches the first one.
bool CVYXSessionList::CIterator::MoveFirst()
{
    std::lock_guard hold(m_list.m_csList);
    m_pNode = m_list.m_pHead;
    return false;
}

bool CVYXSessionList::CIterator::MoveNext()
{
    std::lock_guard hold(m_list.m_csList);
    // An unlinked node keeps its old next pointer, which may lead to nodes that have left too, so
    // the walk jumps to the tail instead.
    if (m_pNode->bUnlinked || m_pNode == m_list.m_pTail)
    {
        m_pNode = m_list.m_pTail;
        return false;
    }
    m_pNode = m_pNode->next;
    return IsValid();
}

bool CVYXSessionList::CIterator::MovePrev()
{
    std::lock_guard hold(m_list.m_csList);
    std::shared_ptr<Node> previous = m_pNode->prev.lock();
    // The head's prev is the head itself, so stepping back from the first session stays on the
    // head and answers false.
    m_pNode = m_pNode->bUnlinked || !previous ? m_list.m_pHead : previous;
    return IsValid();
}

template <class Match>
bool CVYXSessionList::CIterator::Find(bool fromStart, Match match)
{
    std::lock_guard hold(m_list.m_csList);
    if (fromStart)
    {
        MoveFirst();
    }
    while (MoveNext())
    {
        if (match(*m_pNode->session))
        {
            return true;
        }
    }
    return false;
}

bool CVYXSessionList::CIterator::FindDevice(WORD deviceId, bool fromStart)
{
    return Find(fromStart,
                [deviceId](CVYXDeviceSession& s) { return s.GetDeviceId() == deviceId; });
}

bool CVYXSessionList::CIterator::FindByLocation(const CString& location, bool fromStart)
{
    return Find(fromStart,
                [&location](CVYXDeviceSession& s) { return s.GetSymbolicName() == location; });
}

bool CVYXSessionList::CIterator::FindByInterfacePath(const CString& devicePath, bool fromStart)
{
    return Find(fromStart,
                [&devicePath](CVYXDeviceSession& s) { return s.HasInterface(devicePath); });
}

CVYXSessionList::CVYXSessionList()
    : m_pHead(std::make_shared<Node>()), m_pTail(std::make_shared<Node>())
{
    m_pHead->bSentinel = m_pTail->bSentinel = true;
    m_pHead->next = m_pTail;
    m_pHead->prev = m_pHead;
    m_pTail->prev = m_pHead;
}

CVYXSessionList::~CVYXSessionList()
{
    // Break the forward links so the chain is freed node by node; sessions
    // still held elsewhere live on, marked removed.
    std::shared_ptr<Node> node;
    {
        std::lock_guard hold(m_csList);
        node = std::move(m_pHead->next);
    }
    while (node && node != m_pTail)
    {
        node->bUnlinked = true;
        if (node->session)
        {
            node->session->MarkRemoved();
        }
        // Taken out before the node is let go, so that freeing one node does not free the rest
        // recursively.
        std::shared_ptr<Node> next = std::move(node->next);
        node = std::move(next);
    }
}

void CVYXSessionList::InsertAfter(CIterator& iterator, std::shared_ptr<CVYXDeviceSession> session)
{
    std::lock_guard hold(m_csList);
    std::shared_ptr<Node> after = iterator.m_pNode;
    if (after == m_pTail || after->bUnlinked)
    {
        after = m_pHead;
    }
    auto node = std::make_shared<Node>();
    node->session = std::move(session);
    node->next = after->next;
    node->prev = after;
    // Here after->next is still the old successor; pointing it at the new node first would lose
    // that link.
    after->next->prev = node;
    after->next = node;
    iterator.m_pNode = node;
    ++m_nCount;
}

std::shared_ptr<CVYXDeviceSession> CVYXSessionList::Unlink(CIterator& iterator)
{
    std::lock_guard hold(m_csList);
    if (!iterator.IsValid())
    {
        return nullptr;
    }
    std::shared_ptr<Node> node = iterator.m_pNode;
    std::shared_ptr<Node> previous = node->prev.lock();
    previous->next = node->next;
    node->next->prev = previous;
    node->bUnlinked = true;
    // The iterator already stands on the following node, so a loop that calls MoveNext after a
    // removal skips one: removing A from A, B, C leaves it on B.
    iterator.m_pNode = node->next;
    --m_nCount;
    // Handed out, so the session is never deleted under the list lock.
    return std::move(node->session);
}

void CVYXSessionList::Delete(CIterator& iterator)
{
    std::shared_ptr<CVYXDeviceSession> session = Unlink(iterator);
    if (!session)
    {
        return;
    }
    session->MarkRemoved();
    LogCoreMessage(session->GetDeviceId(), VYX_LOG_NORMAL, 2,
                   "CVYXSessionList::Delete - Session removed");
    // The last holder deletes it, outside the list lock.
}

std::shared_ptr<CVYXDeviceSession> CVYXSessionList::Pop(CIterator& iterator)
{
    return Unlink(iterator);
}

int CVYXSessionList::GetDeviceList(CArray<WORD, WORD>* devices)
{
    // One hold for the whole walk keeps a session from being unlinked between MoveNext and
    // GetSession, which would then answer null.
    std::lock_guard hold(m_csList);
    devices->RemoveAll();
    CIterator walk(*this);
    while (walk.MoveNext())
    {
        std::shared_ptr<CVYXDeviceSession> session = walk.GetSession();
        if (session->IsConnected() && session->GetInterfaceCount() > 0)
        {
            devices->Add(session->GetDeviceId());
        }
    }
    if (devices->IsEmpty())
    {
        LogCoreMessage(0xFFFF, VYX_LOG_ERROR, 2, "CVYXSessionMgr::GetDeviceList - Size = (0)");
        return VYX_UNKNOWN_DEVICE;
    }
    return VYX_OK;
}

int CVYXSessionList::GetCount() const
{
    std::lock_guard hold(m_csList);
    return m_nCount;
}
