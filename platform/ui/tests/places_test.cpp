/*
 * Checks the report files that tell an outside test where a window's controls and list rows lie.
 * The test builds a window with a button and a list, has the report written to a temporary folder,
 * parses the file into records and compares them with what the window functions answer. Hiding the
 * window and writing again must remove the file.
 */
#include "platform/ui/controls/list_box.h"
#include "platform/ui/places.h"
#include "platform/ui/tests/control_fixture.h"
#include "platform/ui/window.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace platform::ui
{
namespace
{
using Places = testing_support::Controls;

// The records of a report file: the first field and the second (the
// handle or index) as the key, the fields after them by name.
std::map<std::string, std::map<std::string, std::string>> Records(const std::string& text)
{
    std::map<std::string, std::map<std::string, std::string>> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        std::string kind;
        std::string key;
        std::getline(fields, kind, '\t');
        std::getline(fields, key, '\t');
        std::string field;
        // Rows of one list share its handle, so the row index is joined to the key, as in "row
        // <handle>/1"; otherwise they would all fall into one record.
        if (kind == "row")
        {
            std::getline(fields, field, '\t');
            key += "/" + field;
        }
        auto& record = records[kind + " " + key];
        while (std::getline(fields, field, '\t'))
        {
            // Splits at the first equals sign, so a value may contain more of them. A field
            // without one maps to itself, because npos + 1 wraps to 0.
            const auto equals = field.find('=');
            record[field.substr(0, equals)] = field.substr(equals + 1);
        }
    }
    return records;
}

// Decimal digits, the form in which handles appear in the report's keys and in its file name.
std::string Handle(HWND hwnd)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(hwnd));
}

// Screen coordinates in the order left, top, right, bottom, joined by commas to match the report's
// text exactly.
std::string RectOf(HWND hwnd)
{
    RECT rect;
    GetWindowRect(hwnd, &rect);
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

// A test that clicks from outside finds each window's controls and list
// rows where they are, which has the focus, and which button is the
// default; a hidden window's file goes.
TEST_F(Places, EachVisibleWindowSaysWhereItsControlsAndRowsLie)
{
    corvana::testing::ScopedRoot root;
    const std::filesystem::path folder = root.Root() / "places";
    HWND ok = Make(WC_BUTTONW, u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 1, 0, 80, 24);
    HWND list = Make(WC_LISTBOXW, u"", WS_TABSTOP, 2, 40, 120, 100);
    for (const char16_t* row : {u"alpha", u"beta"})
    {
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    }
    // Must come before the report is written, which records the focus as it is at that moment.
    SetFocus(ok);
    ReportPlacesTo(folder);
    WritePlacesNow();
    // One file per window, named after the process id and the window handle.
    const std::filesystem::path file =
        folder / (std::to_string(getpid()) + "-" + Handle(m_parent) + ".places");
    std::ifstream in(file);
    ASSERT_TRUE(in.good()) << file;
    const auto records = Records(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto& window = records.at("window " + Handle(m_parent));
    EXPECT_EQ(window.at("rect"), RectOf(m_parent));
    EXPECT_EQ(window.at("focus"), Handle(ok));
    const auto& button = records.at("control " + Handle(ok));
    EXPECT_EQ(button.at("text"), "OK");
    EXPECT_EQ(button.at("rect"), RectOf(ok));
    EXPECT_EQ(button.at("focused"), "1");
    EXPECT_EQ(button.at("default"), "1");
    RECT listRect;
    GetWindowRect(list, &listRect);
    // Row indexes start at 0, so 1 is "beta", the second string added.
    const auto& second = records.at("row " + Handle(list) + "/1");
    EXPECT_EQ(second.at("text"), "beta");
    int left = 0;
    int top = 0;
    // Only the first two numbers are needed: the row's corner must lie within the list, and
    // strictly below its top edge because another row comes first.
    ASSERT_EQ(std::sscanf(second.at("rect").c_str(), "%d,%d", &left, &top), 2);
    EXPECT_GE(left, listRect.left);
    EXPECT_GT(top, listRect.top);
    EXPECT_LT(top, listRect.bottom);

    // A hidden window is no longer reported, and the next write has to delete the file it left
    // behind.
    ShowWindow(m_parent, SW_HIDE);
    WritePlacesNow();
    EXPECT_FALSE(std::filesystem::exists(file));
    ReportPlacesTo({});
}
} // namespace
} // namespace platform::ui
