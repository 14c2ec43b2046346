// The transfer settings block the album sync engine gets, filled from the
// phone model's file, the installed defaults and the program's folders.

#include "app/settings/TransferMgt.h"
#include "settings_fixture.h"

namespace tsy_settings_test
{
namespace
{
class TransferSettingsTest : public SettingsTest
{
protected:
    // Runs before the base teardown, while the links are still set and the profiles not yet
    // unloaded.
    void TearDown() override
    {
        UnloadLoomwork(GetLoomwork());
        SettingsTest::TearDown();
    }
    // Needs loaded profiles, so call it after Load(). A fatal assertion here leaves only this
    // helper; the test body goes on.
    void UseModel(const std::u16string& model)
    {
        m_devices.Connect(model, u"SERIAL");
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
    }
};

TEST_F(TransferSettingsTest, TheModelsTargetsAndTheProgramsLibrariesAreFilledIn)
{
    ASSERT_TRUE(Profiles().Load());
    UseModel(u"rw512");
    TransferSessionInfo info{};
    ASSERT_TRUE(CTransferMgt::FillTransferInfo(&info, 640, 480));
    EXPECT_EQ(info.PhotoLongSideLimit, 640);
    EXPECT_EQ(info.PhotoShortSideLimit, 480);
    EXPECT_EQ(info.MaxSupportWidth, 800);
    EXPECT_EQ(info.ResolutionWidth, 320);
    EXPECT_EQ(info.AudioSampleRate, 44100);
    EXPECT_EQ(info.IsSupportH263LargeRes, 1);
    // Only the first four characters are compared, so the rest of the strategy text may change
    // without breaking the test.
    EXPECT_EQ(std::u16string(info.MusicTranscodeingStrategy).substr(0, 4), u".mp3");
    EXPECT_EQ(U8(info.wszTranscodePath), (ProgramFolder() / "Mixqueue.dll").string());
    EXPECT_EQ(U8(info.wszWebAccessPath), (ProgramFolder() / "Skyporter.dll").string());
    EXPECT_EQ(U8(info.wszTempFolder), (DataFolder() / "Temp").string());
    EXPECT_EQ(U8(info.wszMetadataBaseFolder), DataFolder().string());
    EXPECT_NE(std::u16string(info.WMPAudioFormat).find(u".wma"), std::u16string::npos);
    EXPECT_NE(info.llThreadManager, 0) << "the thread manager is made on first use";
    EXPECT_NE(info.llThreadManagerModule, 0);
    // The returned module handle is the caller's to release.
    const HMODULE transfer = CTransferMgt::LoadTransferLibrary();
    EXPECT_NE(transfer, nullptr);
    platform::module::FreeLibrary(transfer);
}

TEST_F(TransferSettingsTest, AModelWithoutTranscodingKeysLeavesThemEmpty)
{
    // A model file with one unrelated key, and an installed list whose row names that file
    // relative to the program folder. Both must be written before Load() reads them.
    WriteFile(
        ProgramFolder() / "configs/bare.config",
        SettingsText("Halden.TSY.Infrastructure.DeviceSettings", {{"WPDPlaylistSuffix", ".pla"}}));
    InstallAppSettings({}, {"bare,configs/bare.config,Bare,Corvana Bare"});
    ASSERT_TRUE(Profiles().Load());
    UseModel(u"bare");
    TransferSessionInfo info{};
    ASSERT_TRUE(CTransferMgt::FillTransferInfo(&info, 320, 240));
    EXPECT_EQ(info.MaxSupportWidth, 0);
    EXPECT_EQ(info.TranscodingFailtureStrategy, 0);
    EXPECT_EQ(info.IsSupportH263LargeRes, 0) << "the device template's False";
    EXPECT_EQ(info.VideoTranscodeingStrategy[0], u'\0');
    EXPECT_EQ(info.ITunesAudioFormat[0], u'\0') << "not in these installed defaults";
    EXPECT_NE(info.wszDevicePath[0], u'\0');
    EXPECT_NE(info.llThreadManager, 0);
}

// Load() is not called, so there are no settings to fill from. The limit passed in is 1, and
// reading 0 afterwards shows that it was not stored on failure. A null block gives false as well.
TEST_F(TransferSettingsTest, WithoutSettingsNothingIsFilled)
{
    TransferSessionInfo info{};
    EXPECT_FALSE(CTransferMgt::FillTransferInfo(&info, 1, 1));
    EXPECT_EQ(info.PhotoLongSideLimit, 0);
    EXPECT_FALSE(CTransferMgt::FillTransferInfo(nullptr, 1, 1));
}
} // namespace
} // namespace tsy_settings_test
