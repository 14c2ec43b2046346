#pragma once

// The record descriptors of PlanwellLib 1.0, in place of its type library:
// registered with the COM layer once per process, when the server first
// hands out a class object or builds a record.

#include "platform/com/record_info.h"

#include <span>

// The descriptors of every record of the library (generated from records.table).
std::span<const platform::com::RecordDescriptor* const> PlanwellRecordDescriptors();

void RegisterPlanwellRecords();
// The record information of one of the library's records; null for a GUID
// that names none.
IRecordInfo* PlanwellRecordInfo(const GUID& recordGuid);
