#pragma once

// The web-access plug-in Skyporter: the thread-adapter exports the thread
// manager drives, one upload (an HTTP POST of a file's bytes over libcurl)
// per WebUploadRequest, with progress and cancel, and the speed of the last
// upload per site. It keeps nothing on disk. The progress event's 64-bit
// value is the address of the progress record, as its callers read it.
// An upload fails when nothing has moved either way for the stall time-out
// ("DUdazoVodiv.ini" [WebAccess] "StallTimeout" in the program folder, in
// seconds, 120 by default): a server that never answers holds no queue. A
// cancel reaches the upload that runs, or the next one to start when none
// does. No exception leaves an export.
//
// A destroyed session handle, or one never given out, is refused; a session
// destroyed while a job of it runs goes when that job ends.

#include "outside/Skyporter/SkyporterRecords.h"
#include "platform/base/export.h"

// The parameter (two int32, 1 and 4096) is not read. Null for a null callback.
CORVANA_EXPORT [[nodiscard]] void* CreateSession(const void* parameter, SkyporterCallback callback,
                                                 std::uintptr_t userData);
// Runs one upload; it reports started, progress and exactly one ended.
// TRUE only when the server answered 2xx; FALSE without a report for a null
// session or request.
CORVANA_EXPORT [[nodiscard]] std::int32_t RunThread(void* session, const WebUploadRequest* request);
CORVANA_EXPORT [[nodiscard]] std::int32_t CancelSession(void* session);
CORVANA_EXPORT void DestroySession(void* session);
CORVANA_EXPORT [[nodiscard]] ULONG GetSpeed(std::int32_t site, const void* parameter);
