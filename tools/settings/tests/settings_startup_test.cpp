// Where the settings program finds the profile's folder: its argument, else
// the main program's settings files (read back here with xmllint), else
// its local data folder; and the flag that hides the language row.

#include "testing/child_process.h"
#include "testing/scoped_root.h"
#include "tools/settings/SettingsStartup.h"
#include "tools/settings/tests/settings_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using tsycc::testing::SettingsFiles;

namespace
{
// Reads a setting with a separate XML tool, so the expected text does not come from the reader
// under test. The key is put into the XPath between single quotes, so it must hold no quote
// itself, and XPath compares it with case. A setting that is not there gives an empty string.
std::string XmlValue(const fs::path& file, const std::string& key)
{
    std::string value =
        corvana::testing::RunForOutput(
            {"xmllint", "--xpath", "string(//setting[@name='" + key + "']/value)", file.string()})
            .OrFailed();
    // xmllint ends its output with a newline, which would make the comparison with a path fail.
    if (!value.empty() && value.back() == '\n')
    {
        value.pop_back();
    }
    return value;
}

TEST(SettingsStartup, TheWorkingFolderComesFromTheArgumentElseTheSettingsFiles)
{
    corvana::testing::ScopedRoot root;
    SettingsFiles files(root.Root());
    files.Write("lastusedPROFILE"); // keys match without regard to case

    // The argument wins although readable settings files name another folder; the folder it names
    // is not created here.
    EXPECT_EQ(ReadSettingsStartup({u"/given/folder"}).workingFolder, u"/given/folder");
    // Without an argument the chain is followed: "Application.config" names
    // "profiles/Phone.config", and the MappedFolder there names "phone-profile".
    const SettingsStartup startup = ReadSettingsStartup({});
    EXPECT_EQ(startup.localDataFolder, files.localData.u16string());
    EXPECT_EQ(startup.workingFolder, files.mappedFolder.u16string());
    EXPECT_EQ(XmlValue(files.profile, "MappedFolder"), files.mappedFolder.string());
    EXPECT_EQ(XmlValue(files.application, "lastusedPROFILE"), files.profile.string());

    // The settings program only reads the files.
    const auto written = fs::last_write_time(files.profile);
    (void)ReadSettingsStartup({});
    EXPECT_EQ(fs::last_write_time(files.profile), written);
}

// Each case breaks the chain from the application file to the profile's folder at a different
// place, and all must end at the same fallback.
TEST(SettingsStartup, NothingReadableFallsBackToTheLocalDataFolder)
{
    struct Case
    {
        const char* name;
        std::function<void(const SettingsFiles&)> prepare;
    };
    const Case cases[] = {
        {"no settings files", [](const SettingsFiles&) {}},
        {"an empty mapped folder",
         [](const SettingsFiles& f)
         {
             f.Write();
             // Write() puts the default folder in place of an empty one, so the profile file is
             // written a second time, directly.
             tsycc::testing::WriteSettingsFile(
                 f.profile, "Halden.TSY.Infrastructure.ProfileSettings", "MappedFolder", "");
         }},
        {"no such profile file",
         [](const SettingsFiles& f)
         {
             f.Write();
             fs::remove(f.profile);
         }},
        {"a damaged application file",
         [](const SettingsFiles& f)
         {
             f.Write();
             // Opening the stream truncates the file Write() made, so only two unclosed elements
             // are left.
             std::ofstream(f.application) << "<configuration><userSettings>";
         }},
        {"the key in another section",
         [](const SettingsFiles& f)
         {
             f.Write();
             // Key and value are right and only the section is wrong, so a lookup by key alone
             // would fail this case.
             tsycc::testing::WriteSettingsFile(f.application,
                                               "Halden.TSY.Infrastructure.ProfileSettings",
                                               "LastUsedProfile", f.profile.string());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new root for each case keeps the files of one case from being found by the next.
        corvana::testing::ScopedRoot root;
        SettingsFiles files(root.Root());
        c.prepare(files);
        const SettingsStartup startup = ReadSettingsStartup({});
        EXPECT_EQ(startup.workingFolder, files.localData.u16string());
        EXPECT_EQ(ReadSettingsStartup({u""}).workingFolder, files.localData.u16string());
    }
}

TEST(SettingsStartup, TheLocalDataFolderIsMadeWithItsParentsOrReportedMissing)
{
    corvana::testing::ScopedRoot root;
    // Checked first, so the folder found below can only have been made by ReadSettingsStartup
    // itself.
    EXPECT_FALSE(fs::exists(root.Root() / "home"));
    EXPECT_EQ(ReadSettingsStartup({}).localDataFolder,
              (root.Root() / "home/.local/share/Corvana/Corvana Tessaly Dare").u16string());
    EXPECT_TRUE(fs::is_directory(root.Root() / "home/.local/share/Corvana/Corvana Tessaly Dare"));

    // Made while the first root is still alive; the calls from here on are expected to look below
    // this one.
    corvana::testing::ScopedRoot blocked;
    fs::create_directories(blocked.Root() / "home/.local/share");
    // A plain file has the name of a parent folder, so the folders below it cannot be made. With
    // the fallback itself missing, the working folder must be empty too.
    std::ofstream(blocked.Root() / "home/.local/share/Corvana") << "a file in the way";
    const SettingsStartup startup = ReadSettingsStartup({});
    EXPECT_TRUE(startup.localDataFolder.empty());
    EXPECT_TRUE(startup.workingFolder.empty());
}

TEST(SettingsStartup, PhoneIconIniBesideTheProgramHidesTheLanguage)
{
    struct Case
    {
        const char* content; // nullptr: no file
        bool hidden;
    };
    // The value 7 hides the row just as 1 does, so the flag must not be compared with 1. The right
    // key in another section does not count.
    const Case cases[] = {{"[TSYCC CONFIG]\nIsHideLanguage=1\n", true},
                          {"[TSYCC CONFIG]\nIsHideLanguage=7\n", true},
                          {"[TSYCC CONFIG]\nIsHideLanguage=0\n", false},
                          {"[Other]\nIsHideLanguage=1\n", false},
                          {nullptr, false}};
    for (const Case& c : cases)
    {
        corvana::testing::ScopedRoot root(true);
        if (c.content)
        {
            std::ofstream(root.ProgramFolder() / "PhoneIcon.ini") << c.content;
        }
        EXPECT_EQ(ReadHideLanguageFlag(), c.hidden) << (c.content ? c.content : "no file");
        // The flag must be read even when the working folder is given as an argument.
        EXPECT_EQ(ReadSettingsStartup({u"/x"}).hideLanguage, c.hidden);
    }
    corvana::testing::ScopedRoot folder(true);
    // A folder with the file's name exists but cannot be read as a file, which must count as not
    // hidden.
    fs::create_directories(folder.ProgramFolder() / "PhoneIcon.ini");
    EXPECT_FALSE(ReadHideLanguageFlag());
}
} // namespace
