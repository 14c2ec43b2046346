// The updater's list control filled with rows and scrolled from the first
// row to the last a page at a time, each page painted, against the
// platform's standard list view doing the same (both on the offscreen
// display, 1,000 and 10,000 rows, to show the growth). And the device list
// with 1,000 registered phones read whole and one phone's record updated,
// against reading the file and replacing it through the platform's atomic
// write (the least any reader and writer of it must do), on the real disk
// and on tmpfs. Subject and anchor alternate in every iteration.

#include "helper/updater/UpdaterLog.h"
#include "helper/updater/listctrl/ListCtrl.h"
#include "lib/helperbase/Crypt.h"
#include "lib/helperbase/RegListFile.h"
#include "platform/fs/atomic_file.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/metrics.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace ui = platform::ui;
using Clock = std::chrono::steady_clock;

namespace
{
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 7919 shares no factor with 100000, so rows below 100000 get distinct texts in a scattered order:
// row 1 is "Item 7919", row 13 is "Item 2947" (102947 less 100000). The characters are plain
// ASCII, so copying them one by one into UTF-16 is enough.
std::u16string RowText(int row)
{
    const std::string text = "Item " + std::to_string((row * 7919) % 100000);
    return std::u16string(text.begin(), text.end());
}

// Makes one parent window on the first call and hands out the same one afterwards. Both list runs
// call it before they start their clock, so its creation is not measured.
HWND Parent()
{
    ui::EnsureUiApplication();
    static HWND parent = ui::CreateWindowExW(0, ui::WindowObject::PlainClassName(), u"",
                                             ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 500, 400, nullptr,
                                             nullptr, nullptr, nullptr);
    return parent;
}

// Fill, then page down to the end painting every page; the time of both.
double RunList(int rows, double* fillSeconds)
{
    listctrl::CListCtrlData list;
    list.Create(Parent(), RECT{0, 0, 480, 360}, 1002);
    const auto start = Clock::now();
    list.AddColumn(u"Name", 200);
    list.AddColumn(u"Version", 70);
    list.AddColumn(u"Progress", 170);
    for (int row = 0; row < rows; ++row)
    {
        list.AddItem(RowText(row));
        list.SetItemText(row, 1, u"1.2.3");
    }
    *fillSeconds = Seconds(start);
    // The control itself tells when the last row is in view, so the number of pages follows from
    // its real row height. The loop ends only if each page down moves the top row.
    while (list.GetTopRow() + list.GetVisibleCount(false) < rows)
    {
        ui::SendMessageW(list.m_hWnd, WM_VSCROLL, ui::SB_PAGEDOWN, 0);
        // Painting at once puts each page's cost inside the measured time; otherwise several
        // scrolls could merge into a single paint.
        ui::UpdateWindow(list.m_hWnd);
    }
    const double total = Seconds(start);
    // The window goes after the total is taken, so tearing it down is not counted.
    list.DestroyWindow();
    return total;
}

// The same columns, texts and size as in RunList, but driven by messages. The clock starts after
// the window is made here too, which keeps the two times comparable.
double RunListView(int rows, double* fillSeconds)
{
    HWND view = ui::CreateWindowExW(0, ui::WC_LISTVIEWW, u"",
                                    ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, 0, 0, 480, 360,
                                    Parent(), nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    for (const auto& [title, width] :
         {std::pair<const char16_t*, int>{u"Name", 200}, {u"Version", 70}, {u"Progress", 170}})
    {
        ui::LVCOLUMNW column;
        column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
        column.cx = width;
        column.pszText = const_cast<LPWSTR>(title);
        // Index 99 lies beyond the columns there are, which a list view takes as a request to
        // append, so the titles keep their order.
        ui::SendMessageW(view, ui::LVM_INSERTCOLUMNW, 99, reinterpret_cast<LPARAM>(&column));
    }
    for (int row = 0; row < rows; ++row)
    {
        // The text needs a variable of its own: the item takes a pointer to writable characters,
        // which must stay valid until the message returns.
        std::u16string text = RowText(row);
        ui::LVITEMW item;
        item.mask = ui::LVIF_TEXT;
        item.iItem = row;
        item.pszText = text.data();
        ui::SendMessageW(view, ui::LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        ui::LVITEMW version;
        version.iSubItem = 1;
        version.pszText = const_cast<LPWSTR>(u"1.2.3");
        // The row travels in the message's first parameter, so the item carries just the column
        // and the text.
        ui::SendMessageW(view, ui::LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&version));
    }
    *fillSeconds = Seconds(start);
    // Counts 16 rows to a page instead of asking the control: 1,000 rows take 63 pages and 10,000
    // take 625.
    for (int shown = 0; shown < rows; shown += 16)
    {
        ui::SendMessageW(view, WM_VSCROLL, ui::SB_PAGEDOWN, 0);
        ui::UpdateWindow(view);
    }
    const double total = Seconds(start);
    ui::DestroyWindow(view);
    return total;
}

void BM_ListFillAndScroll(benchmark::State& state)
{
    corvana::testing::ScopedRoot root;
    const int rows = static_cast<int>(state.range(0));
    std::vector<double> fills;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            double fill = 0;
            const double total = RunList(rows, &fill);
            // Only the subject's fill times are kept; the list view's are measured by the same
            // code but dropped.
            fills.push_back(fill);
            return total;
        },
        [&]
        {
            double fill = 0;
            return RunListView(rows, &fill);
        });
    // The smallest element is dereferenced, so the subject must have run at least once by now.
    state.counters["fill_min_ms"] = *std::min_element(fills.begin(), fills.end()) * 1e3;
    state.counters["fill_median_ms"] = corvana::testing::Median(fills) * 1e3;
    // Seconds to microseconds, shared among the rows: a median of 0.02 s for 1,000 rows gives 20.
    // If filling grew faster than the number of rows, this figure would be higher in the 10,000
    // run.
    state.counters["fill_us_per_row"] = corvana::testing::Median(fills) * 1e6 / rows;
}
// With manual time the library reports the seconds handed to it, not its own clock, so creating
// and destroying windows stays out of the result.
BENCHMARK(BM_ListFillAndScroll)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_DeviceList(benchmark::State& state, std::size_t folderIndex)
{
    // The index given at registration picks the folder, and the report shows that folder's own
    // label.
    const corvana::testing::BenchFolder folder = corvana::testing::BenchFolders()[folderIndex];
    state.SetLabel(folder.label);
    corvana::testing::ScopedRoot root;
    const std::filesystem::path program = folder.path / "updater-device-list";
    std::filesystem::create_directories(program);
    // The folder exists and the variable points to it before the list object is made. Both are
    // undone at the end, so the next benchmark starts without them.
    setenv("CORVANA_PROGRAM_DIR", program.c_str(), 1);
    CRegListFile list(true, kUpdaterTag);
    std::string text;
    for (int i = 0; i < 1000; ++i)
    {
        RegRecord record;
        // Serials run from SN100000 to SN100999. They must differ, as the update below finds its
        // record by serial; the nickname is built from it and so comes second.
        record[RegRecord::serial_num] = "SN" + std::to_string(100000 + i);
        record[RegRecord::nick_name] = "Corvana X1-" + record[RegRecord::serial_num];
        record[RegRecord::model_name] = "Corvana X1";
        for (int field = 4; field < 18; ++field)
        {
            record.fields[static_cast<std::size_t>(field)] = "value " + std::to_string(field);
        }
        // Set after the filler loop, so that these two values stand even where their fields fall
        // within 4 to 17.
        record[RegRecord::Warranty_status] = "IN WARRANTY";
        record[RegRecord::Update_status] = "0";
        // Each record is encrypted by itself and ends its own line, so the file holds 1,000
        // separate encrypted lines.
        text += CCrypt::Encrypt(CRegListFile::RecordToLine(record)) + "\r\n";
    }
    (void)platform::fs::WriteFileAtomically(list.GetPath(), text);
    int round = 0;
    corvana::testing::RunAgainstAnchor(
        state,
        [&]
        {
            const auto start = Clock::now();
            std::vector<RegRecord> records;
            (void)list.ReadAllRecords(records);
            // Each call takes the next phone: the first uses record 0 and, with the counter then
            // at 1, writes "1"; the second uses record 1 and writes "0". The index relies on all
            // 1,000 records having been read.
            RegRecord record = records[static_cast<std::size_t>(round++ % 1000)];
            record[RegRecord::Update_status] = round % 2 ? "1" : "0";
            (void)list.UpdateRecord(record[RegRecord::serial_num], record);
            return Seconds(start);
        },
        [&]
        {
            const auto start = Clock::now();
            // The anchor reads the very file the subject uses but writes to another name, so the
            // device list is left as the subject last wrote it.
            const std::optional<std::string> content =
                platform::fs::ReadFileContent(list.GetPath());
            (void)platform::fs::WriteFileAtomically(program / "copy.txt", *content);
            return Seconds(start);
        });
    unsetenv("CORVANA_PROGRAM_DIR");
    // Removes the list and the anchor's copy together, as both lie in this folder.
    std::filesystem::remove_all(program);
}
BENCHMARK_CAPTURE(BM_DeviceList, disk, 0)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DeviceList, tmpfs, 1)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);
} // namespace
