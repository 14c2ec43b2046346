/*
 * Picks the singular text id for a count of exactly one through a fixed table.
 */
#include "app/shell/main/CountTexts.h"

#include <algorithm>
#include <iterator>

namespace
{
// Plural text, singular text: songs, photos, videos, podcasts, contacts.
constexpr UINT kCountTexts[][2] = {{421, 3917}, {420, 3918}, {417, 3919}, {416, 3920}, {307, 3921}};
} // namespace

UINT CountTextId(UINT pluralId, long long count)
{
    const auto* found =
        std::find_if(std::begin(kCountTexts), std::end(kCountTexts),
                     [pluralId](const UINT(&row)[2]) { return row[0] == pluralId; });
    // Zero keeps the plural: 421 with count 1 gives 3917, with 0 gives 421.
    return count == 1 && found != std::end(kCountTexts) ? (*found)[1] : pluralId;
}
