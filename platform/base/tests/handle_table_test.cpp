/*
 * Exercises a table that gives out handles for shared objects, with pointer, 64-bit and 32-bit
 * handles. Add stores an object and returns its handle, Find shares the object, Take removes it
 * from the table, and Call shares it with its lock held. The tests follow a handle through that
 * life, including the moment when one thread removes what another still uses.
 */
#include "platform/base/handle_table.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using platform::base::HandleTable;

namespace
{
struct Session
{
    int value = 0;
};

// The count is a plain int, so its increments are sound only because the test makes them through
// Call, which holds the mutex that CallLock returns.
struct LockedSession
{
    std::mutex& CallLock() { return lock; }
    std::mutex lock;
    int calls = 0;
};

template <class Handle>
class HandleTableTest : public testing::Test
{
};
using HandleKinds = testing::Types<void*, std::uint64_t, std::uint32_t>;
TYPED_TEST_SUITE(HandleTableTest, HandleKinds);

TYPED_TEST(HandleTableTest, RefusesStaleForeignAndNullHandles)
{
    // Both tables get the same first value, yet the second stays empty, so the lookup there must
    // miss.
    HandleTable<TypeParam, Session> table(0x1000);
    HandleTable<TypeParam, Session> other(0x1000);
    const TypeParam handle = table.Add(std::make_shared<Session>());
    ASSERT_NE(handle, TypeParam{});
    EXPECT_NE(table.Find(handle), nullptr);
    EXPECT_EQ(other.Find(handle), nullptr) << "a handle of another table";
    EXPECT_EQ(table.Find(TypeParam{}), nullptr);

    EXPECT_NE(table.Take(handle), nullptr);
    EXPECT_EQ(table.Find(handle), nullptr) << "a destroyed handle";
    EXPECT_EQ(table.Take(handle), nullptr) << "destroyed twice";
    const TypeParam next = table.Add(std::make_shared<Session>());
    EXPECT_NE(next, handle) << "a handle is never given out again";
}

TEST(HandleTable, AThirtyTwoBitTableStopsInsteadOfWrapping)
{
    // Handles step by 4: 0xFFFFFFF8, then 0xFFFFFFFC, and the next step would wrap to 0, the null
    // handle. The fourth Add checks that the table stays stopped and does not start again from low
    // values.
    HandleTable<std::uint32_t, Session> table(0xFFFFFFF8u);
    EXPECT_EQ(table.Add(std::make_shared<Session>()), 0xFFFFFFF8u);
    EXPECT_EQ(table.Add(std::make_shared<Session>()), 0xFFFFFFFCu);
    EXPECT_EQ(table.Add(std::make_shared<Session>()), 0u);
    EXPECT_EQ(table.Add(std::make_shared<Session>()), 0u);
}

TEST(HandleTable, AnObjectFoundOnOneThreadOutlivesItsDestroyOnAnother)
{
    HandleTable<void*, Session> table;
    std::atomic<int> uses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 2000; ++i)
                {
                    void* handle = table.Add(std::make_shared<Session>());
                    // The shared pointer must be fetched before Take; afterwards the handle finds
                    // nothing, and this reference alone keeps the object alive.
                    std::shared_ptr<Session> held = table.Find(handle);
                    EXPECT_NE(table.Take(handle), nullptr);
                    held->value = i; // still alive though destroyed
                    // The comparison adds 1 when the value read back is right, so 4 threads of
                    // 2000 rounds make 8000.
                    uses += held->value == i;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(uses.load(), 8000);
}

// A call holds its object and its call lock: a Destroy meanwhile frees the
// object only when the call ends, and a second call waits for the first.
TEST(HandleTable, ACallHoldsItsObjectAndItsLockUntilItEnds)
{
    HandleTable<void*, LockedSession> table;
    void* handle = table.Add(std::make_shared<LockedSession>());
    // The shared pointer from Find is gone at the end of this statement, so the weak pointer
    // watches the object without prolonging its life.
    std::weak_ptr<LockedSession> watched = table.Find(handle);
    std::future<int> second;
    {
        // The block ends the first call and frees its lock. Waiting for the second result inside
        // it would deadlock, since that thread needs the same lock.
        auto call = table.Call(handle);
        ASSERT_TRUE(call);
        ++call->calls;
        // The async policy forces a thread of its own; a deferred task would make wait_for report
        // deferred instead of timeout.
        second = std::async(std::launch::async,
                            [&]
                            {
                                auto later = table.Call(handle);
                                return later ? ++later->calls : -1;
                            });
        EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
            << "the second call waits for the first";
    }
    EXPECT_EQ(second.get(), 2);
    {
        auto call = table.Call(handle);
        // The pointer Take returns is dropped at once, so from here the running call is the sole
        // owner.
        EXPECT_NE(table.Take(handle), nullptr);
        EXPECT_FALSE(watched.expired()) << "destroyed under a running call";
        EXPECT_EQ(++call->calls, 3);
    }
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(table.Call(handle)) << "a destroyed handle";
    EXPECT_FALSE(table.Call(nullptr));
}
} // namespace
