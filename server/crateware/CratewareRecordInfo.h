#pragma once

// The record descriptors of CratewareLib 1.0, in place of its type library:
// registered with the COM layer once per process, when the server first
// hands out a class object or builds a record array.

#include "platform/com/record_info.h"

#include <span>

// Generated from crateware.table.
std::span<const platform::com::RecordDescriptor* const> CratewareRecordDescriptors();

void RegisterCratewareRecords();
// The record information of one of the library's records (a new
// reference); null for a GUID that names none.
IRecordInfo* CratewareRecordInfo(const GUID& recordGuid);
