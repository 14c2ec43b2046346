// The settings files through CConfigurationProvider, each checked with an
// independent XML reader: typed values of every key type, the templates
// and the installed defaults, missing and damaged files, and writes that
// fail.

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/SettingsKeys.h"
#include "settings_fixture.h"
#include "testing/child_process.h"
#include "testing/syscall_filter.h"

#include <sys/stat.h>

namespace tsy_settings_test
{
namespace
{
constexpr char kProfileSection[] = "Halden.TSY.Infrastructure.ProfileSettings";

class ConfigurationTest : public SettingsTest
{
protected:
    // Builds the path only; the tests create the file or folder themselves where one must exist.
    stdfs::path File(const std::string& name) { return DataFolder() / name; }

    // A profile provider over the file, loaded; the file must exist.
    std::unique_ptr<CConfigurationProvider> OpenProfile(const stdfs::path& file)
    {
        // The defaults go in first so that keys the file lacks still get an answer. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        auto provider = std::make_unique<CConfigurationProvider>(enumConfigurationKind_Profile);
        EXPECT_TRUE(provider->LoadDefaults());
        EXPECT_TRUE(provider->Load(nullptr, U16(file.string()).c_str()));
        return provider;
    }
};

TEST(SettingKeys, TheKeyAloneDecidesTheType)
{
    // The odd casing of two keys shows that case does not matter, and NoSuchKey shows that an
    // unknown key counts as a String rather than failing.
    const struct
    {
        const char16_t* key;
        const char16_t* type;
    } cases[] = {
        {u"issupporth263largeres", u"bool"}, {u"DeviceName", u"String"},
        {u"SupportedDevice", u"Xml"},        {u"MusicPlaylistChangeList", u"Xml"},
        {u"PhotoLastSyncTime", u"double"},   {u"SYNCREMINDERSPAN", u"long"},
        {u"NoSuchKey", u"String"},           {u"IsAutoSync", u"bool"},
    };
    for (const auto& c : cases)
    {
        std::u16string type;
        ASSERT_TRUE(CConfigurationProvider::GetKeyType(c.key, &type));
        EXPECT_EQ(type, c.type) << U8(c.key);
    }
    std::u16string type;
    // A null key and a null result pointer are each refused.
    EXPECT_FALSE(CConfigurationProvider::GetKeyType(nullptr, &type));
    EXPECT_FALSE(CConfigurationProvider::GetKeyType(u"IMEI", nullptr));
}

TEST_F(ConfigurationTest, AFreshFolderGetsTheApplicationFileWithItsFourEmptySettings)
{
    CConfigurationProvider application(enumConfigurationKind_Application);
    ASSERT_TRUE(application.LoadDefaults());
    // Only the folder is made here; the file read below must come from Load itself.
    stdfs::create_directories(DataFolder());
    ASSERT_TRUE(application.Load(nullptr, U16(File("Application.config").string()).c_str()));
    const ReadDocument file = ReadSettingsFile(File("Application.config"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.declaration, "1.0 utf-8");
    EXPECT_EQ(file.section, "Halden.TSY.Infrastructure.ApplicationSettings");
    // Compares a vector, so the sequence in the file counts as well as the names.
    EXPECT_EQ(file.order, (std::vector<std::string>{"LastUsedProfile", "LastUsedDevice",
                                                    "LastUsedProfileID", "LastDeviceVolumnType"}));
    for (const auto& [name, setting] : file.settings)
    {
        EXPECT_EQ(setting.serializeAs, "String") << name;
        EXPECT_EQ(setting.value, "") << name;
    }
    // The installed defaults answer the keys the user file lacks.
    std::u16string filter;
    ASSERT_TRUE(application.GetValue(u"MediaMusicFilter", &filter));
    EXPECT_NE(filter.find(u".mp3"), std::u16string::npos);
    std::vector<std::u16string> devices;
    ASSERT_TRUE(application.GetValue(u"SupportedDevice", &devices));
    ASSERT_FALSE(devices.empty());
    // Six characters cover the model name and its comma, so a longer name that merely starts the
    // same would not pass.
    EXPECT_EQ(devices[0].substr(0, 6), u"RW512,");
    // The album database's credentials, which the media sync reads and a
    // user may set.
    std::u16string user;
    std::u16string password;
    ASSERT_TRUE(application.GetValue(u"AlbumDbUserName", &user));
    ASSERT_TRUE(application.GetValue(u"AlbumDbPassword", &password));
    EXPECT_EQ(user, u"userName");
    EXPECT_EQ(password, u"marigold");
    // The PIM store's, which the main program reads as it starts.
    std::u16string credential;
    ASSERT_TRUE(application.GetValue(u"PimDbCredential", &credential));
    EXPECT_EQ(credential, u"613");
    // There is no Save in between: the provider must answer with the new value straight away.
    EXPECT_TRUE(application.SetValue(u"AlbumDbUserName", u"other"));
    ASSERT_TRUE(application.GetValue(u"AlbumDbUserName", &user));
    EXPECT_EQ(user, u"other");
}

TEST_F(ConfigurationTest, EveryTypeIsWrittenInItsOwnFormAndReadBack)
{
    const stdfs::path file = File("Phone.config");
    // The file starts with DeviceName alone, so the other settings below have to be added, while
    // DeviceName has to be replaced.
    WriteFile(file, SettingsText(kProfileSection, {{"DeviceName", "Old"}}));
    auto provider = OpenProfile(file);
    ASSERT_TRUE(provider->SetValue(u"IsAutoSync", true));
    ASSERT_TRUE(provider->SetValue(u"BackupReminder", LONG{-42}));
    // 40123.5 has an exact binary form, which lets the value read back be compared with EXPECT_EQ.
    ASSERT_TRUE(provider->SetValue(u"MusicLastSyncTime", 40123.5));
    ASSERT_TRUE(provider->SetValue(u"PhotoLastSyncTime", 0.0));
    // Accents and a symbol test the encoding, and the markup characters test the escaping.
    ASSERT_TRUE(provider->SetValue(u"DeviceName", u"Téléphone ☎ <&>"));
    // Set before any folder is added, because the current playlist path is built below the mapped
    // folder.
    ASSERT_TRUE(
        provider->SetValue(u"MappedFolder", U16((DataFolder() / "Playlist/1").string()).c_str()));
    ASSERT_TRUE(provider->AddChangeListFolder(u"MusicPlaylistChangeList", u"/home/u/Music"));
    ASSERT_TRUE(provider->AddChangeListFolder(u"MusicPlaylistChangeList", u"/home/u/More"));
    ASSERT_TRUE(provider->Save());

    const ReadDocument read = ReadSettingsFile(file);
    ASSERT_TRUE(read.ok);
    // Booleans are written with a capital, as True.
    EXPECT_EQ(read.settings.at("IsAutoSync").value, "True");
    EXPECT_EQ(read.settings.at("BackupReminder").value, "-42");
    // Times carry a fixed number of decimals padded with zeros, so even 0.0 is written out in
    // full.
    EXPECT_EQ(read.settings.at("MusicLastSyncTime").value, "40123.50000000000000000000");
    EXPECT_EQ(read.settings.at("PhotoLastSyncTime").value, "0.00000000000000000000");
    EXPECT_EQ(read.settings.at("DeviceName").value, "Téléphone ☎ <&>");
    const ReadSetting& list = read.settings.at("MusicPlaylistChangeList");
    EXPECT_EQ(list.serializeAs, "Xml");
    EXPECT_EQ(list.namespaces,
              "http://www.w3.org/2001/XMLSchema-instance|http://www.w3.org/2001/XMLSchema");
    // Each entry is a number counted from 1, a caret and the folder.
    EXPECT_EQ(list.entries, (std::vector<std::string>{"1^/home/u/Music", "2^/home/u/More"}));
    // The current path follows the folder added last: entry 2 gives Music/2 under the mapped
    // folder, and the directory must exist on disk too.
    EXPECT_EQ(read.settings.at("MusicPlaylistCurrentPath").value,
              (DataFolder() / "Playlist/1/Music/2").string());
    EXPECT_TRUE(stdfs::is_directory(DataFolder() / "Playlist/1/Music/2"));

    // A second provider reads the saved file, so nothing here can come from the first one's
    // memory.
    auto again = OpenProfile(file);
    bool on = false;
    LONG number = 0;
    double time = 0;
    std::u16string name;
    std::vector<std::u16string> entries;
    ASSERT_TRUE(again->GetValue(u"isautosync", &on));
    ASSERT_TRUE(again->GetValue(u"BackupReminder", &number));
    ASSERT_TRUE(again->GetValue(u"MusicLastSyncTime", &time));
    ASSERT_TRUE(again->GetValue(u"DeviceName", &name));
    ASSERT_TRUE(again->GetValue(u"MusicPlaylistChangeList", &entries));
    EXPECT_TRUE(on);
    EXPECT_EQ(number, -42);
    EXPECT_EQ(time, 40123.5);
    EXPECT_EQ(name, u"Téléphone ☎ <&>");
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"1^/home/u/Music", u"2^/home/u/More"}));

