#pragma once

// The tray agent's log tag and its line shorthands.

#include "lib/helperbase/TaggedLog.h"

constexpr const char* kAgentTag = "CORVAHELPER_AGENT";

HELPER_TAGGED_LOG(kAgentTag)
