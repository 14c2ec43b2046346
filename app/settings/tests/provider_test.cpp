// The data providers over the PC's folders and the simulated phone: the
// options kept in the PIM store, PC albums and files paired with the
// phone's by path and by name, and the ticked albums stored and read back.

#include "app/settings/DataProviders.h"
#include "app/settings/PathMatch.h"
#include "media_fixture.h"
#include "platform/base/case.h"
#include "platform/com/safearray.h"

namespace tsy_settings_test
{
namespace
{
// Puts a small library on the PC and one on the phone, then creates the managers and providers
// that pair them. The tests look at the pairs through the providers' entries, but read stored
// options straight from the store, so a value that a provider merely remembers cannot pass as
// saved.
class ProviderTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        ASSERT_TRUE(Profiles().Load());
        // The names are chosen for pairing: Holiday is on both sides in different case, Work only
        // on the PC and Beach only on the phone. The videos do the same with clip.mp4 and "pc
        // only.mp4". All files are in place before the managers are created.
        PutMedia(MediaFile::Picture, Pictures() / "Holiday/1.jpg");
        PutMedia(MediaFile::Picture, Pictures() / "Work/2.jpg");
        PutMedia(MediaFile::Video, Videos() / "clip.mp4");
        PutMedia(MediaFile::Video, Videos() / "pc only.mp4");
        ConnectPhone(u"MSC:");
        PutMedia(MediaFile::Picture, PhoneVolume() / "Pictures/HOLIDAY/cat.jpg");
        PutMedia(MediaFile::Picture, PhoneVolume() / "Pictures/Beach/dog.jpg");
        PutMedia(MediaFile::Video, PhoneVolume() / "Videos/Clip.mp4");
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_facade.GetCurrentDevice().get()));
        CreatePCManagers();
        CreateDeviceMediaMgts();
    }

    // Compares the name exactly, case included. A missing entry is recorded as a failure and gives
    // null, so the test runs on and the caller has to check the pointer. The entry belongs to the
    // provider; after a Refresh() it is looked up again.
    const ProviderEntry* EntryNamed(const CBaseDataProvider& provider, std::u16string_view name)
    {
        for (const auto& entry : provider.AlbumEntries())
        {
            if (entry->strName == name)
            {
                return entry.get();
            }
        }
        ADD_FAILURE() << "no entry " << U8(name);
        return nullptr;
    }

    // Searches all sections and returns the first match, or 0 if there is none. Two missing items
    // would compare as equal, so the tests also check that an ID is not 0.
    ItemID PhoneItemNamed(INT32 kind, std::u16string_view name)
    {
        for (const auto& section : Phone(kind).GetSections())
        {
            for (const auto& item : section->m_items)
            {
                if (item->m_strName == name)
                {
                    return item->m_id;
                }
            }
        }
        return 0;
    }

    // The stored sync albums of a kind, as (name, option).
    std::vector<std::pair<std::u16string, LONG>> StoredAlbums(INT32 typeId)
    {
        platform::com::ComPtr<ISyncOption> options;
        EXPECT_EQ(m_store.GetPimManagement()->GetSyncOption(nullptr, options.Receive()), S_OK);
        LONG count = 0;
        SAFEARRAY* albums = nullptr;
        std::vector<std::pair<std::u16string, LONG>> stored;
        if (SUCCEEDED(options->GetSyncAlbums(nullptr, typeId, &count, &albums)) && albums)
        {
            const auto* items = static_cast<const tagSyncAlbumItem*>(albums->pvData);
            // The number of records is taken from the array's own bound, not from the separate
            // count.
            for (ULONG i = 0; i < albums->rgsabound[0].cElements; ++i)
            {
                stored.emplace_back(platform::com::BstrView(items[i].bstrAlbumName),
                                    items[i].lOption);
            }
            // The array belongs to the caller. The names have been copied into strings by now, so
            // destroying it does not affect the result.
            platform::com::SafeArrayDestroy(albums);
        }
        return stored;
    }

    tagSyncOptions StoredOptions(INT32 typeId)
    {
        platform::com::ComPtr<ISyncOption> options;
        EXPECT_EQ(m_store.GetPimManagement()->GetSyncOption(nullptr, options.Receive()), S_OK);
        tagSyncOptions record{};
        EXPECT_EQ(options->GetSyncOption(nullptr, typeId, &record), S_OK);
        return record;
    }
};