    // Registering the first folder again only points the current path back.
    ASSERT_TRUE(again->AddChangeListFolder(u"MusicPlaylistChangeList", u"/home/u/Music"));
    // Emptied first, so that the count below cannot include entries of the earlier read.
    entries.clear();
    again->GetValue(u"MusicPlaylistChangeList", &entries);
    EXPECT_EQ(entries.size(), 2u);
    std::u16string current;
    again->GetValue(u"MusicPlaylistCurrentPath", &current);
    // The folder keeps its number 1, so the path moves from Music/2 back to Music/1 and the list
    // stays at two entries.
    EXPECT_EQ(U8(current), (DataFolder() / "Playlist/1/Music/1").string());
    // Folders that differ only in case are two folders.
    ASSERT_TRUE(again->AddChangeListFolder(u"MusicPlaylistChangeList", u"/home/u/music"));
    entries.clear();
    again->GetValue(u"MusicPlaylistChangeList", &entries);
    // The new entry takes the next number, 3.
    EXPECT_EQ(entries.back(), u"3^/home/u/music");
}

TEST_F(ConfigurationTest, ValuesOutsideTheirTypeOrTheFilesAreRefused)
{
    const stdfs::path file = File("Phone.config");
    WriteFile(file, SettingsText(kProfileSection, {{"IsAutoSync", "true"},
                                                   {"IncludePodcast", "1"},
                                                   {"BackupReminder", "many"},
                                                   {"NextSyncDateTime", "soon"}}));
    // Kept to show at the end that neither the reads nor the refused writes touched the file.
    const std::string before = ReadFile(file);
    auto provider = OpenProfile(file);
    bool on = false;
    ASSERT_TRUE(provider->GetValue(u"IsAutoSync", &on));
    EXPECT_TRUE(on) << "any case of True";
    ASSERT_TRUE(provider->GetValue(u"IncludePodcast", &on));
    EXPECT_FALSE(on) << "1 is not True";
    // Starts at 7 so that the 0 below proves the provider wrote it: a text that is no number reads
    // as 0 and the call still succeeds.
    LONG number = 7;
    ASSERT_TRUE(provider->GetValue(u"BackupReminder", &number));
    EXPECT_EQ(number, 0);
    double time = 7;
    ASSERT_TRUE(provider->GetValue(u"NextSyncDateTime", &time));
    EXPECT_EQ(time, 0.0);

    // The value's type has to match the key's: a plain text cannot be set for a change list key.
    EXPECT_FALSE(provider->SetValue(u"PhotoPlaylistChangeList", u"x"));
    EXPECT_FALSE(provider->SetValue(u"IsAutoSync", LONG{1})) << "a long for a bool key";
    EXPECT_FALSE(provider->SetValue(u"NoSuchKey", u"x")) << "nothing to write it to";
    // Filled beforehand to show that a failed read into a string leaves it alone.
    std::u16string text = u"unchanged";
    EXPECT_FALSE(provider->GetValue(u"NoSuchKey", &text));
    EXPECT_EQ(text, u"unchanged");
    EXPECT_FALSE(provider->GetValue(u"IsAutoSync", &text)) << "a text for a bool key";
    // Corvana needs eight places with its terminator and the array has four. Unlike the string
    // above, the array is emptied on failure.
    WCHAR small[4] = {u'x'};
    EXPECT_FALSE(provider->GetValue(u"DeviceName", small)) << "Corvana does not fit";
    EXPECT_EQ(small[0], u'\0');
    EXPECT_EQ(ReadFile(file), before);
}

