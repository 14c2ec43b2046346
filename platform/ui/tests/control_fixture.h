#pragma once

// A parent window that records what its standard controls tell it.

#include "platform/ui/controls/standard.h"

#include <gtest/gtest.h>
#include <vector>

namespace platform::ui::testing_support
{
struct Command
{
    WORD id;
    WORD code;

    bool operator==(const Command&) const = default;
};

struct Scroll
{
    UINT message; // WM_HSCROLL or WM_VSCROLL
    WORD code;
    HWND control;

    bool operator==(const Scroll&) const = default;
};

struct ParentLog
{
    std::vector<Command> commands;
    std::vector<UINT> notifications; // WM_NOTIFY codes
    std::vector<Scroll> scrolls;
    // The answer to a WM_NOTIFY (TCN_SELCHANGING: nonzero refuses).
    LRESULT notifyAnswer = 0;
    // Owner-drawn rows: the height given to WM_MEASUREITEM, the rows drawn.
    UINT measuredHeight = 0;
    std::vector<UINT> drawnItems;
};

ParentLog& Log();

// One message to a control and what it must answer, run in order on one control.
struct Step
{
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT expected;
};

void RunSteps(HWND control, const std::vector<Step>& steps);

class Controls : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    HWND Make(LPCWSTR className, LPCWSTR text, LONG style, int id, int y = 0, int width = 100,
              int height = 24);

    HWND m_parent = nullptr;
};
} // namespace platform::ui::testing_support
