#pragma once

// The time left that the sync window shows. The transfer's estimate comes
// from the speeds the transfer library assumes and is reported now and
// then; the count line beside it moves with every file. Once files are
// done the window goes by the pace they were done at, so the time left
// keeps step with the count ("34 s left" does not stand at 31 of 33);
// before that it counts the estimate down from its report.

#include <cstdint>

struct TimeLeftFacts
{
    double estimate = 0;      // seconds, as last reported
    double sinceEstimate = 0; // seconds since that report
    double sinceStart = 0;    // seconds since the files' transfer began
    std::int32_t done = 0;
    std::int32_t total = 0;
};

// Seconds, never below 0; 0 once every file is done.
double TimeLeft(const TimeLeftFacts& facts);
