// The framework's media-object metadata as a provider reaches it: the
// factory and the type-registry source created by class, the metadata's
// streams, copies and the values its containers hold.

#include "outside/HalMetaData/HalMediaObject.h"
#include "platform/com/com_ptr.h"
#include "platform/com/creation.h"
#include "platform/module/library.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

// Failure is recorded with EXPECT because gtest's ASSERT macros return without a value and cannot
// stand in a function that returns one. The pointer may therefore come back empty, and SetUp
// asserts it before use.
template <class Interface>
ComPtr<Interface> Create(const CLSID& clsid)
{
    ComPtr<Interface> object;
    EXPECT_EQ(platform::com::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, Interface::iid,
                                              object.ReceiveVoid()),
              S_OK);
    return object;
}

// Gives each test a fresh, empty metadata object and a type registry, both reached through classes
// created from the server library. The helpers wrap the COM calls so that tests can compare plain
// strings.
class MediaObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HMODULE server = platform::module::LoadLibrary(u"VDQ/HalMetadata.dll");
        ASSERT_NE(server, nullptr) << platform::module::GetLastLoadError();
        // Registration comes before the first Create, which asks for the server's objects by class
        // alone.
        ASSERT_EQ(platform::module::GetProc<HRESULT (*)()>(server, "DllRegisterServer")(), S_OK);
        const auto factory =
            Create<IQYCFMediaObjectMetaDataFactory>(CLSID_QYCFMediaObjectMetaDataFactory);
        ASSERT_TRUE(factory);
        ASSERT_EQ(factory->CreateMediaObjectMetaData(m_pMetaData.Receive()), S_OK);
        const auto source =
            Create<IQYCFPropertyValueTypeRegistrySource>(CLSID_QYCFPropertyValueTypeRegistrySource);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->GetPropertyValueTypeRegistry(m_pRegistry.Receive()), S_OK);
    }

    // The registry makes a value by type name, and the text is then written through the string
    // interface. Each call makes a new object, so two values with the same text are still
    // separate. If the string interface is lacking, the failure is recorded and an empty pointer
    // returned.
    ComPtr<IQYCFStringPropertyValue> NewString(const std::u16string& text)
    {
        ComPtr<IQYCFPropertyValue> value;
        EXPECT_EQ(
            m_pRegistry->CreateInstanceOfType(Bstr(kQYCFStringTypeName).Get(), value.Receive()),
            S_OK);
        auto string = value.As<IQYCFStringPropertyValue>();
        EXPECT_TRUE(string);
        if (string)
        {
            EXPECT_EQ(string->SetString(Bstr(text).Get()), S_OK);
        }
        return string;
    }

    // The assertion here leaves only this helper, so after a failed Put the calling test still
    // runs on.
    void Put(IQYCFPropertyContainer* container, const std::u16string& name,
             const std::u16string& text)
    {
        ASSERT_EQ(container->SetProperty(Bstr(name).Get(), NewString(text).Get()), S_OK);
    }

    static std::u16string Get(IQYCFConstPropertyContainer* container, const std::u16string& name)
    {
        ComPtr<IQYCFPropertyValue> value;
        if (FAILED(container->GetProperty(Bstr(name).Get(), value.Receive())))
        {
            return u"<none>";
        }
        Bstr text;
        const auto string = value.As<IQYCFStringPropertyValue>();
        return string && SUCCEEDED(string->GetString(text.Receive())) ? std::u16string(text.View())
                                                                      : u"<not a string>";
    }

    // The container is the metadata's own and not a copy: what a test puts through one call is
    // seen through the next.
    ComPtr<IQYCFPropertyContainer> General(IQYCFMediaObjectMetaData* metadata)
    {
        ComPtr<IQYCFPropertyContainer> general;
        EXPECT_EQ(metadata->GetGeneralMetaData(general.Receive()), S_OK);
        return general;
    }

    ComPtr<IQYCFPropertyContainer> Stream(IQYCFMediaObjectMetaData* metadata, LONG index)
    {
        ComPtr<IQYCFPropertyContainer> stream;
        EXPECT_EQ(metadata->GetStreamMetaData(index, stream.Receive()), S_OK);
        return stream;
    }

    // Members are destroyed in reverse order, so the metadata and the registry are released before
    // the root goes. Keep it declared first.
    corvana::testing::ScopedRoot m_root;
    ComPtr<IQYCFMediaObjectMetaData> m_pMetaData;
    ComPtr<IQYCFPropertyValueTypeRegistry> m_pRegistry;
};

