// A library that is no adapter: it lacks the thread-adapter exports.

#include "platform/base/export.h"

CORVANA_EXPORT int NotAnAdapter()
{
    return 0;
}