TEST_F(ProviderTest, EachKindStoresItsDefaultOptionsOnce)
{
    EXPECT_EQ(GetDataProvider(3), nullptr);
    // The store's type is the provider's code plus 3: 0, 1, 2 and 5 become 3, 4, 5 and 8. The
    // revision is the number kept in lOptionEx7, which goes up with each store.
    const struct
    {
        INT32 code;
        INT32 typeId;
        LONG group;
        bool syncThisKind;
        LONG revision;
    } kinds[] = {{0, 3, 0, true, 2}, {1, 4, 0, true, 2}, {2, 5, 2, false, 2}, {5, 8, 0, false, 1}};
    for (const auto& kind : kinds)
    {
        CBaseDataProvider* provider = GetDataProvider(kind.code);
        ASSERT_NE(provider, nullptr) << kind.code;
        const tagSyncOptions stored = StoredOptions(kind.typeId);
        EXPECT_EQ(stored.eGroupOption, kind.group) << kind.code;
        EXPECT_EQ(stored.lOptionEx7, kind.revision) << kind.code;
        EXPECT_EQ(provider->SyncThisKind(), kind.syncThisKind) << kind.code;
        EXPECT_TRUE(provider->SyncToPhone()) << kind.code;
        EXPECT_FALSE(provider->ImportFromPhone()) << kind.code;
        // A refresh with nothing changed must not store the options again, or the revision would
        // rise.
        ASSERT_TRUE(provider->Refresh());
        EXPECT_EQ(StoredOptions(kind.typeId).lOptionEx7, kind.revision) << "not stored again";
    }
    // Pages and codes are not in the same order: page 0 shows code 1 and page 1 shows code 0. A
    // page without a provider gives null.
    EXPECT_EQ(GetDataProviderOfPage(0), GetDataProvider(1));
    EXPECT_EQ(GetDataProviderOfPage(1), GetDataProvider(0));
    EXPECT_EQ(GetDataProviderOfPage(4), nullptr);
    const CBaseDataProvider& photos = *GetDataProvider(0);
    // The root is kept in small letters, which lets paths be compared without regard to case.
    EXPECT_EQ(photos.RootFolder(), platform::base::ToLower(U16(Pictures().string())));
    EXPECT_EQ(photos.ImportFolder(), photos.RootFolder() + u"/corvana tessaly import");
}

TEST_F(ProviderTest, PCAlbumsPairWithThePhonesByPathAndRootsByKind)
{
    CBaseDataProvider& photos = *GetDataProvider(0);
    const ItemID phoneHoliday = PhoneItemNamed(enumMediaKind_Photo, u"HOLIDAY");
    ASSERT_NE(phoneHoliday, 0u);
    const ProviderEntry* holiday = EntryNamed(photos, u"Holiday");
    const ProviderEntry* work = EntryNamed(photos, u"Work");
    const ProviderEntry* root = EntryNamed(photos, u"My Photos");
    ASSERT_TRUE(holiday && work && root);
    EXPECT_EQ(holiday->phoneId, phoneHoliday) << "paths compare without case";
    EXPECT_EQ(work->phoneId, 0u);
    // The PC's root is called "My Photos" and lies at another path than the phone's, so neither
    // name nor path could pair them. The phone's root is the first item of its second section.
    EXPECT_TRUE(root->bRoot);
    EXPECT_NE(root->phoneId, 0u) << "the two libraries' own roots pair";
    EXPECT_EQ(root->phoneId, Phone(enumMediaKind_Photo).GetSections()[1]->m_items[0]->m_id);
    // Every phone album is a collection; the paired one knows its PC album.
    ItemID collectionOfHoliday = 0;
    for (const auto& entry : photos.CollectionEntries())
    {
        // Collections start from the phone's side, so the album is looked up by its phone ID and
        // must lead back to the PC's.
        if (entry->phoneId == phoneHoliday)
        {
            collectionOfHoliday = entry->pcId;
        }
        EXPECT_EQ(entry->lGroupType, 1);
    }
    EXPECT_EQ(collectionOfHoliday, holiday->pcId);

    CBaseDataProvider& videos = *GetDataProvider(2);
    const ProviderEntry* clip = EntryNamed(videos, u"clip.mp4");
    const ProviderEntry* pcOnly = EntryNamed(videos, u"pc only.mp4");
    ASSERT_TRUE(clip && pcOnly);
    // Videos pair file by file and not by album, again without regard to case.
    EXPECT_EQ(clip->phoneId, PhoneItemNamed(enumMediaKind_Video, u"Clip.mp4"));
    EXPECT_NE(clip->phoneId, 0u);
    EXPECT_EQ(pcOnly->phoneId, 0u);
    EXPECT_EQ(clip->lGroupType, 1);
}

