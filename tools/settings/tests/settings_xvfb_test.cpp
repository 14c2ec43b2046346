// The settings program itself on a real display (Xvfb): started with no
// argument it finds the profile's folder in the main program's settings
// files, shows the stored language and the profile's box; a click on the
// box and on OK writes the box and leaves the language alone, Cancel writes
// nothing. Screenshots of the window are kept in the test's build folder.

#include "platform/config/profile.h"
#include "platform/config/registry.h"
#include "platform/ui/metrics.h"
#include "testing/scoped_root.h"
#include "tools/settings/tests/settings_files.h"
#include "tools/settings/tests/xvfb_display.h"

#include <QImage>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace platform::config;

namespace
{
void StoreCode(const char16_t* code)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana Tessaly", 0, nullptr,
                             REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string value(code);
    RegSetValueEx(key, u"UILanguage", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

std::u16string StoredCode()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\Corvana\\Corvana Tessaly", 0, KEY_QUERY_VALUE,
                     &key) != ERROR_SUCCESS)
    {
        return u"<none>";
    }
    char16_t value[64] = {};
    DWORD size = sizeof value - 2;
    DWORD type = 0;
    RegQueryValueEx(key, u"UILanguage", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return value;
}

std::string AutoSync(const fs::path& folder)
{
    char value[16] = {};
    GetPrivateProfileString("Additional Profile Info", "IsAutoSync", "missing", value, 16,
                            (folder / "Default.ini").c_str());
    return value;
}

class SettingsOnDisplay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_display.Running()) << "no Xvfb";
        m_files.Write();
        StoreCode(u"enu");
    }

    // Runs the program until its window shows; its top-left corner.
    std::optional<corvana::testing::XvfbDisplay::Geometry> Open(pid_t* pid)
    {
        *pid = m_display.Start({std::string(CORVANA_BIN_DIR_PATH) + "/TSYCC"});
        auto window = m_display.FindWindow("Corvana TessalyCC(Dare)", std::chrono::seconds(30));
        if (window &&
            !m_display.WaitForWhite(window->x + 400, window->y + 200, std::chrono::seconds(30)))
        {
            return std::nullopt;
        }
        return window;
    }
    // A point of the client area: the buttons stand from 2 * (250 - frame).
    static int ButtonBase()
    {
        return 2 * (250 - platform::ui::GetSystemMetrics(platform::ui::SM_CXFRAME));
    }

    corvana::testing::ScopedRoot m_root;
    tsycc::testing::SettingsFiles m_files{m_root.Root()};
    corvana::testing::XvfbDisplay m_display;
    const fs::path m_shots = CORVANA_TEST_OUTPUT;
};

TEST_F(SettingsOnDisplay, TheBoxAndOkWriteTheProfilesSettingAndKeepTheLanguage)
{
    pid_t pid = -1;
    auto window = Open(&pid);
    ASSERT_TRUE(window) << m_display.ServerState();
    ASSERT_TRUE(m_display.Screenshot(m_shots / "tsycc-opened.png"));
    QImage opened((m_shots / "tsycc-opened.png").c_str());
    ASSERT_FALSE(opened.isNull());
    // The box's pixels on the screen change once it shows the click.
    auto boxChanged = [&](const QImage& shot)
    {
        int changed = 0;
        for (int y = window->y + 98; y < window->y + 138; ++y)
        {
            for (int x = window->x + 16; x < window->x + 36; ++x)
            {
                changed += opened.pixel(x, y) != shot.pixel(x, y);
            }
        }
        return changed > 0;
    };
    ASSERT_TRUE(m_display.Click(window->x + 16 + 7, window->y + 98 + 20)); // the box
    bool checked = false;
    for (int attempt = 0; attempt < 50 && !checked; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(m_display.Screenshot(m_shots / "tsycc-checked.png"));
        const QImage shot((m_shots / "tsycc-checked.png").c_str());
        checked = shot.size() == opened.size() && boxChanged(shot);
    }
    EXPECT_TRUE(checked);
    ASSERT_TRUE(m_display.Click(window->x + ButtonBase() - 220 + 44, window->y + 260 + 12)); // OK
    EXPECT_EQ(m_display.WaitFor(pid, std::chrono::seconds(20)), 0);

    EXPECT_EQ(AutoSync(m_files.mappedFolder), "1");
    EXPECT_EQ(StoredCode(), u"enu");
    const auto mapped = corvana::testing::RunForOutput(
        {"xmllint", "--xpath", "string(//setting[@name='MappedFolder']/value)",
         m_files.profile.string()});
    EXPECT_EQ(mapped.OrFailed(), m_files.mappedFolder.string() + "\n");
}

