/*
 * Releases free heap pages through glibc's malloc_trim, keeping no top padding.
 */
#include "platform/base/memory.h"

#include <malloc.h>

namespace platform::base
{
void ReturnFreeMemory()
{
    malloc_trim(0);
}
} // namespace platform::base
