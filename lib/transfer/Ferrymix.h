#pragma once

// The exports of the transfer library Ferrymix, as its clients bind them by
// name. A session handle is a 64-bit number the library gives out once: a
// handle of a destroyed session, one never given out, or one whose low 32
// bits are 0 finds no session and gets each export's failure. Byte results
// are 1 for success, 0 for failure; ids are 0 for failure. No exception
// leaves an export.

#include "lib/transfer/TransferRecords.h"
#include "outside/Skyporter/SkyporterRecords.h"
#include "platform/base/export.h"

#include <cstdint>

CORVANA_EXPORT [[nodiscard]] std::int64_t NFerrymix_Create(const TransferSessionInfo* info,
                                                           TransferProgressCallback callback,
                                                           std::int64_t userData);
CORVANA_EXPORT [[nodiscard]] BYTE NFerrymix_ResetProperty(std::int64_t session,
                                                          const TransferSessionInfo* info);
CORVANA_EXPORT [[nodiscard]] std::int64_t NFerrymix_AddTransferItem(std::int64_t session,
                                                                    const TransferItemDesc* desc,
                                                                    std::int32_t checkDuplicate,
                                                                    std::int32_t* duplicate);
CORVANA_EXPORT [[nodiscard]] BYTE NFerrymix_RemoveTransferItem(std::int64_t session,
                                                               std::int64_t itemId);
CORVANA_EXPORT [[nodiscard]] BYTE NFerrymix_Start(std::int64_t session);
CORVANA_EXPORT [[nodiscard]] BYTE NFerrymix_Cancel(std::int64_t session);
CORVANA_EXPORT void NFerrymix_Destory(std::int64_t session);
CORVANA_EXPORT [[nodiscard]] BYTE NFerrymix_CheckTransferFileName(std::int64_t session,
                                                                  const TransferItemDesc* desc,
                                                                  WCHAR* name, std::int32_t size);
CORVANA_EXPORT [[nodiscard]] std::int64_t NFerrymix_GetItemID(std::int64_t session);
CORVANA_EXPORT [[nodiscard]] std::int64_t
NFerrymix_AddTransferItemByItemID(std::int64_t session, std::int64_t itemId,
                                  const TransferItemDesc* desc, std::int32_t checkDuplicate,
                                  std::int32_t* duplicate);
CORVANA_EXPORT [[nodiscard]] std::int32_t
NFerrymix_SetSourceInfos(std::int64_t session, std::int64_t value1, std::int64_t value2);
CORVANA_EXPORT [[nodiscard]] std::int64_t NFerrymix_GetGroupID(std::int64_t session,
                                                               std::int32_t expected);
CORVANA_EXPORT [[nodiscard]] std::int64_t
NFerrymix_AddItemByGroupID(std::int64_t session, std::int64_t itemId, std::int64_t groupId,
                           const TransferItemDesc* desc, std::int32_t checkDuplicate,
                           std::int32_t* duplicate);
CORVANA_EXPORT [[nodiscard]] BYTE NFerrymix_RemoveGroup(std::int64_t session, std::int64_t groupId);
CORVANA_EXPORT [[nodiscard]] std::int64_t
NFerrymix_AddWebItemByGroupID(std::int64_t session, std::int64_t itemId, std::int64_t groupId,
                              std::int32_t kind, const WebUploadRequest* request);