TEST_F(MediaObjectTest, AStreamIsInsertedBeforeItsIndexAndOnlyWithinTheList)
{
    struct Case
    {
        LONG index;
        HRESULT expected;
    };
    // On an empty list only 0 (the end) is a place to insert.
    for (const Case& c : {Case{-1, E_INVALIDARG}, Case{1, E_INVALIDARG}, Case{0, S_OK}})
    {
        // The order of the cases matters. The refused indexes come first because the accepted 0
        // adds a stream, after which 1 would be a valid place to insert.
        EXPECT_EQ(m_pMetaData->AddStream(c.index), c.expected) << c.index;
    }
    // The only stream so far is marked so that its moves can be followed. Inserting at 0 pushes it
    // to index 1, and inserting at 2, the count by then, appends behind it. The result is none,
    // AUDIO, none.
    Put(Stream(m_pMetaData.Get(), 0).Get(), u"QYDS.MetaData.StreamType", u"AUDIO");
    ASSERT_EQ(m_pMetaData->AddStream(0), S_OK);
    ASSERT_EQ(m_pMetaData->AddStream(2), S_OK);
    LONG count = 0;
    ASSERT_EQ(m_pMetaData->GetStreamCount(&count), S_OK);
    ASSERT_EQ(count, 3);
    const std::vector<std::u16string> expected = {u"<none>", u"AUDIO", u"<none>"};
    for (LONG i = 0; i < count; ++i)
    {
        EXPECT_EQ(Get(Stream(m_pMetaData.Get(), i).Get(), u"QYDS.MetaData.StreamType"),
                  expected[static_cast<std::size_t>(i)]);
    }
    ComPtr<IQYCFPropertyContainer> none;
    // Index 3 equals the count. AddStream would accept it as the end, but there is no stream there
    // to fetch or remove.
    EXPECT_EQ(m_pMetaData->GetStreamMetaData(3, none.Receive()), E_INVALIDARG);
    EXPECT_FALSE(none);
    EXPECT_EQ(m_pMetaData->RemoveStream(3), E_INVALIDARG);
    ASSERT_EQ(m_pMetaData->RemoveStream(0), S_OK);
    // Removing the first stream closes the gap, so the marked one moves back from index 1 to 0.
    EXPECT_EQ(Get(Stream(m_pMetaData.Get(), 0).Get(), u"QYDS.MetaData.StreamType"), u"AUDIO");
}

TEST_F(MediaObjectTest, ACloneSharesNoValueWithItsOriginal)
{
    Put(General(m_pMetaData.Get()).Get(), u"QYDS.MetaData.Title", u"Original");
    ASSERT_EQ(m_pMetaData->AddStream(0), S_OK);
    Put(Stream(m_pMetaData.Get(), 0).Get(), u"QYDS.MetaData.StreamType", u"AUDIO");

    ComPtr<IQYCFMediaObjectMetaData> clone;
    ASSERT_EQ(m_pMetaData->Clone(clone.Receive()), S_OK);
    // Changing the clone's value in place leaves the original's as it was.
    ComPtr<IQYCFPropertyValue> value;
    ASSERT_EQ(
        General(clone.Get())->GetProperty(Bstr(u"QYDS.MetaData.Title").Get(), value.Receive()),
        S_OK);
    // The value object itself is changed, not replaced through SetProperty. A replacement would
    // touch only the clone's container and would pass even if both containers held the same value
    // object.
    ASSERT_EQ(value.As<IQYCFStringPropertyValue>()->SetString(Bstr(u"Changed").Get()), S_OK);
    EXPECT_EQ(Get(General(clone.Get()).Get(), u"QYDS.MetaData.Title"), u"Changed");
    EXPECT_EQ(Get(General(m_pMetaData.Get()).Get(), u"QYDS.MetaData.Title"), u"Original");
    EXPECT_EQ(Get(Stream(clone.Get(), 0).Get(), u"QYDS.MetaData.StreamType"), u"AUDIO");

    // A copy replaces what the target held before.
    ASSERT_EQ(clone->AddStream(1), S_OK);
    // The clone now has a second stream and an album that the original lacks. A copy that merged
    // would leave two streams and the album behind; the checks below expect one stream and no
    // album.
    Put(General(clone.Get()).Get(), u"QYDS.MetaData.Album", u"Only in the clone");
    ASSERT_EQ(m_pMetaData->CopyTo(clone.Get()), S_OK);
    LONG count = 0;
    ASSERT_EQ(clone->GetStreamCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Get(General(clone.Get()).Get(), u"QYDS.MetaData.Album"), u"<none>");
    EXPECT_EQ(Get(General(clone.Get()).Get(), u"QYDS.MetaData.Title"), u"Original");
    // Copying onto itself must keep the content. An implementation that cleared the target before
    // reading the source would lose the title here.
    EXPECT_EQ(m_pMetaData->CopyTo(m_pMetaData.Get()), S_OK);
    EXPECT_EQ(Get(General(m_pMetaData.Get()).Get(), u"QYDS.MetaData.Title"), u"Original");
}

