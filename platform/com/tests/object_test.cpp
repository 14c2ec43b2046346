/*
 * Tests the object base, its creation helper and the class factory through one class with two
 * interfaces. Counters outside the objects record construction, final release and destruction, so
 * they can be read after an object is gone. The fixture notes the module's lock count before each
 * test and expects it back afterwards, so a test has to release whatever it creates or locks.
 * Further tests count from many threads and place the object inside an outer one that takes over
 * its identity and reference count.
 */
#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/com/object.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace platform::com
{
namespace
{
struct IFirst : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB0000001, 0, 0, 0, 1);
    virtual LONG First() = 0;
};

struct ISecond : IUnknown
{
    static constexpr IID iid = MakeGuid(0xB0000002, 0, 0, 0, 2);
    virtual LONG Second() = 0;
};

struct Counters
{
    int constructed = 0;
    int finalReleased = 0;
    int destroyed = 0;
    // The one field that is an input: FinalConstruct returns it, so a test sets it to make
    // creation fail.
    HRESULT finalConstructResult = S_OK;
};
Counters g_counters;

class CThing : public ObjectRoot, public IFirst, public ISecond
{
public:
    using ComInterfaces = InterfaceMap<IFirst, ISecond>;

    CThing() { ++g_counters.constructed; }
    ~CThing() { ++g_counters.destroyed; }
    HRESULT FinalConstruct() { return g_counters.finalConstructResult; }
    void FinalRelease() { ++g_counters.finalReleased; }

    LONG First() override { return 1; }
    LONG Second() override { return 2; }
};

class ComObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_counters = {};
        m_locksBefore = ModuleLockCount();
    }
    void TearDown() override
    {
        // The test body's locals are already destroyed here, so pointers held in a ComPtr there no
        // longer count.
        EXPECT_EQ(ModuleLockCount(), m_locksBefore) << "every object went away";
    }

    LONG m_locksBefore = 0;
};

TEST_F(ComObjects, HandOutEachInterfaceWithOneIdentity)
{
    ComPtr<IFirst> first;
    ASSERT_EQ(CreateInstance<CThing>(nullptr, IFirst::iid, first.ReceiveVoid()), S_OK);
    EXPECT_EQ(ModuleLockCount(), m_locksBefore + 1);
    ComPtr<ISecond> second = first.As<ISecond>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Second(), 2);
    // COM identity rule: asking for IUnknown gives the same pointer from whichever interface of an
    // object the question starts.
    EXPECT_EQ(first.As<IUnknown>(), second.As<IUnknown>());

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(MakeGuid(1, 2, 3, 4, 5), &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(first->QueryInterface(IFirst::iid, nullptr), E_POINTER);

    first.Reset();
    // Both interfaces share one count, so second alone keeps the object alive after first is gone.
    EXPECT_EQ(g_counters.destroyed, 0);
    second.Reset();
    EXPECT_EQ(g_counters.finalReleased, 1);
    EXPECT_EQ(g_counters.destroyed, 1);
}

TEST_F(ComObjects, FailedConstructionDestroysTheObject)
{
    g_counters.finalConstructResult = E_ACCESSDENIED;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateInstance<CThing>(nullptr, IFirst::iid, &object), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(g_counters.destroyed, 1);
    // FinalRelease pairs with a successful FinalConstruct; after a failed one only the destructor
    // runs.
    EXPECT_EQ(g_counters.finalReleased, 0);
}

TEST_F(ComObjects, CountFromManyThreadsAtOnce)
{
    ComPtr<IFirst> first;
    ASSERT_EQ(CreateInstance<CThing>(nullptr, IFirst::iid, first.ReceiveVoid()), S_OK);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    first->AddRef();
                    first->Release();
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    // Every thread adds and releases in pairs, so only the reference in first should remain, and
    // one more makes 2. A lost update among the 160000 pairs would show up here.
    EXPECT_EQ(first->AddRef(), 2u);
    first->Release();
    first.Reset();
    EXPECT_EQ(g_counters.destroyed, 1);
}

// An outer object that aggregates a CThing and hands out its interfaces.
class COuter final : public IUnknown
{
public:
    // Passes itself as the outer object and asks for IUnknown, the only interface that may be
    // requested when aggregating. What comes back is the inner object's own unknown, through which
    // the outer controls its life.
    HRESULT Init() { return CreateInstance<CThing>(this, IID_IUnknown, m_inner.ReceiveVoid()); }
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // IUnknown must be answered here and not by the inner object, or the aggregate would show
        // two identities.
        if (iid == IID_IUnknown)
        {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return m_inner->QueryInterface(iid, ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    // Only counts and never deletes, because the tests keep the outer object on the stack.
    ULONG Release() override { return --m_refs; }

    ULONG m_refs = 1;
    ComPtr<IUnknown> m_inner;
};

TEST_F(ComObjects, AggregateIntoAnOuterObject)
{
    COuter outer;
    ASSERT_EQ(outer.Init(), S_OK);
    EXPECT_EQ(outer.m_refs, 1u) << "the inner unknown does not count on the outer";

    ComPtr<IFirst> first;
    ASSERT_EQ(outer.QueryInterface(IFirst::iid, first.ReceiveVoid()), S_OK);
    EXPECT_EQ(outer.m_refs, 2u) << "an inner interface counts on the outer";
    ComPtr<IUnknown> identity;
    // This call starts at the inner interface, yet adds its reference to the outer: m_refs goes
    // from 2 to 3, and the two resets below bring it back to 1.
    first->QueryInterface(IID_IUnknown, identity.ReceiveVoid());
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer))
        << "the inner interface answers as the outer";
    identity.Reset();
    first.Reset();
    EXPECT_EQ(outer.m_refs, 1u);

    // Dropping the inner unknown is what destroys the CThing; it is done by hand so that the
    // counter can be read before outer leaves scope.
    outer.m_inner.Reset();
    EXPECT_EQ(g_counters.destroyed, 1);
}

TEST_F(ComObjects, AggregationAsksForIUnknown)
{
    COuter outer;
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateInstance<CThing>(&outer, IFirst::iid, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    // The request is refused before any object is built, so there is nothing to destroy.
    EXPECT_EQ(g_counters.constructed, 0);
}

TEST_F(ComObjects, FactoryCreatesAndLocksTheServer)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(ClassFactory<CThing>::GetClassObject(IID_IClassFactory, factory.ReceiveVoid()), S_OK);
    ComPtr<ISecond> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, ISecond::iid, second.ReceiveVoid()), S_OK);
    EXPECT_EQ(second->Second(), 2);

    // The lock belongs to the module and not to this factory, so it outlasts the factory and the
    // object. A second factory pointer can undo it below, and has to, or the check in TearDown
    // would fail.
    factory->LockServer(TRUE);
    factory.Reset();
    second.Reset();
    EXPECT_EQ(ModuleLockCount(), m_locksBefore + 1) << "the server lock stays";
    ComPtr<IClassFactory> again;
    ClassFactory<CThing>::GetClassObject(IID_IUnknown, again.ReceiveVoid());
    again->LockServer(FALSE);

    void* none = nullptr;
    EXPECT_EQ(ClassFactory<CThing>::GetClassObject(IFirst::iid, &none), E_NOINTERFACE);
}
} // namespace
} // namespace platform::com