TEST_F(ProviderTest, TickedAlbumsAreStoredAndTickedAgain)
{
    CBaseDataProvider& photos = *GetDataProvider(0);
    const ItemID holiday = EntryNamed(photos, u"Holiday")->pcId;
    const ItemID work = EntryNamed(photos, u"Work")->pcId;
    photos.CheckItem(holiday);
    // The stored options are read first and only two fields changed, so the others go back as they
    // were.
    SyncOptionsView view{};
    ASSERT_TRUE(photos.GetSyncOptions(&view));
    view.bImport = 1;
    // With "all albums" off, only the ticked ones count; this is what turns the stored group
    // option from 0 to 2.
    view.bAllAlbums = 0;
    photos.SetSyncOptions(&view);
    ASSERT_TRUE(photos.SetSourceFolders());
    // An album is stored by its full path with option 1. Work was not ticked and has no row at
    // all.
    EXPECT_EQ(StoredAlbums(3), (std::vector<std::pair<std::u16string, LONG>>{
                                   {U16((Pictures() / "Holiday").string()), 1}}));
    const tagSyncOptions stored = StoredOptions(3);
    EXPECT_EQ(stored.eGroupOption, 2);
    // Only the low byte is compared; the other bits of the field are left out of the check.
    EXPECT_EQ(stored.lOptionEx0 & 0xFF, 1) << "import from the phone";
    EXPECT_EQ(stored.lOptionEx7, 3) << "each store counts";

    ASSERT_TRUE(photos.Refresh());
    bool onPhone = true;
    bool selected = false;
    bool copy = true;
    // The entries are looked up by name again after the refresh. "selected" starts as false, so
    // true can only come from the stored albums.
    ASSERT_TRUE(
        photos.GetItemState(EntryNamed(photos, u"Holiday")->pcId, &onPhone, &selected, &copy));
    EXPECT_TRUE(selected);
    ASSERT_TRUE(photos.GetItemState(EntryNamed(photos, u"Work")->pcId, &onPhone, &selected, &copy));
    EXPECT_FALSE(selected);
    EXPECT_TRUE(photos.ImportFromPhone());
    // An unknown ID must also clear all three flags, so a caller that ignores the result does not
    // act on values from an earlier item.
    EXPECT_FALSE(photos.GetItemState(0xDEAD, &onPhone, &selected, &copy));
    EXPECT_FALSE(onPhone || selected || copy);
    (void)work;
}

// A sync's import category below the PC root goes by its name, and only it.
TEST_F(ProviderTest, AnImportCategoryIsRemovedByItsName)
{
    CBaseDataProvider& photos = *GetDataProvider(0);
    CComMediaMgt& pc = *photos.PCManager();
    const ItemID root = pc.GetRootID();
    ItemID made = 0;
    {
        // The function table is called directly here, so the test takes the manager's lock itself.
        // The block releases it before the manager's own methods are used.
        std::lock_guard lock(pc.GetLock());
        made = pc.Functions().NewCategory(pc.GetSession(), root, u"SyncVideoFile");
    }
    ASSERT_NE(made, 0U);
    // Counted with the new category included, so the removal must bring the number down by exactly
    // one.
    const INT32 children = pc.GetNum(root, 1);
    // Another category's name, no name and no provider are all refused, and the count below must
    // not have moved.
    EXPECT_FALSE(RemoveImportedCategory(&photos, u"SyncPodcast"));
    EXPECT_FALSE(RemoveImportedCategory(&photos, nullptr));
    EXPECT_FALSE(RemoveImportedCategory(nullptr, u"SyncVideoFile"));
    EXPECT_EQ(pc.GetNum(root, 1), children);
    EXPECT_TRUE(RemoveImportedCategory(&photos, u"SyncVideoFile"));
    EXPECT_EQ(pc.FindItemInFolder(root, u"SyncVideoFile"), 0U);
    EXPECT_EQ(pc.GetNum(root, 1), children - 1);
    // A second removal finds nothing and says so.
    EXPECT_FALSE(RemoveImportedCategory(&photos, u"SyncVideoFile"));
}

// Which phone path a PC path stands for.
TEST(PathMatch, PCPathsMapBelowThePhonesMediaRoot)
{
    // The phone's media root, the PC's root for the same kind, and the import folder below that PC
    // root.
    const CPathMatch match(u"/Pictures", u"/home/u/pictures",
                           u"/home/u/pictures/corvana tessaly import");
    // Below the PC root the rest is put behind the phone's root: "/Holiday" becomes
    // "/Pictures/Holiday". "Pictures2" only begins like the root and is not below it. A path
    // outside goes whole behind the phone's root, as "/home/u/Other" does. Below the import folder
    // the rest is itself the phone's path, "/DCIM/Camera", but a rest of "/Pictures" also matches
    // the path formed from the PC root. A drive such as "E:" before the phone's path is passed
    // over.
    const struct
    {
        const char16_t* phone;
        const char16_t* pc;
        bool same;
    } cases[] = {
        {u"/Pictures/Holiday", u"/home/u/Pictures/Holiday", true},
        {u"/pictures/holiday/", u"/HOME/u/Pictures/Holiday", true},
        {u"/Pictures", u"/home/u/Pictures", true},
        {u"/Pictures/Holiday", u"/home/u/Pictures2/Holiday", false},
        {u"/Pictures/home/u/Other", u"/home/u/Other", true},
        {u"/DCIM/Camera", u"/home/u/Pictures/corvana tessaly import/DCIM/Camera", true},
        {u"/Pictures/corvana tessaly import/Pictures",
         u"/home/u/Pictures/corvana tessaly import/Pictures", true},
        {u"E:/Pictures/Holiday", u"/home/u/Pictures/Holiday", true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(match.Matches(c.phone, c.pc), c.same) << U8(c.phone) << " / " << U8(c.pc);
    }
}
} // namespace
} // namespace tsy_settings_test
