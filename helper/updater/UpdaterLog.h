#pragma once

// The updater's log tag and its line shorthands.

#include "lib/helperbase/TaggedLog.h"

constexpr const char* kUpdaterTag = "CORVAHELPER";

HELPER_TAGGED_LOG(kUpdaterTag)
