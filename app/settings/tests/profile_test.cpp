// The profile manager over the real PIM store and the installed defaults:
// the first run, the model's settings file, profiles of two phones and of
// the two volumes of one phone, names that hold paths, and a profile
// folder that cannot be read.

#include "platform/base/case.h"
#include "settings_fixture.h"

#include <fstream>
#include <sys/stat.h>

namespace tsy_settings_test
{
namespace
{
// Drives the profile manager in the order a connection uses: the phone's model settings, then the
// search for its profile, then a new profile if none is found. Results are checked in three places
// that must agree: the manager's values, the files in the data folder and the rows in the store.
class ProfileTest : public SettingsTest
{
protected:
    // Connects the phone and makes its profile, as the main window does
    // when no profile is found.
    void CreateProfileFor(const std::u16string& serial, bool card = false)
    {
        // Works only for a serial number that has no profile yet, because a found one fails the
        // check below. A failed ASSERT here leaves this helper, not the test that called it.
        m_devices.Connect(u"rw512", serial, card);
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        bool changed = false;
        bool found = false;
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
        ASSERT_FALSE(found);
        // The request starts zeroed, and std::copy adds no terminator: the zeros left behind the
        // copied text end each name. A name must therefore be shorter than its array.
        NewProfileRequest request{};
        request.bIncludePodcast = true;
        std::copy(serial.begin(), serial.end(), request.wszProfileName);
        std::u16string library = u"iTunes";
        std::copy(library.begin(), library.end(), request.wszMusicLinkLibrary);
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
    }

