// An update service whose entries fill every text field to its last
// character, with no terminator, and end their list with a null entry.

#include "outside/Renewgate/Renewgate.h"

#include <algorithm>
#include <iterator>

CORVANA_EXPORT int NCreateUpdateMgtEx(void** manager, int, void*, int)
{
    static int object;
    *manager = &object;
    return 0;
}
CORVANA_EXPORT void NDestoryUpdateMgt(void*) {}
CORVANA_EXPORT int CheckNetworkConnection()
{
    return 0;
}
CORVANA_EXPORT int NGetUpdateInfo(void*, RenewgateUpdateInfo** info, int)
{
    auto* entry = new RenewgateEntry;
    std::fill(std::begin(entry->name), std::end(entry->name), u'N');
    std::fill(std::begin(entry->text), std::end(entry->text), u'T');
    std::fill(std::begin(entry->version), std::end(entry->version), u'9');
    entry->value = 1.5;
    entry->kind = 7;
    entry->value2 = 3;
    *info = new RenewgateUpdateInfo{2, new RenewgateEntry* [2] { entry, nullptr }};
    return 0;
}
CORVANA_EXPORT void NReleaseUpdateIfo(RenewgateUpdateInfo* info)
{
    delete info->entries[0];
    delete[] info->entries;
    delete info;
}
CORVANA_EXPORT void NCancelUpdate(void*) {}