TEST_F(SettingsOnDisplay, CancelWritesNothing)
{
    pid_t pid = -1;
    auto window = Open(&pid);
    ASSERT_TRUE(window) << m_display.ServerState();
    ASSERT_TRUE(m_display.Click(window->x + 16 + 7, window->y + 98 + 20));
    ASSERT_TRUE(m_display.Click(window->x + ButtonBase() - 110 + 44, window->y + 260 + 12));
    EXPECT_EQ(m_display.WaitFor(pid, std::chrono::seconds(20)), 0);
    EXPECT_EQ(AutoSync(m_files.mappedFolder), "missing");
    EXPECT_EQ(StoredCode(), u"enu");
}

// The rows of a part of a shot that hold dark (text) pixels, counted as
// bands of touching rows.
int TextBands(const QImage& shot, int left, int top, int right, int bottom)
{
    int bands = 0;
    bool inBand = false;
    for (int y = top; y < bottom; ++y)
    {
        bool dark = false;
        for (int x = left; x < right && !dark; ++x)
        {
            dark = qGray(shot.pixel(x, y)) < 100;
        }
        bands += dark && !inBand;
        inBand = dark;
    }
    return bands;
}

// The labels lie on the white panel, the language list shows the current
// language whole and drops down to show several rows.
TEST_F(SettingsOnDisplay, TheLabelsAreOnWhiteAndTheLanguageListDropsItsRows)
{
    pid_t pid = -1;
    auto window = Open(&pid);
    ASSERT_TRUE(window) << m_display.ServerState();
    ASSERT_TRUE(m_display.Screenshot(m_shots / "tsycc-labels.png"));
    const QImage opened((m_shots / "tsycc-labels.png").c_str());
    ASSERT_FALSE(opened.isNull());
    // Beside each label's text, within its box: the panel's white.
    for (int y : {18, 68})
    {
        EXPECT_EQ(opened.pixel(window->x + 16 + 86, window->y + y + 2) & 0xFFFFFF, 0xFFFFFFu) << y;
    }
    ASSERT_TRUE(m_display.Click(window->x + 116 + 100, window->y + 18 + 10)); // the list
    int rows = 0;
    for (int attempt = 0; attempt < 50 && rows < 4; ++attempt)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(m_display.Screenshot(m_shots / "tsycc-languages.png"));
        const QImage shot((m_shots / "tsycc-languages.png").c_str());
        rows = shot.size() == opened.size() ? TextBands(shot, window->x + 120, window->y + 40,
                                                        window->x + 350, window->y + 18 + 200)
                                            : 0;
    }
    EXPECT_GE(rows, 4) << "the dropped list shows several languages";
    ASSERT_TRUE(m_display.Click(window->x + ButtonBase() - 110 + 44, window->y + 260 + 12));
    if (m_display.WaitFor(pid, std::chrono::seconds(5)) != 0)
    {
        // The first click closed the list; the second is Cancel's.
        ASSERT_TRUE(m_display.Click(window->x + ButtonBase() - 110 + 44, window->y + 260 + 12));
        EXPECT_EQ(m_display.WaitFor(pid, std::chrono::seconds(20)), 0);
    }
}
} // namespace