TEST_F(ConfigurationTest, MissingSettingsComeFromTheTemplateAndAreCopiedWhenWritten)
{
    const stdfs::path file = File("Phone.config");
    // Only IMEI is present, so the version read next can come from the template alone.
    WriteFile(file, SettingsText(kProfileSection, {{"IMEI", "123"}}));
    auto provider = OpenProfile(file);
    std::u16string version;
    ASSERT_TRUE(provider->GetValue(u"CurrentTSYVersion", &version));
    EXPECT_EQ(version, u"1.5.2010");
    // Tells a value in the user's file from one the template answers.
    EXPECT_FALSE(provider->HasUserValue(u"CurrentTSYVersion", &version));
    // Sets the very value the template already gives; it must be written all the same, after the
    // settings already there.
    ASSERT_TRUE(provider->SetValue(u"CurrentTSYVersion", u"1.5.2010"));
    ASSERT_TRUE(provider->Save());
    const ReadDocument read = ReadSettingsFile(file);
    EXPECT_EQ(read.order, (std::vector<std::string>{"IMEI", "CurrentTSYVersion"}));
    EXPECT_EQ(read.settings.at("CurrentTSYVersion").value, "1.5.2010");

    // A setting whose first attribute is not its name is not the key's.
    WriteFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?><configuration><userSettings>"
                    "<Halden.TSY.Infrastructure.ProfileSettings>"
                    "<setting serializeAs=\"String\" name=\"DeviceName\"><value>Mine</value>"
                    "</setting></Halden.TSY.Infrastructure.ProfileSettings></userSettings>"
                    "</configuration>");
    // A new provider is needed because the file was replaced after the first had loaded it.
    auto other = OpenProfile(file);
    std::u16string name;
    ASSERT_TRUE(other->GetValue(u"DeviceName", &name));
    // This is the template's answer; Mine would mean the misplaced name had been accepted.
    EXPECT_EQ(name, u"Corvana");
}

