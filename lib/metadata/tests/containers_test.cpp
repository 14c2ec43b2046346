/*
 * Tests the containers that hold metadata in memory: a property container maps text keys to typed
 * values, and a metadata container holds one general property container and a list of them for the
 * streams. Values go in through typed setters and come back by key through a getter of the same
 * type, or by position as text, with receiver objects collecting strings and bytes. The removal of
 * cover art is tested on the same property container, since it is driven by the count keys stored
 * there.
 */
#include "lib/metadata/AutoClasses.h"
#include "lib/metadata/CoverArtKeys.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
using HalMetaData::CMetaDataContainerImpl;
using HalMetaData::CPropertyContainerImpl;
using HalMetaData::IPropertyContainer;

class Containers : public ::testing::Test
{
protected:
    std::u16string TextAt(INT index)
    {
        // Each call has a receiver of its own, so a position that delivers nothing reads as empty
        // text and not as the value before it.
        CStringReceiver receiver;
        m_properties->GetValueTextAt(index, &receiver);
        return receiver.Text();
    }
    std::u16string KeyAt(INT index)
    {
        CStringReceiver receiver;
        m_properties->GetKeyAt(index, &receiver);
        return receiver.Text();
    }

    // Declared before the container, so the root is set up first and torn down last.
    corvana::testing::ScopedRoot m_root;
    CContainerRef<CPropertyContainerImpl> m_properties{CPropertyContainerImpl::Create()};
};

struct ValueCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the list below cannot capture anything.
    void (*set)(IPropertyContainer*);
    const char16_t* text;
};

class ValueAsText : public Containers, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P(ValueAsText, ReadsByItsKind)
{
    // The container of each test starts empty, so the single value set here is at position 0.
    GetParam().set(m_properties.Get());
    EXPECT_EQ(TextAt(0), GetParam().text);
}

