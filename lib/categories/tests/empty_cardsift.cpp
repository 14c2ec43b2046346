// A PC file plug-in that loads but offers none of the plug-in's calls: put
// in a test's program folder, it hides the real one, as a plug-in of the
// wrong kind or version would.

#include "platform/base/export.h"

CORVANA_EXPORT int EmptyCardsift_Version()
{
    return 0;
}
