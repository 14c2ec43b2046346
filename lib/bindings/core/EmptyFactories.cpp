/*
 * Throws the errors of factories that make nothing, with one message for id 0 and another for
 * other ids.
 */
#include "lib/bindings/core/EmptyFactories.h"

namespace Cirrobind
{
void ThrowNoClass(int eClassId)
{
    throw LtXmlLib9::CLtException(eClassId == 0 ? u"Invalid Class (NONE)" : u"Unknown Class id");
}

void ThrowNoCollection(int eClassId)
{
    throw LtXmlLib9::CLtException(eClassId == 0 ? u"Invalid Class (NONE)"
                                                : u"Unknown Collection Class id");
}
} // namespace Cirrobind
