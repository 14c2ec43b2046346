#pragma once

// The PC-transfer plug-in Shuttlebay: the thread-adapter exports the thread
// manager drives, one file copy per PCTransferJob, and the speed of the last
// copy. A copy is written into a file beside its target that takes the
// target's name only when it is complete, so a failed or cancelled copy
// leaves the old target (or none) in place; so does a source that ends
// short of its size while it is read. Missing target folders are made; a
// target folder that is no absolute path fails the job. A cancel reaches the
// job that runs, or the next one to start when none does. No exception
// leaves an export.
//
// A destroyed session handle, or one never given out, is refused; a session
// destroyed while a job of it runs goes when that job ends.

#include "outside/Shuttlebay/ShuttlebayRecords.h"
#include "platform/base/export.h"

// The parameter (a data folder) is not read. Null for a null callback.
CORVANA_EXPORT [[nodiscard]] void* CreateSession(const void* parameter, ShuttlebayCallback callback,
                                                 std::uintptr_t userData);
// Runs one job to its end, reporting exactly one of done, cancelled or
// failed; TRUE only for done. FALSE without a report for a null session or job.
CORVANA_EXPORT [[nodiscard]] std::int32_t RunThread(void* session, const PCTransferJob* job);
CORVANA_EXPORT [[nodiscard]] std::int32_t CancelSession(void* session);
CORVANA_EXPORT void DestroySession(void* session);
// See PFN_PCTransferGetSpeed; the parameter is not read.
CORVANA_EXPORT [[nodiscard]] ULONG GetSpeed(std::int32_t mode, const void* parameter);
