#pragma once

// How the fields of a record map to the columns of its table: one entry per
// column, naming the column, the value form and the field's offset. The
// statements and row readers of every access object are built from these
// tables, so a record's mapping is written down once.

#include "server/pim/PlanwellRecords.h"

#include <array>
#include <cstddef>
#include <span>

enum class PimForm
{
    Text,
    Number,
    Flag,
    Date,
};

struct PimColumn
{
    const char16_t* name;
    PimForm form;
    std::size_t offset;
};

using PimColumns = std::span<const PimColumn>;

#define PIM_COLUMN(Record, Member, Column, Form)                                                   \
    PimColumn                                                                                      \
    {                                                                                              \
        u"" Column, PimForm::Form, offsetof(Record, Member)                                        \
    }

// The columns of `parts` one after another.
template <std::size_t... N>
constexpr auto JoinColumns(const std::array<PimColumn, N>&... parts)
{
    std::array<PimColumn, (N + ...)> joined{};
    std::size_t i = 0;
    ((
         [&]
         {
             for (const PimColumn& column : parts)
             {
                 joined[i++] = column;
             }
         }()),
     ...);
    return joined;
}

// The columns of a record nested at `offset` in another.
template <std::size_t N>
constexpr std::array<PimColumn, N> NestColumns(const std::array<PimColumn, N>& columns,
                                               std::size_t offset)
{
    std::array<PimColumn, N> nested = columns;
    for (PimColumn& column : nested)
    {
        column.offset += offset;
    }
    return nested;
}

// The recurrence rule, with the same column names in the event and task tables.
inline constexpr std::array kRecurrenceColumns{
    PIM_COLUMN(tagRecurrence, ePattern, "PatternOption", Number),
    PIM_COLUMN(tagRecurrence, Daily.lOption, "DailyOption", Number),
    PIM_COLUMN(tagRecurrence, Daily.lEveryXDays, "DailyEveryXDays", Number),
    PIM_COLUMN(tagRecurrence, Daily.lXUnitOfNewTask, "DailyXUnitOfNewTask", Number),
    PIM_COLUMN(tagRecurrence, Weekly.lOption, "WeeklyOption", Number),
    PIM_COLUMN(tagRecurrence, Weekly.lEveryXWeeks, "WeeklyEveryXWeeks", Number),
    PIM_COLUMN(tagRecurrence, Weekly.lDays, "WeeklyDays", Number),
    PIM_COLUMN(tagRecurrence, Weekly.lXUnitOfNewTask, "WeeklyXUnitOfNewTask", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lOption, "MonthlyOption", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lDayM, "MonthlyDayM", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lEveryXMonths, "MonthlyEveryXMonths", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lTheNth, "MonthlyTheNth", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lDayN, "MonthlyDayN", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lEveryYMonths, "MonthlyEveryYMonths", Number),
    PIM_COLUMN(tagRecurrence, Monthly.lXUnitOfNewTask, "MonthlyXUnitOfNewTask", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lOption, "YearlyOption", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lEveryXYears, "YearlyEveryXYears", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lEveryMonthM, "YearlyEveryMonthM", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lDayM, "YearlyDayM", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lTheNth, "YearlyTheNth", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lDayN, "YearlyDayN", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lOfMonthN, "YearlyOfMonthN", Number),
    PIM_COLUMN(tagRecurrence, Yearly.lXUnitOfNewTask, "YearlyXUnitOfNewTask", Number),
    PIM_COLUMN(tagRecurrence, dtStart, "Start", Date),
    PIM_COLUMN(tagRecurrence, eEnd, "EndOption", Number),
    PIM_COLUMN(tagRecurrence, lEndAfter, "EndAfter", Number),
    PIM_COLUMN(tagRecurrence, lEndBy, "EndBy", Date),
};
