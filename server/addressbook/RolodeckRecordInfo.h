#pragma once

// The record descriptors of RolodeckLib 1.0, in place of its type library:
// registered with the COM layer once per process, when the server first
// hands out a class object or builds a record array.

#include "platform/com/record_info.h"

#include <span>

// Generated from records.table.
std::span<const platform::com::RecordDescriptor* const> RolodeckRecordDescriptors();
