// Filling, scrolling and thinning out the owner-drawn list and grid, and
// filling and scrolling the tree: the large run against the small one (ten
// times fewer rows), so a ratio near ten says the work grows linearly.
// Everything lives in memory (no disk is touched); each run makes its
// control anew, with warm caches and a warm allocator after the first
// iteration. Each phase is reported by the ratio of its quickest times and
// of its median times.

#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/CTreeCtrlEx.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/window_object.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace platform::ui;

struct Sink : ICtrlEventSink
{
    void OnCtrlEvent(DWORD, DWORD, void*) override {}
};

// The times of each phase by row count: which phase grows how.
using PhaseTimes = std::map<std::string, std::map<int, std::vector<double>>>;
PhaseTimes& Times()
{
    static PhaseTimes times;
    return times;
}

// Seconds since the mark, kept as the phase's time for the row count; the
// mark moves on.
void EndPhase(const char* phase, int rows, std::chrono::steady_clock::time_point& mark)
{
    const auto now = std::chrono::steady_clock::now();
    Times()[phase][rows].push_back(std::chrono::duration<double>(now - mark).count());
    mark = now;
}

// A top-level window holding the control under test, shown.
struct Host
{
    Host()
    {
        window.CreateEx(0, nullptr, u"bench", static_cast<DWORD>(WS_POPUP), 0, 0, 520, 420, nullptr,
                        0);
        ShowWindow(window.m_hWnd, SW_SHOWNA);
    }
    ~Host() { window.DestroyWindow(); }

    WindowObject window;
    Sink sink;
};

// Paints the whole view after each step until the step says it is done.
template <class Step>
void PaintWhile(HWND hwnd, Step step)
{
    while (step())
    {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
}

// One run of the list or grid: fill rows (with a text cell in each column
// when cells are asked for), paint every page while scrolling to the end,
// delete every second row from the back. Seconds.
double RunList(int rows, int columns, bool cells)
{
    Host host;
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    DWORD height = 20;
    const ControlCreateInfo info{0, 0, 500, 400, 1};
    IControl* grid = CreateOwnerDrawnControl(kOwnerDrawnGrid, host.window.m_hWnd, &info, &height);
    grid->SetEventSink(&host.sink);
    for (int c = 0; c < columns; ++c)
    {
        GridCellData column{0, c, 90, 0};
        grid->SetData(kGridInsertColumn, &column);
    }
    CellCtrlDesc text{};
    text.dwKind = 1;
    text.rect = RECT{2, 0, 88, 20};
    text.text.pszText = u"cell";
    text.text.font.lfHeight = -11;
    for (int r = 0; r < rows; ++r)
    {
        GridCellData row{r, 0, 0, 0};
        grid->SetData(kGridInsertRow, &row);
        for (int c = 0; cells && c < columns; ++c)
        {
            GridCellData add{r, c, reinterpret_cast<ULONG_PTR>(&text), 1};
            grid->SetData(kGridAddControl, &add);
        }
    }
    EndPhase("fill", rows, mark);
    HWND hwnd = grid->GetHwnd();
    const int page = std::max(1, static_cast<int>(SendMessageW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0)));
    int top = 0;
    PaintWhile(hwnd,
               [&]
               {
                   SendMessageW(hwnd, LVM_ENSUREVISIBLE,
                                static_cast<WPARAM>(std::min(rows - 1, top + page)), FALSE);
                   top += page;
                   return top < rows;
               });
    EndPhase("scroll", rows, mark);
    for (int r = rows - 1; r >= 0; r -= 2)
    {
        GridCellData row{r, 0, 0, 0};
        grid->SetData(kGridDeleteRow, &row);
    }
    EndPhase("thin", rows, mark);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    grid->Release();
    return seconds;
}

// One run of the tree: fill nodes in groups of a top-level node and nine
// children, each child expanding its parent as it comes (every node is
// shown), then scroll to the end one line at a time, painting each step.
// Seconds.
double RunTree(int nodes)
{
    Host host;
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    const ControlCreateInfo info{0, 0, 500, 400, 1};
    IControl* tree = CreateOwnerDrawnControl(kOwnerDrawnTree, host.window.m_hWnd, &info, nullptr);
    tree->SetEventSink(&host.sink);
    BOOL on = TRUE;
    tree->SetData(kTreeExpandOnInsert, &on);
    static const WCHAR* const kTexts[] = {u"Music", u"A longer folder name", u"Photos 2009",
                                          u"Podcasts"};
    ULONG_PTR parent = reinterpret_cast<ULONG_PTR>(TVI_ROOT);
    for (int n = 0; n < nodes; ++n)
    {
        const bool top = n % 10 == 0;
        TreeItemData insert{top ? reinterpret_cast<ULONG_PTR>(TVI_ROOT) : parent,
                            reinterpret_cast<ULONG_PTR>(TVI_LAST), 0, 0, 0};
        tree->SetData(kTreeInsert, &insert);
        TreeItemData text{insert.value2, reinterpret_cast<ULONG_PTR>(kTexts[n % 4]), 0, 0, 0};
        tree->SetData(kTreeSetText, &text);
        if (top)
        {
            parent = insert.value2;
        }
    }
    EndPhase("fill", nodes, mark);
    HWND hwnd = tree->GetHwnd();
    int steps = 0;
    PaintWhile(hwnd,
               [&]
               {
                   SendMessageW(hwnd, WM_VSCROLL, SB_LINEDOWN, 0);
                   return ++steps < nodes;
               });
    EndPhase("scroll", nodes, mark);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tree->Release();
    return seconds;
}

void Prepare()
{
    static corvana::testing::ScopedRoot* root = []
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new corvana::testing::ScopedRoot;
    }();
    (void)root;
    EnsureUiApplication();
}

// Each phase's growth from the small run to the large one.
void ReportPhases(benchmark::State& state, int small, int large)
{
    for (auto& [phase, byRows] : Times())
    {
        const std::vector<double>& a = byRows[small];
        const std::vector<double>& b = byRows[large];
        if (a.empty() || b.empty())
        {
            continue;
        }
        state.counters[phase + "_ratio_min"] =
            *std::min_element(b.begin(), b.end()) / *std::min_element(a.begin(), a.end());
        state.counters[phase + "_ratio_median"] =
            corvana::testing::Median(b) / corvana::testing::Median(a);
        state.counters[phase + "_min_ms"] = *std::min_element(b.begin(), b.end()) * 1e3;
        state.counters[phase + "_median_ms"] = corvana::testing::Median(b) * 1e3;
    }
    Times().clear();
}

// The list: one column, rows only.
void OwnerDrawnList(benchmark::State& state)
{
    Prepare();
    corvana::testing::RunAgainstAnchor(
        state, [] { return RunList(10000, 1, false); }, [] { return RunList(1000, 1, false); });
    ReportPhases(state, 1000, 10000);
}

// The grid: five columns with a windowless text in every cell.
void GridFiveColumns(benchmark::State& state)
{
    Prepare();
    corvana::testing::RunAgainstAnchor(
        state, [] { return RunList(5000, 5, true); }, [] { return RunList(500, 5, true); });
    ReportPhases(state, 500, 5000);
}

// The tree: 5,000 nodes against 500, every one shown.
void OwnerDrawnTree(benchmark::State& state)
{
    Prepare();
    corvana::testing::RunAgainstAnchor(
        state, [] { return RunTree(5000); }, [] { return RunTree(500); });
    ReportPhases(state, 500, 5000);
}
} // namespace

BENCHMARK(OwnerDrawnList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(GridFiveColumns)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnerDrawnTree)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
