/*
 * Tests the table that lends interface pointers out by cookie. Registering stores a reference and
 * yields a cookie, a lookup hands out a further reference, and revoking drops the table's own. A
 * shared count of live objects shows when the last reference is gone.
 */
#include "platform/com/global_table.h"
#include "platform/com/object.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace platform::com
{
namespace
{
struct IValue : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB0000101, 0, 0, 0, 1);
    virtual LONG Value() = 0;
};

// Objects are made and freed on several threads at once.
std::atomic<int> g_live = 0;

class CValue : public ObjectRoot, public IValue
{
public:
    using ComInterfaces = InterfaceMap<IValue>;
    CValue() { ++g_live; }
    ~CValue() { --g_live; }
    LONG Value() override { return 42; }
};

// The caller owns the one reference returned. The check is an EXPECT because gtest's ASSERT macros
// return without a value and so cannot be used in a function that returns one.
IValue* NewValue()
{
    IValue* value = nullptr;
    EXPECT_EQ(CreateInstance<CValue>(nullptr, IValue::iid, reinterpret_cast<void**>(&value)), S_OK);
    return value;
}

TEST(GlobalTable, AnEntryKeepsItsObjectUntilRevokedAndItsCookieIsNotReused)
{
    g_live = 0;
    IValue* value = NewValue();
    DWORD cookie = 0;
    ASSERT_EQ(RegisterInterfaceInGlobal(value, IValue::iid, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // Giving up the test's own reference leaves the table's as the only one, so the object's
    // survival depends on the entry alone.
    value->Release();
    EXPECT_EQ(g_live, 1) << "the table holds a reference";

    IValue* found = nullptr;
    ASSERT_EQ(GetInterfaceFromGlobal(cookie, IValue::iid, reinterpret_cast<void**>(&found)), S_OK);
    EXPECT_EQ(found->Value(), 42);
    // Must come before the revoke: a reference still held here would keep g_live at 1.
    found->Release();

    ASSERT_EQ(RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(GetInterfaceFromGlobal(cookie, IValue::iid, reinterpret_cast<void**>(&found)),
              E_INVALIDARG);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);

    IValue* second = NewValue();
    DWORD next = 0;
    ASSERT_EQ(RegisterInterfaceInGlobal(second, IValue::iid, &next), S_OK);
    // The first entry is already gone, so a stale cookie cannot reach an object registered later.
    EXPECT_NE(next, cookie);
    second->Release();
    EXPECT_EQ(RevokeInterfaceFromGlobal(next), S_OK);
}

TEST(GlobalTable, RefusesWhatItCannotHold)
{
    DWORD cookie = 7;
    EXPECT_EQ(RegisterInterfaceInGlobal(nullptr, IValue::iid, &cookie), E_INVALIDARG);
    IValue* value = NewValue();
    EXPECT_EQ(RegisterInterfaceInGlobal(value, IID_IClassFactory, &cookie), E_NOINTERFACE);
    // The cookie started at 7, so the 0 was written by a refused registration.
    EXPECT_EQ(cookie, 0u);
    value->Release();
    EXPECT_EQ(GetInterfaceFromGlobal(cookie, IValue::iid, nullptr), E_POINTER);
}

TEST(GlobalTable, ThreadsRegisterAndLookUpAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                // Each thread uses only its own cookies, while all four change the table together,
                // 800 registrations in total. A failed ASSERT ends just the lambda of its thread,
                // and the joins below still run.
                for (int i = 0; i < 200; ++i)
                {
                    IValue* value = NewValue();
                    DWORD cookie = 0;
                    ASSERT_EQ(RegisterInterfaceInGlobal(value, IValue::iid, &cookie), S_OK);
                    value->Release();
                    IValue* found = nullptr;
                    ASSERT_EQ(GetInterfaceFromGlobal(cookie, IValue::iid,
                                                     reinterpret_cast<void**>(&found)),
                              S_OK);
                    found->Release();
                    ASSERT_EQ(RevokeInterfaceFromGlobal(cookie), S_OK);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}
} // namespace
} // namespace platform::com
