/*
 * Exercises the session list through its iterators, which start before the first entry, so that
 * inserting at a fresh one puts a session at the front. The central rule is shared ownership:
 * taking a session out of the list does not destroy it while somebody still holds it. Each test
 * session sets a flag in the fixture from its destructor, which lets the tests see when it really
 * goes.
 */
#include "phonelink/core/SessionList.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
class TestSession : public CVYXDeviceSession
{
public:
    TestSession(WORD id, bool* destroyed) : m_pDestroyed(destroyed)
    {
        m_wDeviceId = id;
        CInterface record;
        record.m_strDevicePath = "\\\\?\\usb#vid_e3a6&pid_0001#x#{guid}";
        AppendInterface(record);
    }
    ~TestSession() override { *m_pDestroyed = true; }

private:
    bool* m_pDestroyed;
};

class SessionList : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
    CVYXSessionList m_list;
    bool m_destroyed[3] = {};

    void Insert(WORD id)
    {
        CVYXSessionList::CIterator at(m_list);
        // The id doubles as the index of the session's flag, so it has to be 0, 1 or 2.
        m_list.InsertAfter(at, std::make_shared<TestSession>(id, &m_destroyed[id]));
    }
};

TEST_F(SessionList, AFreshIteratorStandsBeforeTheFirstSession)
{
    CVYXSessionList::CIterator at(m_list);
    EXPECT_FALSE(at.IsValid());
    EXPECT_FALSE(at.MoveNext());
    EXPECT_FALSE(at.FindDevice(0, true));
    CArray<WORD, WORD> devices;
    EXPECT_EQ(m_list.GetDeviceList(&devices), 7);
}

TEST_F(SessionList, NewSessionsGoToTheFront)
{
    Insert(0);
    Insert(1);
    CVYXSessionList::CIterator at(m_list);
    ASSERT_TRUE(at.MoveNext());
    EXPECT_EQ(at.GetSession()->GetDeviceId(), 1);
    CArray<WORD, WORD> devices;
    ASSERT_EQ(m_list.GetDeviceList(&devices), 0);
    EXPECT_EQ(devices.GetSize(), 2);
}

TEST_F(SessionList, ASessionHeldByAnIteratorIsNeverDeletedUnderIt)
{
    Insert(0);
    Insert(1);
    CVYXSessionList::CIterator holder(m_list);
    ASSERT_TRUE(holder.FindDevice(0, true));
    std::shared_ptr<CVYXDeviceSession> held = holder.GetSession();

    CVYXSessionList::CIterator remover(m_list);
    ASSERT_TRUE(remover.FindDevice(0, true));
    // Marks the session as removed and drops the list's reference; the one in held keeps the
    // object alive.
    m_list.Delete(remover);
    EXPECT_EQ(m_list.GetCount(), 1);
    EXPECT_FALSE(m_destroyed[0]);
    EXPECT_TRUE(held->IsRemoved());
    EXPECT_EQ(held->GetDeviceId(), 0); // still whole
    EXPECT_FALSE(holder.IsValid());
    EXPECT_FALSE(holder.MoveNext()); // the walk ends
    // The destructor runs here although the other iterator still exists, so an iterator whose
    // session was removed does not keep it alive.
    held.reset();
    EXPECT_TRUE(m_destroyed[0]);
    EXPECT_FALSE(m_destroyed[1]);
}

TEST_F(SessionList, PopHandsTheSessionOverUnmarked)
{
    Insert(2);
    CVYXSessionList::CIterator at(m_list);
    ASSERT_TRUE(at.FindDevice(2, false));
    std::shared_ptr<CVYXDeviceSession> popped = m_list.Pop(at);
    ASSERT_TRUE(popped);
    EXPECT_FALSE(popped->IsRemoved());
    EXPECT_EQ(m_list.GetCount(), 0);
    // The same iterator has nothing left to hand over, so a second Pop gives null.
    EXPECT_EQ(m_list.Pop(at), nullptr);
}
} // namespace
