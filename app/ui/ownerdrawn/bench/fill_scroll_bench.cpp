// Filling, scrolling and thinning out the owner-drawn list and grid: the
// large run against the small one (ten times fewer rows), so a ratio near
// ten says the work grows linearly. Everything lives in memory (no disk is
// touched); each run makes its control anew, with warm caches and a warm
// allocator after the first iteration.

#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "platform/ui/application.h"
#include "platform/ui/window_object.h"
#include "testing/bench/alternating.h"
#include "testing/scoped_root.h"

#include <chrono>
#include <cstdlib>
#include <map>

namespace
{
using namespace platform::ui;

struct Sink : ICtrlEventSink
{
    void OnCtrlEvent(DWORD, DWORD, void*) override {}
};

// The quickest time of each phase, by row count: which phase grows how.
struct Phases
{
    double fill = 1e9;
    double scroll = 1e9;
    double thin = 1e9;
};
std::map<int, Phases>& Fastest()
{
    static std::map<int, Phases> phases;
    return phases;
}

double Since(std::chrono::steady_clock::time_point& mark)
{
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return seconds;
}

// One run: fill rows (with a text cell in each column when cells are
// asked for), paint every page while scrolling to the end, delete every
// second row from the back. Seconds.
double Run(int rows, int columns, bool cells)
{
    WindowObject host;
    host.CreateEx(0, nullptr, u"bench", static_cast<DWORD>(WS_POPUP), 0, 0, 520, 420, nullptr, 0);
    ShowWindow(host.m_hWnd, SW_SHOWNA);
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    Phases& fastest = Fastest()[rows];
    DWORD height = 20;
    const ControlCreateInfo info{0, 0, 500, 400, 1};
    IControl* grid = CreateOwnerDrawnControl(kOwnerDrawnGrid, host.m_hWnd, &info, &height);
    Sink sink;
    grid->SetEventSink(&sink);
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
    fastest.fill = std::min(fastest.fill, Since(mark));
    HWND hwnd = grid->GetHwnd();
    const int page = static_cast<int>(SendMessageW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0));
    for (int top = 0; top < rows; top += std::max(1, page))
    {
        SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(std::min(rows - 1, top + page)),
                     FALSE);
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
    fastest.scroll = std::min(fastest.scroll, Since(mark));
    for (int r = rows - 1; r >= 0; r -= 2)
    {
        GridCellData row{r, 0, 0, 0};
        grid->SetData(kGridDeleteRow, &row);
    }
    fastest.thin = std::min(fastest.thin, Since(mark));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    grid->Release();
    host.DestroyWindow();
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

void ReportPhases(benchmark::State& state, int small, int large)
{
    const Phases& a = Fastest()[small];
    const Phases& b = Fastest()[large];
    state.counters["fill_ratio_min"] = b.fill / a.fill;
    state.counters["scroll_ratio_min"] = b.scroll / a.scroll;
    state.counters["thin_ratio_min"] = b.thin / a.thin;
    Fastest().clear();
}

// The list: one column, rows only.
void OwnerDrawnList(benchmark::State& state)
{
    Prepare();
    corvana::testing::RunAgainstAnchor(
        state, [] { return Run(10000, 1, false); }, [] { return Run(1000, 1, false); });
    ReportPhases(state, 1000, 10000);
}

// The grid: five columns with a windowless text in every cell.
void GridFiveColumns(benchmark::State& state)
{
    Prepare();
    corvana::testing::RunAgainstAnchor(
        state, [] { return Run(2000, 5, true); }, [] { return Run(200, 5, true); });
    ReportPhases(state, 200, 2000);
}
} // namespace

BENCHMARK(OwnerDrawnList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(GridFiveColumns)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
