#pragma once

// Every device session of the library, in one list that many threads walk
// while phones come and go. A walker holds an iterator, which keeps the node
// it stands on (and through it the session) alive; a session that leaves
// the list is marked removed and lives on until its last holder lets go, so
// nothing is ever deleted under an iterator or a caller of GetSession. An
// iterator standing on a node that has left the list ends its walk on the
// next step. Searches hold the list lock for their whole walk; the lock is
// never held while a session is deleted (its destructor closes handles and
// may log). Costs: one small node per session; searches are linear, and a
// phone has one session, so the list stays short.

#include "phonelink/core/DeviceSession.h"

#include <memory>
#include <mutex>

class CVYXSessionList
{
    struct Node;

public:
    class CIterator
    {
    public:
        explicit CIterator(CVYXSessionList& list);
        virtual ~CIterator() = default;

        bool IsValid() const;
        std::shared_ptr<CVYXDeviceSession> GetSession() const;
        bool MoveFirst();
        bool MoveNext();
        bool MovePrev();
        bool FindDevice(WORD deviceId, bool fromStart);
        bool FindByLocation(const CString& location, bool fromStart);
        bool FindByInterfacePath(const CString& devicePath, bool fromStart);

    private:
        friend class CVYXSessionList;
        template <class Match>
        bool Find(bool fromStart, Match match);

        CVYXSessionList& m_list;
        std::shared_ptr<Node> m_pNode;
    };

    CVYXSessionList();
    virtual ~CVYXSessionList();
    CVYXSessionList(const CVYXSessionList&) = delete;
    CVYXSessionList& operator=(const CVYXSessionList&) = delete;

    // Links the session after the iterator's node (after the head when it
    // stands on a sentinel or a node that has left) and moves onto it.
    void InsertAfter(CIterator& iterator, std::shared_ptr<CVYXDeviceSession> session);
    // Takes the iterator's session out of the list and steps to the next
    // node. The session is marked removed and deleted by its last holder.
    void Delete(CIterator& iterator);
    // The same, handing the session to the caller unmarked; null when the
    // iterator stands on no session.
    std::shared_ptr<CVYXDeviceSession> Pop(CIterator& iterator);
    // 0 and the ids of connected sessions that hold interfaces, else 7.
    int GetDeviceList(CArray<WORD, WORD>* devices);
    int GetCount() const;

private:
    struct Node
    {
        std::shared_ptr<CVYXDeviceSession> session;
        std::shared_ptr<Node> next;
        std::weak_ptr<Node> prev;
        bool bUnlinked = false;
        bool bSentinel = false;
    };

    std::shared_ptr<CVYXDeviceSession> Unlink(CIterator& iterator);

    mutable std::recursive_mutex m_csList;
    std::shared_ptr<Node> m_pHead;
    std::shared_ptr<Node> m_pTail;
    int m_nCount = 0;
};
