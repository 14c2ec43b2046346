#pragma once

// A transcoder engine of the tests' own, registered in place of the real
// engine's transcoder factory: its job follows a script, one step per look
// at the job's state, so tests can make an engine that hangs, ignores an
// abort or reports exact progress.

#include "platform/base/wintypes.h"

#include <cstdint>

struct FakeEngineStep
{
    LONG state;      // what the job reports (0 not yet, 1 running, 3, 4, 5)
    double progress; // what the status reports
};

struct FakeEngineScript
{
    FakeEngineStep steps[16]; // the last one repeats
    int stepCount;
    bool honourAbort; // an abort makes the job report 4 from then on
    bool refuseStart;
    bool answerNothing; // every status query fails
    bool holdSource;    // adding the source waits for FakeEngine_ReleaseSource
    LONG errorReport;
};

struct FakeEngineCalls
{
    int starts;
    int aborts;
    int abortsBeforeStart;
};

using PFN_FakeEngine_SetScript = void (*)(const FakeEngineScript* script);
using PFN_FakeEngine_GetCalls = void (*)(FakeEngineCalls* calls);
// Whether a source is being held within the milliseconds.
using PFN_FakeEngine_WaitForHeldSource = bool (*)(int milliseconds);
using PFN_FakeEngine_ReleaseSource = void (*)();