TEST_F(ConfigurationTest, ADamagedFileIsLeftAsItIsWhileTheDefaultsAnswer)
{
    const stdfs::path file = File("Phone.config");
    // The elements are never closed, so no XML reader can accept this as a document.
    const std::string damaged = "<?xml version=\"1.0\"?><configuration><userSettings>";
    WriteFile(file, damaged);
    CConfigurationProvider provider(enumConfigurationKind_Profile);
    ASSERT_TRUE(provider.LoadDefaults());
    // Load fails, yet the provider stays usable for reading through its defaults.
    EXPECT_FALSE(provider.Load(nullptr, U16(file.string()).c_str()));
    std::u16string link;
    ASSERT_TRUE(provider.GetValue(u"MusicLinkLibrary", &link));
    EXPECT_EQ(link, u"None");
    // After the failed load both setting and saving are refused, so the user's damaged file is not
    // replaced by one built from defaults.
    EXPECT_FALSE(provider.SetValue(u"MusicLinkLibrary", u"iTunes"));
    EXPECT_FALSE(provider.Save());
    EXPECT_EQ(ReadFile(file), damaged);
}

TEST_F(ConfigurationTest, TheModelFileIsReadNeverWritten)
{
    CConfigurationProvider device(enumConfigurationKind_Device);
    ASSERT_TRUE(device.LoadDefaults());
    EXPECT_FALSE(
        device.Load(nullptr, U16((ProgramFolder() / "configs/none.config").string()).c_str()))
        << "no such model file";
    std::u16string suffix;
    // The device defaults answer even though the model file was not found.
    ASSERT_TRUE(device.GetValue(u"WPDPlaylistSuffix", &suffix));
    EXPECT_EQ(suffix, u".pla");
    const stdfs::path model = ProgramFolder() / "configs/rw512.config";
    const std::string before = ReadFile(model);
    // The same provider can load again after a failed attempt.
    ASSERT_TRUE(device.Load(nullptr, U16(model.string()).c_str()));
    LONG width = 0;
    ASSERT_TRUE(device.GetValue(u"MaxSupportWidth", &width));
    EXPECT_EQ(width, 800);
    // The change is accepted in memory, but Save refuses it and the model file keeps its bytes.
    ASSERT_TRUE(device.SetValue(u"MaxSupportWidth", LONG{1}));
    EXPECT_FALSE(device.Save());
    EXPECT_EQ(ReadFile(model), before);
}

