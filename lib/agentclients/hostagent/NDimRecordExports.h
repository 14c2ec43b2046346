#pragma once

// The record functions Hostchat exports (its ordinals 11-21; ELF exports by
// name). Every int result is nonzero on success and 0 on failure; a null or
// empty path means the root where a function says so.

#include "lib/agentclients/hostagent/NDimRecord.h"
#include "platform/base/export.h"

CORVANA_EXPORT [[nodiscard]] int NDimRecordCount(INDimRecord* record, std::uint32_t* count,
                                                 std::uint32_t n, const NDimSubscript* path);
CORVANA_EXPORT [[nodiscard]] INDimRecord* NDimRecordCreate();
// kind 0: an empty compound record; kind 1: a JSON record of the bytes.
CORVANA_EXPORT [[nodiscard]] INDimRecord* NDimRecordCreateEx(std::uint32_t kind, const char* data,
                                                             std::uint32_t length);
CORVANA_EXPORT void NDimRecordDestroy(INDimRecord* record);
// flags bit 0: with values; bit 1: unlimited depth.
CORVANA_EXPORT void NDimRecordDump(INDimRecord* record, std::uint32_t n, const NDimSubscript* start,
                                   NDimRecordDumpCallback callback, void* userData,
                                   std::uint32_t flags, std::int32_t depth);
CORVANA_EXPORT [[nodiscard]] int NDimRecordKeyOfIndex(INDimRecord* record, BSTR* name,
                                                      std::uint32_t index, std::uint32_t n,
                                                      const NDimSubscript* path);
CORVANA_EXPORT void NDimRecordMerge(INDimRecord* destination, INDimRecord* source, std::uint32_t nd,
                                    const NDimSubscript* destinationPath, std::uint32_t ns,
                                    const NDimSubscript* sourcePath);
CORVANA_EXPORT [[nodiscard]] int NDimRecordModify(INDimRecord* record, const VARIANT* value,
                                                  std::uint32_t n, const NDimSubscript* path);
CORVANA_EXPORT [[nodiscard]] int NDimRecordQuery(INDimRecord* record, VARIANT* out, std::uint32_t n,
                                                 const NDimSubscript* path);
CORVANA_EXPORT [[nodiscard]] int NDimRecordSubscriptType(INDimRecord* record, std::uint32_t* type,
                                                         std::uint32_t n,
                                                         const NDimSubscript* path);
CORVANA_EXPORT [[nodiscard]] INDimRecord* NDimRecordTranspose(INDimRecord* record,
                                                              std::int32_t depth);
