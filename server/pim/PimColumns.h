#pragma once

// How the fields of a record map to the columns of its table: one entry per
// column, naming the column, the value form and the field's offset. The
// maps are generated from records.table (PlanwellColumns.h); the statements
// and row readers of every access object are built from them.

#include "lib/common/TableColumns.h"
#include "server/pim/PlanwellColumns.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

using PimForm = tablegen::ColumnForm;
using PimColumn = tablegen::TableColumn;
using PimColumns = tablegen::TableColumns;

// The entries of a column map that `names` names, in that order; a name the
// map lacks does not compile.
template <std::size_t N, std::size_t M>
constexpr std::array<PimColumn, M> SelectColumns(const std::array<PimColumn, N>& columns,
                                                 const char16_t* const (&names)[M])
{
    std::array<PimColumn, M> selected{};
    for (std::size_t i = 0; i < M; ++i)
    {
        std::size_t found = N;
        for (std::size_t j = 0; j < N; ++j)
        {
            if (std::u16string_view(columns[j].name) == names[i])
            {
                found = j;
            }
        }
        if (found == N)
        {
            throw std::logic_error("no such column");
        }
        selected[i] = columns[found];
    }
    return selected;
}
