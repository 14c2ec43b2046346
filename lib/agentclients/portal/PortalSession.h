#pragma once

// A portal session: the phone's address, the image folder, the default
// time-out, the generator factories, and what the downloads keep (the
// contact cache of the last download, the registry of download tasks, the
// queue of blocks). The download lock serialises a session's downloads,
// callbacks included; the task lock guards the task registry only, so a
// download can be cancelled from another thread or from its own callback.
// Lives in a block of the process-wide pool (BlockPool.h), held there for
// the length of each call on it.

#include "lib/agentclients/portal/GeneratorFactories.h"
#include "lib/agentclients/portal/ReplyRecords.h"
#include "platform/sync/critical_section.h"

#include <map>
#include <string>

struct PixpostSession
{
    bool initialised = false;
    std::u16string address;
    std::u16string imageFolder;
    std::int32_t defaultTimeout = -1;
    std::u16string version;
    std::map<std::int32_t, Pixpost::PixpostContact> contactCache;
    std::map<std::int32_t, bool> downloadRegistry;
    Pixpost::PixpostFactoryList factories;
    platform::sync::CCriticalSection downloadLock;
    platform::sync::CCriticalSection taskLock;
    std::map<std::int32_t, bool> blockQueue;
    std::int32_t nextBlock = 1;
};
