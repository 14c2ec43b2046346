/*
 * Checks the modules that supply the program's texts and pictures, and the choice of the help
 * file. The fixture writes small resource files into a scoped program folder, a test may pick a
 * language, and InitResourceModules then opens the files into a CResModule that answers the
 * lookups. Files and language therefore have to be in place before that call, and
 * FreeResourceModules ends the use of a holder. The last test reads the modules made by the build
 * instead.
 */
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UILanguage.h"
#include "platform/fs/folder_tree.h"
#include "platform/module/resource_file.h"
#include "platform/ui/application.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/image.h"
#include "testing/scoped_root.h"

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <gtest/gtest.h>

namespace
{
using platform::module::ResourceEntry;

ResourceEntry Text(UINT id, std::u16string_view text)
{
    return {platform::module::RESOURCE_TYPE_STRING, id, platform::module::StringResourceData(text)};
}

// A program folder with string modules for the languages given and an
// image module with one picture (id 7, 10 x 6).
class ResourceModules : public testing::Test
{
protected:
    void SetUp() override { platform::ui::EnsureUiApplication(); }
    // Runs after tests whose start-up failed or was not tried at all, so freeing has to accept an
    // empty or partly filled holder.
    void TearDown() override { FreeResourceModules(&m_holder); }

    // A failed ASSERT leaves this helper only; the test that called it carries on.
    void WriteStrings(const char* folder, const std::vector<ResourceEntry>& entries)
    {
        std::filesystem::path dir = m_root.ProgramFolder() / folder;
        platform::fs::EnsureFolderTree(dir);
        ASSERT_TRUE(platform::module::WriteResourceFile(dir / "Wordhoard.nls", entries));
    }
    // Encodes the picture as PNG in memory, with the buffer writing into the byte array declared
    // before it. Tests that deal only in strings call this too, because start-up fails without the
    // image module.
    void WriteImages()
    {
        QImage picture(10, 6, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        ASSERT_TRUE(
            platform::module::WriteResourceFile(m_root.ProgramFolder() / "Pictorium.res",
                                                {{platform::module::RESOURCE_TYPE_IMAGE, 7,
                                                  std::vector<BYTE>(png.begin(), png.end())}}));
    }
    // German holds id 1 alone, so id 2 can come only from English. English also has an id 0, which
    // shows that a miss on that id is deliberate and not due to absent text.
    void WriteEnglishAndGerman()
    {
        WriteStrings("en-US", {Text(1, u"English one"), Text(2, u"English two"), Text(0, u"zero")});
        WriteStrings("de-DE", {Text(1, u"Deutsch eins")});
        WriteImages();
    }
    // The filled buffer exposes a LoadString that reports success without writing: the test would
    // then see "untouched". A reported failure becomes "<missing>", which keeps it apart from an
    // empty text.
    std::u16string Load(UINT id)
    {
        WCHAR buffer[260] = u"untouched";
        return m_holder.LoadString(id, buffer, 260) ? std::u16string(buffer) : u"<missing>";
    }

    // Members are destroyed in reverse order, so the folder outlives the holder declared after it.
    corvana::testing::ScopedRoot m_root{true};
    CResModule m_holder;
};

TEST_F(ResourceModules, TheLanguagesModuleWithEnglishAsFallback)
{
    WriteEnglishAndGerman();
    SetUILanguageCode(u"DEU");
    ASSERT_TRUE(InitResourceModules(&m_holder));
    EXPECT_NE(m_holder.m_hFallbackStringModule, nullptr);
    EXPECT_EQ(Load(1), u"Deutsch eins");
    // The German module lacks this id, so the lookup goes on to the fallback.
    EXPECT_EQ(Load(2), u"English two");
    EXPECT_EQ(Load(0), u"<missing>"); // id 0 never asks the fallback
    EXPECT_EQ(Load(99), u"<missing>");
}

TEST_F(ResourceModules, EnglishNeedsNoFallback)
{
    WriteEnglishAndGerman();
    SetUILanguageCode(u"ENU");
    ASSERT_TRUE(InitResourceModules(&m_holder));
    EXPECT_EQ(m_holder.m_hFallbackStringModule, nullptr);
    EXPECT_EQ(Load(1), u"English one");
}

TEST_F(ResourceModules, AnUnknownOrMissingLanguageTakesEnglishAndStillTheFallback)
{
    WriteEnglishAndGerman();
    // There is no module for either code, so English serves as the main module. The fallback is
    // still opened, unlike with ENU: it depends on the code that was set, not on the module that
    // was found.
    for (const char16_t* code : {u"", u"FRA"})
    {
        SetUILanguageCode(code);
        // Each pass uses a fresh holder and frees it itself, since TearDown frees only the
        // fixture's.
        CResModule holder;
        ASSERT_TRUE(InitResourceModules(&holder));
        EXPECT_NE(holder.m_hFallbackStringModule, nullptr);
        WCHAR text[32];
        EXPECT_TRUE(holder.LoadString(1, text, 32));
        EXPECT_EQ(std::u16string(text), u"English one");
        FreeResourceModules(&holder);
    }
}

TEST_F(ResourceModules, StartUpFailsWithoutTheImageOrTheStringModule)
{
    WriteStrings("en-US", {Text(1, u"one")});
    EXPECT_FALSE(InitResourceModules(&m_holder));
    // Clears what the failed attempt may have left in the holder before it is used again. The
    // second attempt has the pictures but no strings, the reverse of the first.
    FreeResourceModules(&m_holder);
    WriteImages();
    std::filesystem::remove_all(m_root.ProgramFolder() / "en-US");
    EXPECT_FALSE(InitResourceModules(&m_holder));
}

TEST_F(ResourceModules, TextsAreCutAndHavePlaceholdersReplaced)
{
    // No language is set here. With en-US as the only string module, English is found even if
    // another code is in force.
    WriteStrings("en-US", {Text(5, u"Quit [WINDOWS_MEDIA_PLAYER] first"), Text(6, u"")});
    WriteImages();
    ASSERT_TRUE(InitResourceModules(&m_holder));
    EXPECT_EQ(Load(5), u"Quit Windows Media Player first");
    EXPECT_EQ(Load(6), u""); // present but empty is no missing text
    // Six units hold five characters and the terminator, so the text is cut to "Quit " and the
    // call still succeeds.
    WCHAR small[6];
    EXPECT_TRUE(m_holder.LoadString(5, small, 6));
    EXPECT_EQ(std::u16string(small), u"Quit ");
}

TEST_F(ResourceModules, StringLengthIsTheLongerOfTheTextAndItsReplacement)
{
    // The lengths lie on both sides of the 260 units used as a buffer elsewhere, to show that the
    // answer is not capped there. Id 4 has 258 + 14 = 272 characters as stored and 258 + 16 = 274
    // once replaced, so the larger number counts.
    std::u16string longText(300, u'x');
    std::u16string longWithPlaceholder = std::u16string(258, u'y') + u"[SAMPLE_EMAIL]";
    WriteStrings("en-US",
                 {Text(1, u"[SAMPLE_EMAIL]"), Text(2, u"[CORVA_Q2_MARKET_NAME]"), Text(3, longText),
                  Text(4, longWithPlaceholder), Text(5, std::u16string(259, u'z'))});
    WriteImages();
    ASSERT_TRUE(InitResourceModules(&m_holder));
    EXPECT_EQ(m_holder.GetStringLength(1), 16); // "name@example.com" is longer
    EXPECT_EQ(m_holder.GetStringLength(2), 22); // "STRDX" is shorter
    EXPECT_EQ(m_holder.GetStringLength(3), 300);
    EXPECT_EQ(m_holder.GetStringLength(4), 258 + 16);
    EXPECT_EQ(m_holder.GetStringLength(5), 259);
    EXPECT_EQ(m_holder.GetStringLength(9), 0);
}

TEST_F(ResourceModules, PicturesComeByIdAtTheSizeAsked)
{
    WriteEnglishAndGerman();
    ASSERT_TRUE(InitResourceModules(&m_holder));
    HBITMAP bitmap = m_holder.LoadBitmap(7);
    ASSERT_NE(bitmap, nullptr);
    BITMAP info;
    platform::ui::GetObjectW(bitmap, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, 10);
    EXPECT_EQ(info.bmHeight, 6);
    platform::ui::DeleteObject(bitmap);
    // The stored picture is 10 x 6, so 20 x 12 shows that the icon is scaled to the size asked
    // for.
    HICON icon = m_holder.LoadIcon(7, 20, 12);
    SIZE size;
    ASSERT_TRUE(platform::ui::GetIconSize(icon, &size));
    EXPECT_EQ(size.cx, 20);
    platform::ui::DestroyIcon(icon);
    EXPECT_EQ(m_holder.LoadBitmap(8), nullptr);
}

TEST_F(ResourceModules, ADamagedModuleIsRefused)
{
    WriteEnglishAndGerman();
    std::filesystem::path file = m_root.ProgramFolder() / "en-US" / "Wordhoard.nls";
    // The file is still there under its name but lacks its last 3 bytes. Loading has to give null
    // instead of a module that can be read in part.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
    EXPECT_EQ(LoadResourceModule(true), nullptr);
}

TEST_F(ResourceModules, HelpFileOfTheLanguageOrEnglish)
{
    platform::fs::EnsureFolderTree(m_root.ProgramFolder() / "Helpers");
    std::ofstream(m_root.ProgramFolder() / "Helpers" / "CORVANATESSALY_de-DE.html") << "help";
    WCHAR path[MAX_PATH];
    SetUILanguageCode(u"DEU");
    ASSERT_TRUE(GetHelpFilePath(&m_holder, path));
    EXPECT_TRUE(std::u16string(path).ends_with(u"Helpers/CORVANATESSALY_de-DE.html"));
    SetUILanguageCode(u"FRA");
    ASSERT_TRUE(GetHelpFilePath(&m_holder, path));
    // This test writes no English help file, so a true answer gives the path to use and does not
    // promise that the file exists.
    EXPECT_TRUE(std::u16string(path).ends_with(u"Helpers/CORVANATESSALY_en-US.html"));
    EXPECT_FALSE(GetHelpFilePath(&m_holder, nullptr));
}

TEST(HelpFile, APathOf260CharactersOrMoreIsRefused)
{
    // The part added to the program folder has 34 characters. For a full path of 259 the folder is
    // padded with "p" to 225 characters; 259 and the terminator just fill MAX_PATH, and 260 is one
    // too many.
    const std::size_t tail = std::string("/Helpers/CORVANATESSALY_en-US.html").size();
    for (std::size_t length : {259u, 260u})
    {
        corvana::testing::ScopedRoot root;
        std::string base = root.Root().string() + "/";
        std::filesystem::path folder = base + std::string(length - tail - base.size(), 'p');
        platform::fs::EnsureFolderTree(folder);
        setenv("CORVANA_PROGRAM_DIR", folder.c_str(), 1);
        WCHAR path[MAX_PATH];
        // The null holder shows that the help path can be worked out without any module loaded.
        EXPECT_EQ(GetHelpFilePath(nullptr, path), length == 259) << length;
        unsetenv("CORVANA_PROGRAM_DIR");
    }
}
} // namespace

namespace
{
// The modules the build makes, as the program finds them beside itself.
TEST(ShippedModules, HoldTheToolkitsTextsAndPictures)
{
    platform::ui::EnsureUiApplication();
    // Built without the argument that the fixture passes, as this test needs the modules of the
    // build and not a program folder of its own.
    corvana::testing::ScopedRoot root;
    CResModule holder;
    ASSERT_TRUE(InitResourceModules(&holder));
    for (UINT id : {114u, 117u, 120u, 240u})
    {
        // An absent id has length 0, so this also catches a text that is missing altogether.
        EXPECT_GT(holder.GetStringLength(id), 0) << id;
    }
    WCHAR ok[8];
    ASSERT_TRUE(holder.LoadString(114, ok, 8));
    EXPECT_EQ(std::u16string(ok), u"OK");
    for (UINT id : {135u, 136u, 189u, 191u})
    {
        HBITMAP picture = holder.LoadBitmap(id);
        EXPECT_NE(picture, nullptr) << id;
        platform::ui::DeleteObject(picture);
    }
    FreeResourceModules(&holder);
}
} // namespace
