/*
 * Doubles apostrophes while copying a text into a caller's fixed buffer; the shorter form only
 * measures the source and hands over to the other.
 */
#include "lib/common/SqlQuoting.h"

#include "platform/base/text.h"

#include <algorithm>

WCHAR* EscapeSqlQuotes(WCHAR* destination, const WCHAR* source, int sourceLength,
                       int destinationSize)
{
    if (destination == nullptr || source == nullptr || sourceLength <= 0 || destinationSize <= 0)
    {
        return nullptr;
    }
    std::fill(destination, destination + destinationSize, u'\0');
    // One unit is kept back for the final zero: with a destination size of 4, a'b fills the room
    // of 3 with a'' and loses the b.
    const int room = destinationSize - 1;
    int used = 0;
    for (int i = 0; i < sourceLength && source[i] != 0; ++i)
    {
        const int needed = source[i] == u'\'' ? 2 : 1;
        if (used + needed > room)
        {
            break;
        }
        for (int n = 0; n < needed; ++n)
        {
            destination[used++] = source[i];
        }
    }
    return destination;
}

WCHAR* EscapeSqlQuotes(WCHAR* destination, int destinationSize, const WCHAR* source)
{
    return EscapeSqlQuotes(destination, source,
                           static_cast<int>(platform::base::WideLength(source)), destinationSize);
}
