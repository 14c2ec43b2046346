#pragma once

// Renewgate, the makers' update-service library: asks the suite's update
// server whether a newer version of the suite's programs exists.
//
// Where it looks: "Renewgate.ini" beside the program, section "Server":
// "URL" (the service's base address), "Timeout" (milliseconds for one
// question, default 30000) and "Version" (the installed version of the
// suite, default "1.0.0"). The question is GET <URL>/suite/latest?version=
// <installed>; the answer is a JSON object naming the newest version
// ("name", "version", "text", "kind", "size_mb"). An answer newer than the
// installed version is one entry: value the download's size in megabytes,
// kind 0 the whole suite, 1 a patch of it, 2 an optional component, value 2
// the answer's "priority". An answer not newer is no entry; one whose
// name, text or version does not fit its field whole is not the service's.
//
// Without a URL (the shipped file, before the packager or the administrator
// sets it) CheckNetworkConnection answers that no server is set, and every
// query answers no answer.
//
// Handles: a manager handle stays valid until NDestoryUpdateMgt; a stale
// or foreign one is refused. NCancelUpdate may come from another thread
// while that thread waits in NGetUpdateInfo, which then returns at once;
// a manager once cancelled answers every later query as cancelled.

#include "platform/base/export.h"

#include <cstdint>

struct RenewgateEntry
{
    char16_t name[128];
    double value;
    char16_t text[64];
    char16_t version[64];
    std::int32_t kind;
    std::int32_t value2;
};
static_assert(sizeof(RenewgateEntry) == 528);

struct RenewgateUpdateInfo
{
    std::uint32_t count;
    RenewgateEntry** entries;
};

// Results: 0 success; 1 bad argument or handle; 2 no answer (network, time-out,
// server error); 3 an answer that is not the service's; 4 cancelled.
enum RenewgateResult
{
    enumRenewgate_Ok = 0,
    enumRenewgate_BadArgument = 1,
    enumRenewgate_NoAnswer = 2,
    enumRenewgate_BadAnswer = 3,
    enumRenewgate_Cancelled = 4,
};

CORVANA_EXPORT [[nodiscard]] int NCreateUpdateMgtEx(void** manager, int reserved, void* context,
                                                    int flags);
CORVANA_EXPORT void NDestoryUpdateMgt(void* manager);

// What CheckNetworkConnection answers.
enum RenewgateConnection
{
    enumRenewgateConnection_Reachable = 0,
    enumRenewgateConnection_Unreachable = 1,
    enumRenewgateConnection_NoServerSet = 2,
};
CORVANA_EXPORT [[nodiscard]] int CheckNetworkConnection();
CORVANA_EXPORT [[nodiscard]] int NGetUpdateInfo(void* manager, RenewgateUpdateInfo** info,
                                                int flags);
CORVANA_EXPORT void NReleaseUpdateIfo(RenewgateUpdateInfo* info);
CORVANA_EXPORT void NCancelUpdate(void* manager);