TEST_F(ConfigurationTest, WithoutTheInstalledDefaultsTheApplicationSettingsCannotLoad)
{
    // Removed before the provider is made; for this kind, LoadDefaults has to fail without the
    // file.
    stdfs::remove(ProgramFolder() / "AppSettings.config");
    CConfigurationProvider application(enumConfigurationKind_Application);
    EXPECT_FALSE(application.LoadDefaults());
}

// A write that fails is reported and leaves the file as it was.
class FailedSaveTest : public ConfigurationTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, before its data folder is used.
        ConfigurationTest::SetUp();
        m_file = File("Phone.config");
        WriteFile(m_file, SettingsText(kProfileSection, {{"DeviceName", "Before"}}));
        // Taken before the changes below, which stay in memory until a test calls Save.
        m_before = ReadFile(m_file);
        m_provider = OpenProfile(m_file);
        ASSERT_TRUE(
            m_provider->SetValue(u"MappedFolder", U16((DataFolder() / "m").string()).c_str()));
        // Enough folders for a file of more than a disk block or two.
        for (int i = 0; i < 1500; ++i)
        {
            // Every name differs, since a repeated folder would add no entry. The 1500 entries
            // come to more than 50,000 characters.
            const std::u16string folder =
                u"/home/user/Music/folder number " + U16(std::to_string(i));
            ASSERT_TRUE(
                m_provider->AddChangeListFolder(u"MusicPlaylistChangeList", folder.c_str()));
        }
    }

    stdfs::path m_file;
    std::string m_before;
    std::unique_ptr<CConfigurationProvider> m_provider;
};

TEST_F(FailedSaveTest, AFullDiskIsReported)
{
    // Runs in a child so that the simulated fault does not reach the test process. The exit code
    // is 1 when Save claims success, so 0 is the wanted answer.
    const auto outcome = corvana::testing::RunInChild(&corvana::testing::ActAsAFullDisk,
                                                      [&] { return m_provider->Save() ? 1 : 0; });
    // Where the fault cannot be set up the test is skipped, as a Save without it would prove
    // nothing.
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no system call filter here";
    }
    EXPECT_EQ(outcome.exitCode, 0) << "Save answered success on a full disk";
    EXPECT_EQ(ReadFile(m_file), m_before);
}

TEST_F(FailedSaveTest, ACrashDuringTheWriteLeavesTheOldFile)
{
    const auto outcome = corvana::testing::RunInChild(&corvana::testing::KillAtRename,
                                                      [&] { return m_provider->Save() ? 1 : 0; });
    if (!outcome.prepared)
    {
        GTEST_SKIP() << "no system call filter here";
    }
    // An ordinary exit would mean that Save finished without being killed, and the checks below
    // would then show nothing about a crash.
    EXPECT_TRUE(outcome.signalled);
    EXPECT_EQ(ReadFile(m_file), m_before);
    // Parsed as well as compared, to show that the surviving file is still a complete settings
    // file.
    const ReadDocument read = ReadSettingsFile(m_file);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.settings.at("DeviceName").value, "Before");
}

TEST_F(FailedSaveTest, AReadOnlyFolderIsReported)
{
    // Takes away write permission, so no file can be created or renamed in the folder.
    ASSERT_EQ(chmod(DataFolder().c_str(), 0555), 0);
    // A privileged user ignores the mode bits, so Save has to run without that override for the
    // folder to be read-only in effect.
    const auto saved = RunWithoutFileOverride([&] { return m_provider->Save() ? 1 : 0; });
    // Restored before any check, so that a skip or a failure does not leave the folder locked
    // against cleaning up.
    chmod(DataFolder().c_str(), 0755);
    if (!saved)
    {
        GTEST_SKIP() << "cannot give up the file access override here";
    }
    EXPECT_EQ(*saved, 0) << "Save answered success in a read-only folder";
    EXPECT_EQ(ReadFile(m_file), m_before);
}
} // namespace
} // namespace tsy_settings_test