    std::vector<std::string> DataFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(DataFolder()))
        {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so the names are sorted before they are compared with a
        // fixed list. The order is by character code: "%" comes before ".", digits before letters
        // and capitals before small letters.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ProfileTest, TheFirstRunMakesTheApplicationAndTheDefaultProfile)
{
    ASSERT_TRUE(Profiles().Load());
    const ReadDocument application = ReadSettingsFile(DataFolder() / "Application.config");
    ASSERT_TRUE(application.ok);
    EXPECT_EQ(application.settings.at("LastDeviceVolumnType").value, "+Internal Storage");
    EXPECT_EQ(ApplicationValue(u"LastUsedProfile"),
              U16((DataFolder() / "Default.config").string()));

    const ReadDocument profile = ReadSettingsFile(DataFolder() / "Default.config");
    ASSERT_TRUE(profile.ok);
    EXPECT_EQ(profile.section, "Halden.TSY.Infrastructure.ProfileSettings");
    const stdfs::path pictures = HomeFolder() / "Pictures";
    EXPECT_EQ(profile.settings.at("PhotoRootPath").value, pictures.string());
    EXPECT_EQ(profile.settings.at("PodcastRootPath").value,
              (HomeFolder() / "Documents/Podcast").string());
    EXPECT_EQ(profile.settings.at("BackupRootPath").value,
              (HomeFolder() / "Documents/CorvanaTessaly/Back-up").string());
    EXPECT_TRUE(stdfs::is_directory(HomeFolder() / "Documents/CorvanaTessaly/Back-up"));
    // The number before "^" is the same 1 that ends PhotoPlaylistCurrentPath, checked below.
    EXPECT_EQ(profile.settings.at("PhotoPlaylistChangeList").entries,
              std::vector<std::string>{"1^" + pictures.string()});
    const std::string mapped = profile.settings.at("MappedFolder").value;
    // rfind with position 0 looks only at the start, so this is a prefix test. What follows
    // "Playlist/" is left open, and the paths below are built from the value read.
    EXPECT_EQ(mapped.rfind((DataFolder() / "Playlist").string() + "/", 0), 0u) << mapped;
    for (const char* kind : {"Photo", "Music", "Video", "Podcast"})
    {
        const std::string current =
            profile.settings.at(std::string(kind) + "PlaylistCurrentPath").value;
        EXPECT_EQ(current, mapped + "/" + kind + "/1");
        EXPECT_TRUE(stdfs::is_directory(current)) << current;
    }
    EXPECT_EQ(profile.settings.at("ComputerName").value, "ROOT");
    EXPECT_EQ(profile.settings.at("CurrentTSYVersion").value, "1.5.2010");
}

TEST_F(ProfileTest, LoadNeedsTheInstalledDefaultsAndTheStore)
{
    // Without the installed defaults Load() fails and leaves no application provider behind.
    stdfs::rename(ProgramFolder() / "AppSettings.config", ProgramFolder() / "away");
    EXPECT_FALSE(Profiles().Load());
    EXPECT_EQ(Profiles().GetCConfigurationProvider(enumConfigurationKind_Application), nullptr);
    // The defaults are put back first, so the second failure can come only from the missing store
    // link.
    stdfs::rename(ProgramFolder() / "away", ProgramFolder() / "AppSettings.config");
    SetPimStoreLink(nullptr);
    EXPECT_FALSE(Profiles().Load());
}

TEST_F(ProfileTest, AnOlderProfileFileIsUpgradedOnce)
{
    // This file has no CurrentTSYVersion, which makes it an older one. Its "/old" podcast folder
    // must give way to the default.
    WriteFile(
        DataFolder() / "Default.config",
        SettingsText("Halden.TSY.Infrastructure.ProfileSettings", {{"PodcastRootPath", "/old"}}));
    ASSERT_TRUE(Profiles().Load());
    EXPECT_EQ(ProfileValue(u"PodcastRootPath"), U16((HomeFolder() / "Documents/Podcast").string()));
    Profiles().Unload();
    // Read from the file after Unload(), so the check covers what the next start will find and not
    // a value held in memory.
    const ReadDocument read = ReadSettingsFile(DataFolder() / "Default.config");
    EXPECT_EQ(read.settings.at("CurrentTSYVersion").value, "1.5.2010");
}

TEST_F(ProfileTest, AModelEntryAppliesOnlyToTheModelItNames)
{
    // The fields are model, settings file, display name and folder name. The blanks after the
    // commas in the first entry must be dropped, since the expected values have none. XT9 is the
    // beginning of XT90, and XT of both, so only a comparison of whole names tells them apart.
    InstallAppSettings({},
                       {"XT9, configs/xt9.config, Name XT9, Corvana Folder",
                        "XT90,configs/xt90.config,Name XT90,Corvana Ninety", "short,configs/s"});
    // Only the file for XT90 is left out: that model is still supported and has its display name,
    // but it runs on configs/default.config.
    WriteFile(
        ProgramFolder() / "configs/xt9.config",
        SettingsText("Halden.TSY.Infrastructure.DeviceSettings", {{"WPDPlaylistSuffix", ".xt9"}}));
    ASSERT_TRUE(Profiles().Load());
    // A null display name marks a model that must be reported as unsupported. Case does not
    // matter, so "xt9" and "XT9" reach the same entry.
    const struct
    {
        const char16_t* model;
        const char16_t* device;
        const char16_t* display;
    } cases[] = {
        {u"xt9", u"configs/xt9.config", u"Name XT9"},
        {u"XT9", u"configs/xt9.config", u"Name XT9"},
        {u"xt90", u"configs/default.config", u"Name XT90"}, // its file is not installed
        {u"XT", u"configs/default.config", nullptr},
        {u"", u"configs/default.config", nullptr},
        {u"short", u"configs/default.config", nullptr}, // too few fields
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so a name left from the case before cannot pass the comparison.
        WCHAR display[128] = {};
        EXPECT_EQ(Profiles().IsSupportedDevice(c.model, display), c.display != nullptr)
            << U8(c.model);
        if (c.display != nullptr)
        {
            EXPECT_EQ(std::u16string(display), c.display) << U8(c.model);
        }
        // The serial number stays S1 throughout, so only the model can change which settings file
        // is chosen.
        m_devices.Connect(c.model, u"S1");
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        EXPECT_EQ(ApplicationValue(u"LastUsedDevice"), c.device) << U8(c.model);
    }
    // The loop ended on a model that uses the default settings, so the xt9 phone is connected
    // again before its own settings are read.
    m_devices.Connect(u"xt9", u"S1");
    ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
    // The fourth field, "Corvana Folder", without its first word.
    EXPECT_EQ(Profiles().GetShortModelName(), u"Folder");
    std::u16string suffix;
    ASSERT_TRUE(Profiles()
                    .GetCConfigurationProvider(enumConfigurationKind_Device)
                    ->GetValue(u"WPDPlaylistSuffix", &suffix));
    EXPECT_EQ(suffix, u".xt9");
}

TEST_F(ProfileTest, TwoPhonesKeepTheirOwnProfiles)
{
    ASSERT_TRUE(Profiles().Load());
    CreateProfileFor(u"PHONE-A");
    // Differs from the default, so it shows later whether this profile was saved. Nothing in this
    // test saves it explicitly; choosing PHONE-B has to do that.
    ASSERT_TRUE(Profile().SetValue(u"MusicRootPath", u"/music/a"));
    const std::u16string idA = ApplicationValue(u"LastUsedProfileID");
    EXPECT_EQ(ProfileValue(u"IMEI"), u"PHONE-A");
    EXPECT_EQ(ProfileValue(u"DeviceName"), u"Corvana RW512");
    EXPECT_EQ(ProfileValue(u"MusicLinkLibrary"), u"iTunes");
    // The store's current profile must follow the application's last used one at each change.
    EXPECT_EQ(m_store.current, idA);

    CreateProfileFor(u"PHONE-B");
    const std::u16string idB = ApplicationValue(u"LastUsedProfileID");
    EXPECT_NE(idA, idB);
    // A new profile starts from the default folders and takes nothing from PHONE-A, which was in
    // use just before.
    EXPECT_EQ(ProfileValue(u"MusicRootPath"), U16((HomeFolder() / "Music").string()));

    // The serial number comes back in small letters and must still find the profile made as
    // PHONE-A.
    m_devices.Connect(u"rw512", u"phone-a");
    bool changed = false;
    bool found = false;
    ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
    // Found because the phone has a profile, changed because PHONE-B's was in use. The second call
    // below finds the same profile already chosen, so only "found" stays true.
    EXPECT_TRUE(found && changed);
    EXPECT_EQ(ApplicationValue(u"LastUsedProfileID"), idA);
    EXPECT_EQ(ApplicationValue(u"LastUsedProfile"),
              U16((DataFolder() / "PHONE-A.config").string()));
    EXPECT_EQ(ProfileValue(u"MusicRootPath"), u"/music/a") << "saved when the other was chosen";
    EXPECT_EQ(m_store.current, idA);
    ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
    EXPECT_TRUE(found);
    EXPECT_FALSE(changed);

    std::vector<std::shared_ptr<const ProfileInfo>> listed;
    // The store holds a profile for each phone by now; the list must have only the connected
    // phone's.
    ASSERT_TRUE(Profiles().GetProfilesOfDevice(&listed, m_devices.Device().get()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->strSN, u"TSY(ZORI)");
    // The volume type is 0 for a phone with one storage and -1 with no phone connected. The test
    // of the two volumes below sees 1 for internal storage and 2 for the card.
    EXPECT_EQ(Profiles().GetCurrentVolumeType(), 0);
    m_devices.Disconnect();
    EXPECT_EQ(Profiles().GetCurrentVolumeType(), -1);
    EXPECT_FALSE(Profiles().SelectProfile(&changed, &found));
}

TEST_F(ProfileTest, TheTwoVolumesOfAPhoneSwitchAndFallBackWithoutTheCard)
{
    // Set before the phone is connected. On a phone with two volumes the volume's name becomes
    // part of the profile name, so serial "DUAL" gives "DUAL+Internal Storage.config".
    m_devices.dual = true;
    ASSERT_TRUE(Profiles().Load());
    CreateProfileFor(u"DUAL", true);
    EXPECT_EQ(ApplicationValue(u"LastUsedProfile"),
              U16((DataFolder() / "DUAL+Internal Storage.config").string()));
    EXPECT_EQ(m_devices.currentDrive, u"internal-DUAL");
    // Two values that differ from a new profile's, to tell what the first switch carries over: the
    // video folder is copied, while the backup reminder goes back to true.
    ASSERT_TRUE(Profile().SetValue(u"IsBackupReminder", false));
    ASSERT_TRUE(Profile().SetValue(u"VideoRootPath", u"/videos/internal"));
    EXPECT_EQ(Profiles().GetCurrentVolumeType(), 1);

    // False chooses the card and true the internal storage. The switch has to move the stored
    // volume type, the current drive and the profile together.
    ASSERT_TRUE(Profiles().SwitchProfile(false));
    EXPECT_EQ(ApplicationValue(u"LastDeviceVolumnType"), u"+Removable SD Card");
    EXPECT_EQ(m_devices.currentDrive, u"card-DUAL");
    EXPECT_EQ(ProfileValue(u"VideoRootPath"), u"/videos/internal")
        << "copied from the internal profile";
    bool reminder = false;
    ASSERT_TRUE(Profile().GetValue(u"IsBackupReminder", &reminder));
    EXPECT_TRUE(reminder) << "a new volume profile starts its own backups";
    EXPECT_EQ(Profiles().GetCurrentVolumeType(), 2);
    WCHAR name[MAX_PATH] = {};
    ASSERT_TRUE(Profiles().GetDeviceName(name));
    EXPECT_EQ(std::u16string(name), u"Corvana RW512+Removable SD Card");
    const auto names = m_store.Profiles();
    ASSERT_EQ(names.size(), 2u);
    // The rows come in the order they were made, the internal profile first. Both carry the plain
    // serial number as IMEI; only the name has the volume's suffix.
    EXPECT_EQ(names[1].strName, u"DUAL+Removable SD Card");
    EXPECT_EQ(names[1].strIMEI, u"DUAL");
    // From here the two profiles hold different folders, so each later read shows which one is
    // loaded.
    ASSERT_TRUE(Profile().SetValue(u"VideoRootPath", u"/videos/card"));

    // Switching back finds the internal profile; no third one is made.
    ASSERT_TRUE(Profiles().SwitchProfile(true));
    EXPECT_EQ(ProfileValue(u"VideoRootPath"), u"/videos/internal");
    EXPECT_EQ(m_store.Profiles().size(), 2u);
    // Ends on the card on purpose: with the card as the last volume used, its removal below forces
    // the fallback.
    ASSERT_TRUE(Profiles().SwitchProfile(false));
    EXPECT_EQ(ProfileValue(u"VideoRootPath"), u"/videos/card");

    // The card is gone at the next connection: the internal profile is used.
    m_devices.RemoveCard();
    bool changed = false;
    bool found = false;
    ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
    EXPECT_TRUE(found && changed);
    EXPECT_EQ(ApplicationValue(u"LastDeviceVolumnType"), u"+Internal Storage");
    EXPECT_EQ(ProfileValue(u"VideoRootPath"), u"/videos/internal");
    // The drive must move along with the profile, or the internal profile would be used with the
    // card's drive.
    EXPECT_EQ(m_devices.currentDrive, u"internal-DUAL");
}

TEST_F(ProfileTest, ASerialNumberNeverLeavesTheUserDataFolder)
{
    ASSERT_TRUE(Profiles().Load());
    // The serial numbers hold steps to a parent folder, both kinds of slash, control characters
    // and a bare "..". The last two would share one file if "%" were left as it is.
    const std::u16string serials[] = {u"../../escape", u"a/b\\c", u"line\nbreak\x01",
                                      u"..",           u"SN/1",   u"SN%2F1"};
    for (const std::u16string& serial : serials)
    {
        CreateProfileFor(serial);
        const std::u16string path = ApplicationValue(u"LastUsedProfile");
        // A slash left in the name would show here: "a/b\c" unescaped would have DataFolder()/a as
        // its parent.
        EXPECT_EQ(stdfs::path(U8(path)).parent_path(), DataFolder()) << U8(path);
        EXPECT_TRUE(stdfs::is_regular_file(U8(path))) << U8(path);
        // Takes the serial number as the phone gives it, so the lookup must escape it the same way
        // as the creation did.
        EXPECT_TRUE(Profiles().ProfileFileExists(serial.c_str())) << U8(serial);
    }
    // Two levels up is where "../../escape" would land if it were joined to the data folder
    // unescaped.
    EXPECT_FALSE(stdfs::exists(DataFolder().parent_path().parent_path() / "escape.config"));
    // "%" is escaped too: "SN/1" and "SN%2F1" have files of their own.
    EXPECT_EQ(DataFiles(), (std::vector<std::string>{
                               "..%2F..%2Fescape.config", "...config", "Application.config",
                               "Database", "Default.config", "Playlist", "SN%252F1.config",
                               "SN%2F1.config", "a%2Fb%5Cc.config", "line%0Abreak%01.config"}));
    // The profiles are still found after a restart.
    Profiles().Unload();
    ASSERT_TRUE(Profiles().Load());
    // One for each serial number; the default profile is not among them.
    EXPECT_EQ(Profiles().GetProfiles().size(), 6u);
}

// A profile file made before "%" was escaped takes its new name at the next
// start, and the last profile used is still the one loaded.
TEST_F(ProfileTest, AProfileFileOfTheOldNameIsMovedToItsNewOne)
{
    ASSERT_TRUE(Profiles().Load());
    CreateProfileFor(u"100%");
    ASSERT_TRUE(Profile().SetValue(u"MusicRootPath", u"/music/percent"));
    // Unloaded before the files are changed by hand, so the next Load() has to work from what is
    // on disk.
    Profiles().Unload();
    // As an older program left them: the file under the name unescaped, and
    // the last profile used named by that path.
    const std::string oldPath = (DataFolder() / "100%.config").string();
    const std::string newPath = (DataFolder() / "100%25.config").string();
    stdfs::rename(newPath, oldPath);
    std::string application = ReadFile(DataFolder() / "Application.config");
    const std::size_t at = application.find(newPath);
    // Without this check a path that is not found would make the replace below throw, and the
    // cause would be hard to see.
    ASSERT_NE(at, std::string::npos);
    application.replace(at, newPath.size(), oldPath);
    WriteFile(DataFolder() / "Application.config", application);

    ASSERT_TRUE(Profiles().Load());
    EXPECT_FALSE(stdfs::exists(DataFolder() / "100%.config"));
    EXPECT_TRUE(stdfs::is_regular_file(DataFolder() / "100%25.config"));
    // Moving the file is not enough: the stored path named the old file and has to be changed with
    // it.
    EXPECT_EQ(ApplicationValue(u"LastUsedProfile"), U16(newPath));
    // The value set before the move shows that this is the old profile and not a new one with
    // default folders.
    EXPECT_EQ(ProfileValue(u"MusicRootPath"), u"/music/percent");
    EXPECT_EQ(Profiles().GetProfiles().size(), 1u);
    EXPECT_EQ(m_store.Profiles().size(), 1u);
}

// An Application.config that cannot be read is kept beside under a dated
// name and made anew; the phone's profile is found again and the store
// never gains a second row for it, start after start.
TEST_F(ProfileTest, ADamagedApplicationFileIsSetAsideAndMadeAnew)
{
    m_devices.dual = true;
    ASSERT_TRUE(Profiles().Load());
    CreateProfileFor(u"DUAL", true);
    const std::u16string id = ApplicationValue(u"LastUsedProfileID");
    Profiles().Unload();
    // A document that breaks off, bytes that are no text, and an empty file. Each must be treated
    // as damaged and not as a file without settings.
    for (const char* damage : {"<configuration><userSettings", "\xFF\xFE garbage", ""})
    {
        SCOPED_TRACE(damage);
        // The file set aside in the round before is removed, so the count below covers this round
        // alone.
        for (const auto& entry : stdfs::directory_iterator(DataFolder()))
        {
            if (entry.path().filename().string().rfind("Application.config.damaged-", 0) == 0)
            {
                stdfs::remove(entry.path());
            }
        }
        WriteFile(DataFolder() / "Application.config", damage);
        ASSERT_TRUE(Profiles().Load());
        EXPECT_TRUE(ReadSettingsFile(DataFolder() / "Application.config").ok);
        int aside = 0;
        for (const auto& entry : stdfs::directory_iterator(DataFolder()))
        {
            if (entry.path().filename().string().rfind("Application.config.damaged-", 0) == 0)
            {
                ++aside;
                // The damaged content must be kept byte for byte, even when it is empty.
                EXPECT_EQ(ReadFile(entry.path()), damage);
            }
        }
        EXPECT_EQ(aside, 1);
        bool changed = false;
        bool found = false;
        // The ID of the last used profile was lost with the file, so the profile has to be found
        // through the phone, which is still connected.
        ASSERT_TRUE(Profiles().SelectProfile(&changed, &found));
        EXPECT_TRUE(found);
        EXPECT_EQ(ApplicationValue(u"LastUsedProfileID"), id);
        // Asked to make the phone's profile all the same, the row it has is taken.
        NewProfileRequest request{};
        const std::u16string name = u"DUAL";
        std::copy(name.begin(), name.end(), request.wszProfileName);
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
        // The same ID and a single row show that the existing row was used again. A new row in
        // each round would leave the phone with several profiles.
        EXPECT_EQ(ApplicationValue(u"LastUsedProfileID"), id);
        EXPECT_EQ(m_store.Profiles().size(), 1u);
        Profiles().Unload();
    }
}

TEST_F(ProfileTest, AProfileIsDeletedOnlyWhenItsFileIsReallyGone)
{
    ASSERT_TRUE(Profiles().Load());
    CreateProfileFor(u"KEPT");
    CreateProfileFor(u"GONE");
    Profiles().Unload();
    // Only the file goes; the store still has both rows when the folder is closed.
    stdfs::remove(DataFolder() / "GONE.config");

    // A folder that cannot be read tells nothing about the files in it.
    ASSERT_EQ(chmod(DataFolder().c_str(), 0), 0);
    // A process that may override file permissions could read the folder even at mode 0, so the
    // check has to run without that right. The result is 0 only if the load succeeds and both rows
    // remain.
    const auto kept = RunWithoutFileOverride(
        [&]
        {
            const bool loaded = Profiles().LoadProfiles();
            return loaded && m_store.Profiles().size() == 2 ? 0 : 1;
        });
    // Opened again before any check that can leave the test, as a failure or a skip would
    // otherwise leave a folder that nobody can enter.
    chmod(DataFolder().c_str(), 0755);
    if (!kept)
    {
        GTEST_SKIP() << "cannot give up the file access override here";
    }
    EXPECT_EQ(*kept, 0) << "a profile was deleted because its folder could not be read";
    ASSERT_EQ(m_store.Profiles().size(), 2u);

    // The same load with a readable folder: now the missing file is certain, and only that
    // profile's row goes.
    ASSERT_TRUE(Profiles().Load());
    const auto left = m_store.Profiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].strName, u"KEPT");
}

TEST_F(ProfileTest, ProfilesOfAFitnessPhoneAreToldApart)
{
    // The model lists are separated by semicolons. The phone tested from the first list is its
    // second entry, so the whole list has to be searched.
    InstallAppSettings({{"QuillonPhoneModels", "qx1;qx2"}, {"SupportPIMSyncModels", "rw512"}}, {});
    ASSERT_TRUE(Profiles().Load());
    EXPECT_EQ(Profiles().IsQuillonProfile(), 1) << "the default profile has no IMEI";
    // The answer is 0 for a phone whose model is in QuillonPhoneModels and 1 for another one, the
    // same as for the default profile above. Contact sync is expected only where the answer is 1,
    // which here is the model named in SupportPIMSyncModels.
    for (const auto& [model, serial, answer] :
         {std::tuple{u"qx2", u"FIT", 0}, std::tuple{u"rw512", u"PLAIN", 1}})
    {
        m_devices.Connect(model, serial);
        ASSERT_TRUE(Profiles().SelectDeviceSettings(m_devices.Device().get()));
        NewProfileRequest request{};
        // Copies the characters without the terminator; the zeroed request supplies it.
        std::copy_n(serial, std::char_traits<char16_t>::length(serial), request.wszProfileName);
        ASSERT_TRUE(GetDefaultMediaFolders(&request.folders));
        ASSERT_TRUE(Profiles().CreateProfile(&request, m_devices.Device().get()));
        EXPECT_EQ(Profiles().IsQuillonProfile(), answer) << U8(serial);
        EXPECT_EQ(Profiles().IsSupportPIMSync(), answer == 1) << U8(serial);
    }
}

TEST_F(ProfileTest, TheSettingsProgramsAutoSyncSwitchIsImported)
{
    ASSERT_TRUE(Profiles().Load());
    const stdfs::path ini = stdfs::path(U8(ProfileValue(u"MappedFolder"))) / "Default.ini";
    ASSERT_TRUE(ImportAutoSyncSetting(&Profile()));
    EXPECT_NE(ReadFile(ini).find("IsAutoSync=0"), std::string::npos) << ReadFile(ini);
    // Written by hand as the settings program would leave it. The second import must read this
    // value instead of keeping the 0 seen before.
    WriteFile(ini, "[Additional Profile Info]\nIsAutoSync=1\n");
    ASSERT_TRUE(ImportAutoSyncSetting(&Profile()));
    EXPECT_TRUE(Profiles().IsAutoSync());
}
} // namespace
} // namespace tsy_settings_test
