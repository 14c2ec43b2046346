#include "platform/base/handle_table.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using platform::base::HandleTable;

namespace
{
struct Session
{
    int value = 0;
};

template <class Handle>
class HandleTableTest : public testing::Test
{
};
using HandleKinds = testing::Types<void*, std::uint64_t, std::uint32_t>;
TYPED_TEST_SUITE(HandleTableTest, HandleKinds);

TYPED_TEST(HandleTableTest, RefusesStaleForeignAndNullHandles)
{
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
                    std::shared_ptr<Session> held = table.Find(handle);
                    EXPECT_NE(table.Take(handle), nullptr);
                    held->value = i; // still alive though destroyed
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
} // namespace
