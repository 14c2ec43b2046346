#pragma once

// The exports of the thread manager Loomwork, as its callers bind them by
// name from the module the main program loaded ("Loomwork.dll").
//
// An instance holds sessions; a session runs the jobs queued on it, one after
// the other, on a worker thread of its own inside an adapter library (a
// library that exports the thread-adapter functions CreateSession,
// RunThread, CancelSession and DestroySession), loaded by its absolute path.
// Every job record and parameter block is copied, so callers may free theirs
// as soon as a call returns. Unknown instances, sessions and items are
// ignored (or give 0); no call lets an exception reach its caller.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <cstdint>

// What a session's client receives for every event its adapter reports,
// called on the session's worker thread: the session id, the thread item id
// of the job that runs, the session's user data, then the adapter's code,
// its two 32-bit values (the low and the high word of the 64-bit value the
// adapter passes on this 64-bit build) and its 64-bit record value,
// unchanged. The result goes back to the adapter as its callback's answer.
using LoomworkEventCallback = std::int64_t (*)(std::int64_t sessionId, std::int64_t threadItemId,
                                               std::int64_t userData, std::int32_t code,
                                               std::int32_t value1, std::int32_t value2,
                                               std::int64_t value3);

// A new instance; 0 when it cannot be made.
CORVANA_EXPORT [[nodiscard]] std::int64_t NLoomwork_Create();
// Destroys every session of the instance (as NLoomwork_DestroySession), then
// the instance.
CORVANA_EXPORT void NLoomwork_Destroy(std::int64_t instance);

// Loads the adapter from its absolute path, copies the parameter block (null
// when its size is 0) and creates the adapter's session on a new worker
// thread, on which the adapter also sees every RunThread and its
// DestroySession. 0 when the path is relative or no adapter, the callback is
// null, or the adapter's CreateSession gives no session. The reserved
// argument is 0.
CORVANA_EXPORT [[nodiscard]] std::int64_t
NLoomwork_CreateSession(std::int64_t instance, const WCHAR* adapterPath, const void* parameter,
                        std::int32_t size, std::int32_t reserved, LoomworkEventCallback callback,
                        std::int64_t userData);
// Queues a copy of the job record; the thread item id (unique within the
// instance), 0 for an unknown session, a null record or a size of 0 or less.
CORVANA_EXPORT [[nodiscard]] std::int64_t NLoomwork_AddItem(std::int64_t instance,
                                                            std::int64_t session,
                                                            const void* record, std::int32_t size,
                                                            std::int32_t reserved);
// Takes a queued job off the queue, so that it never runs. A job that is
// already running runs on, but none of its later events reach the client.
CORVANA_EXPORT void NLoomwork_RemoveItem(std::int64_t instance, std::int64_t session,
                                         std::int64_t threadItemId);
// Cancels the job that runs (the adapter's CancelSession) and every job
// queued at this moment: each of those is cancelled as soon as its adapter
// reports its first event, so that the adapter ends it and says so through
// its own events. Jobs queued later run normally.
CORVANA_EXPORT void NLoomwork_CancelSession(std::int64_t instance, std::int64_t session);
// Cancels the running job, drops the queued ones, waits for the worker to
// leave the adapter (which then destroys its session on that thread) and
// forgets the session. Called from the session's own callback, it does not
// wait: the worker ends by itself.
CORVANA_EXPORT void NLoomwork_DestroySession(std::int64_t instance, std::int64_t session);