// The Int64 case needs more than 32 bits: 2 to the power of 40 is 1,099,511,627,776, and a
// narrower path would cut it to 0. Binary values have no text form and read as empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueAsText,
    ::testing::Values(
        ValueCase{"Text", [](IPropertyContainer* c) { c->SetString(u"k", u"hello"); }, u"hello"},
        ValueCase{"Int", [](IPropertyContainer* c) { c->SetInt(u"k", 5); }, u"5"},
        ValueCase{"Pair", [](IPropertyContainer* c) { c->SetPair(u"k", 640, 480); }, u"640 x 480"},
        ValueCase{"Bool", [](IPropertyContainer* c) { c->SetBool(u"k", 1); }, u"TRUE"},
        ValueCase{"Double", [](IPropertyContainer* c) { c->SetDouble(u"k", 29.97); }, u"29.97"},
        ValueCase{"Int64", [](IPropertyContainer* c) { c->SetInt64(u"k", 1ll << 40); },
                  u"1099511627776"},
        ValueCase{"Binary",
                  [](IPropertyContainer* c)
                  {
                      const BYTE bytes[] = {1, 2};
                      c->SetBinary(u"k", bytes, 2);
                  },
                  u""}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST_F(Containers, GettersNeverConvert)
{
    // The number 5 is not handed out as "5", nor the text "7" as 7. A wrong type answers just like
    // an absent key, with an empty value or 0, so HasProperty is needed to tell a missing key from
    // a zero.
    m_properties->SetInt(u"k", 5);
    CStringReceiver receiver;
    m_properties->GetString(u"k", &receiver);
    EXPECT_EQ(receiver.Text(), u"");
    m_properties->SetString(u"t", u"7");
    EXPECT_EQ(m_properties->GetInt(u"t"), 0);
    CBinaryReceiver bytes;
    m_properties->GetBinary(u"t", &bytes);
    EXPECT_TRUE(bytes.Bytes().empty());
    EXPECT_EQ(m_properties->GetInt(u"absent"), 0);
}

TEST_F(Containers, KeysAreCaseSensitiveAndWalkedInOrdinalOrder)
{
    // Inserted out of order on purpose. Ordinal order goes by character code, B (0x42), a (0x61),
    // b (0x62), where a dictionary order would put a first. With three keys, position 3 is one
    // past the end.
    m_properties->SetInt(u"a", 1);
    m_properties->SetInt(u"B", 2);
    m_properties->SetInt(u"b", 3);
    EXPECT_EQ(m_properties->GetCount(), 3);
    EXPECT_EQ(KeyAt(0), u"B");
    EXPECT_EQ(KeyAt(1), u"a");
    EXPECT_EQ(KeyAt(3), u"");
    EXPECT_EQ(KeyAt(-1), u"");
    m_properties->SetInt(u"a", 9);
    EXPECT_EQ(m_properties->GetCount(), 3) << "setting a key again replaces it";
}

TEST_F(Containers, SetBinaryRefusesNullBytes)
{
    // The refusal must come before the key is made, or an empty entry would stay behind.
    EXPECT_FALSE(m_properties->SetBinary(u"k", nullptr, 3));
    EXPECT_FALSE(m_properties->HasProperty(u"k"));
}

TEST_F(Containers, StreamsAreInsertedFetchedAndRemovedByPosition)
{
    auto metadata = CContainerRef<CMetaDataContainerImpl>(CMetaDataContainerImpl::Create());
    // The position -1 is accepted on an empty list, and the new stream is then found at 0.
    ASSERT_EQ(metadata->InsertStream(-1), S_OK);
    IPropertyContainer* stream = nullptr;
    ASSERT_EQ(metadata->GetStream(0, &stream), S_OK);
    stream->SetInt(u"n", 1);
    // GetStream and GetGeneral hand out a reference that the caller has to release.
    stream->Release();
    EXPECT_EQ(metadata->RemoveStream(1), E_INVALIDARG);
    EXPECT_EQ(metadata->GetStream(0, nullptr), E_POINTER);
    IPropertyContainer* general = nullptr;
    // This reference is held across Clear, so the check below shows that the very same object is
    // emptied and not replaced by a new one.
    ASSERT_EQ(metadata->GetGeneral(&general), S_OK);
    general->SetInt(u"g", 1);
    metadata->Clear();
    INT count = -1;
    metadata->GetStreamCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(general->GetCount(), 0) << "the general container stays, emptied";
    general->Release();
}

TEST_F(Containers, RemovingCoverArtTakesEveryPictureOfPresentKinds)
{
    // A kind's pictures are found through its count key. Ten keys go in: this count, three for
    // each of two front pictures, a zero count, a back image and a title. Both counts go with the
    // pictures, which leaves the last two.
    m_properties->SetInt(u"QYDS.MetaData.CoverArtFrontCount", 2);
    for (int i = 0; i < 2; ++i)
    {
        for (const WCHAR* prefix :
             {CoverArtKinds()[0].mimeTypePrefix, CoverArtKinds()[0].imagePrefix,
              CoverArtKinds()[0].descriptionPrefix})
        {
            m_properties->SetString(CoverArtKey(prefix, i).c_str(), u"x");
        }
    }
    m_properties->SetInt(u"QYDS.MetaData.CoverArtOtherCount", 0);
    // A picture without its kind's count key is not seen by the removal and stays.
    m_properties->SetString(u"QYDS.MetaData.CoverArtBackImage.0", u"kept: no back count");
    m_properties->SetString(u"QYDS.MetaData.Title", u"kept");
    ASSERT_EQ(RemoveAllCoverArt(m_properties.Get()), S_OK);
    EXPECT_EQ(m_properties->GetCount(), 2);
    EXPECT_TRUE(m_properties->HasProperty(u"QYDS.MetaData.Title"));
    EXPECT_TRUE(m_properties->HasProperty(u"QYDS.MetaData.CoverArtBackImage.0"));
}
} // namespace
