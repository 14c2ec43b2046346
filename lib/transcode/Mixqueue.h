#pragma once

// The exports of the transcoding adapter Mixqueue: the thread-adapter
// functions the thread manager drives (one session per CreateSession, one
// TranscodeJob per RunThread) and the two estimates the transfer items bind
// by name. Handles are pointer-sized; results are 32-bit, of which callers
// read the low byte.

#include "lib/transcode/TranscodeRecords.h"
#include "platform/base/export.h"

#include <cstdint>

// Called on the thread of RunThread: the session's user data, the code
// (TRANSCODE_PROGRESS ... TRANSCODE_FAILED), the adapter's two 32-bit values
// as one 64-bit value (always 0 here) and the address of the report, valid
// only during the call. The answer is ignored.
using MixqueueCallback = std::int64_t (*)(std::uintptr_t userData, std::int32_t code,
                                          std::int64_t value, std::int64_t report);

// The parameter is a data folder (zero-terminated wide text) or null; the
// speed file lies in its "Media" folder. Null for a null callback.
CORVANA_EXPORT [[nodiscard]] void* CreateSession(const WCHAR* dataFolder, MixqueueCallback callback,
                                                 std::uintptr_t userData);
// Converts one job, blocking until it has ended with exactly one of
// TRANSCODE_FINISHED, TRANSCODE_ABORTED or TRANSCODE_FAILED. TRUE only for a
// finished job; FALSE (and no callback) for a null session or job or a
// target format without a conversion.
CORVANA_EXPORT [[nodiscard]] std::int32_t RunThread(void* session, const TranscodeJob* job);
// Cancels the job that runs; TRUE for any session, FALSE for null.
CORVANA_EXPORT [[nodiscard]] std::int32_t CancelSession(void* session);
CORVANA_EXPORT void DestroySession(void* session);
// The audio (1), video (2) or picture (any other kind) speed: measured when
// a job has measured one, else the configured one. The parameter is unused.
CORVANA_EXPORT [[nodiscard]] ULONG GetSpeed(std::int32_t kind, const void* parameter);
// The bit rates the job's output will use; FALSE (nothing written) for a
// null job or a target format without bit rates.
CORVANA_EXPORT [[nodiscard]] BOOL
GetAdjustedBitrate(const TranscodeJob* job, std::int32_t* audioBitRate, std::int32_t* videoBitRate);
