#pragma once

// The records of the tests' own adapter library: what a job asks it to do
// and what it reports back.

#include "platform/base/wintypes.h"

#include <cstdint>

enum FakeAction : std::int32_t
{
    enumFakeAction_Run = 0,   // reports started and ended
    enumFakeAction_Block = 1, // reports started, then waits for a cancel
    enumFakeAction_Quiet = 2, // reports nothing and waits for a cancel
};

struct FakeJob
{
    std::int32_t action;
    std::int32_t value;
    WCHAR text[32];
};

// Codes of the fake adapter's events.
constexpr std::int32_t FAKE_STARTED = 1;
constexpr std::int32_t FAKE_ENDED = 2;
constexpr std::int32_t FAKE_CANCELLED = 3;

// The record of every event, valid during the call.
struct FakeReport
{
    std::int32_t value;
    std::int32_t onCreateThread; // 1 when run on the thread that made the session
    WCHAR jobText[32];
    WCHAR parameter[32];
};

// What FakeAdapter_Counts gives.
struct FakeCounts
{
    std::int32_t created;
    std::int32_t destroyed;
    std::int32_t destroyedOnCreateThread;
    std::int32_t runs;
};