TEST_F(MediaObjectTest, TheRegistryMakesOnlyTheTypesItKnows)
{
    struct Case
    {
        const char16_t* name;
        HRESULT expected;
    };
    // Type names match exactly, so the lower-case spelling is refused like an unknown or empty
    // name.
    for (const Case& c : {Case{u"QYCF.PVT.String", S_OK}, Case{u"qycf.pvt.string", E_INVALIDARG},
                          Case{u"QYCF.PVT.Long", E_INVALIDARG}, Case{u"", E_INVALIDARG}})
    {
        // The pointer starts as a non-null dummy, so the check for null after a refused name shows
        // that the call itself cleared it.
        IQYCFPropertyValue* value = reinterpret_cast<IQYCFPropertyValue*>(1);
        EXPECT_EQ(m_pRegistry->CreateInstanceOfType(Bstr(c.name).Get(), &value), c.expected);
        EXPECT_EQ(value != nullptr, c.expected == S_OK);
        if (value != nullptr)
        {
            // Starts as a different type from the expected one, so a GetType that wrote nothing
            // would be noticed.
            PROPERTY_VALUE_TYPE type = PropertyValueTypeBytes;
            EXPECT_EQ(value->GetType(&type), S_OK);
            EXPECT_EQ(type, PropertyValueTypeString);
            // This is a raw pointer, so the reference from the registry has to be given back by
            // hand.
            value->Release();
        }
    }
    const auto one = NewString(u"text");
    VARIANT_BOOL equal = VARIANT_FALSE;
    // Equality goes by the text and not by identity: the two objects are distinct. Before this
    // check and the next, the flag holds the opposite of the expected answer, so a call that left
    // it alone would fail.
    EXPECT_EQ(one->IsEqual(NewString(u"text").Get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    EXPECT_EQ(one->IsEqual(NewString(u"Text").Get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // Comparing with null is a valid question whose answer is "not equal", not an error.
    EXPECT_EQ(one->IsEqual(nullptr, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST_F(MediaObjectTest, AContainerKeepsOneValuePerExactName)
{
    const auto general = General(m_pMetaData.Get());
    Put(general.Get(), u"QYDS.MetaData.Title", u"First");
    Put(general.Get(), u"QYDS.MetaData.Title", u"Second");
    // This name differs from the one above only in the case of one letter and gets its own entry,
    // so "Second" must survive it.
    Put(general.Get(), u"QYDS.MetaData.title", u"Other case");
    Put(general.Get(), u"QYDS.MetaData.Album", u"Album");
    EXPECT_EQ(general->SetProperty(Bstr(u"").Get(), NewString(u"x").Get()), E_INVALIDARG);
    EXPECT_EQ(Get(general.Get(), u"QYDS.MetaData.Title"), u"Second");

    // Setting a null value removes the entry, and reading it afterwards fails as for a name that
    // was never set.
    ASSERT_EQ(general->SetProperty(Bstr(u"QYDS.MetaData.title").Get(), nullptr), S_OK);
    IQYCFPropertyValue* gone = reinterpret_cast<IQYCFPropertyValue*>(1);
    EXPECT_EQ(general->GetProperty(Bstr(u"QYDS.MetaData.title").Get(), &gone), E_INVALIDARG);
    EXPECT_EQ(gone, nullptr);

    ComPtr<IQYCFConstStringList> names;
    ASSERT_EQ(general->GetPropertyList(names.Receive()), S_OK);
    LONG count = 0;
    ASSERT_EQ(names->GetCount(&count), S_OK);
    std::vector<std::u16string> listed;
    for (LONG i = 0; i < count; ++i)
    {
        Bstr name;
        ASSERT_EQ(names->GetAt(i, name.Receive()), S_OK);
        listed.emplace_back(name.View());
    }
    // Title was set before Album, yet Album is expected first: the list is in name order, not in
    // order of insertion. Title appears once although it was set twice, and the removed name is
    // gone.
    EXPECT_EQ(listed,
              (std::vector<std::u16string>{u"QYDS.MetaData.Album", u"QYDS.MetaData.Title"}));
    Bstr beyond;
    EXPECT_EQ(names->GetAt(count, beyond.Receive()), E_INVALIDARG);
    // The list is a snapshot: later changes to the container do not reach it.
    ASSERT_EQ(general->Clear(), S_OK);
    // The count is asked for again from the list fetched before Clear, and still covers both
    // names.
    ASSERT_EQ(names->GetCount(&count), S_OK);
    EXPECT_EQ(count, 2);
}
} // namespace
