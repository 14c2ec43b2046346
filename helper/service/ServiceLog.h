#pragma once

// The helper service's log tag and its line shorthands.

#include "lib/helperbase/TaggedLog.h"

constexpr const char* kServiceTag = "CORVAHELPER_SERVICE";

HELPER_TAGGED_LOG(kServiceTag)
