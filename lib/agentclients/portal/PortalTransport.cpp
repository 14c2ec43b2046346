/*
 * Carries one portal request from a generator's headers and body to its parsed record, and builds
 * the two contact downloads on that exchange. Both downloads ask a Contacts generator for numbered
 * blocks, check the phone's totals on the first reply and the index on each one, and copy the
 * contacts into the session's cache and a list of entries. The callback download also keeps a
 * queue of finished blocks in the session, which decides the block asked for next, and looks into
 * the task registry between steps to notice a cancel. It takes downloadLock before taskLock; the
 * registry functions take taskLock alone.
 */
#include "lib/agentclients/portal/PortalTransport.h"

#include "lib/agentclients/portal/ExportCopies.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/time.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <set>

namespace Pixpost
{
namespace
{
using platform::base::Format;
using platform::base::OutputDebugStringA;

constexpr INTERNET_PORT kPortalPort = 8080;

// Matched by exact code: 404 makes the exchange return PIXPOST_E_HTTP_BASE + 404, while an
// unlisted code such as 503 goes on to the generator's ParseResponse.
constexpr std::pair<DWORD, const char*> kStatusLines[] = {
    {400, "Error HttpQueryInfo: 400 - Bad Request "},
    {401, "Error HttpQueryInfo: 401 - Server Authentication Required "},
    {403, "Error HttpQueryInfo: 403 - Forbidden"},
    {404, "Error HttpQueryInfo: 404 - Not Found "},
    {405, "Error HttpQueryInfo: 405 - HTTP Method Not Allowed. "},
    {407, "Error HttpQueryInfo: 407 - Proxy Authentication Required "},
    {500, "Error HttpQueryInfo: 500 - Server Internal Error "},
    {504, "Error HttpQueryInfo: 504 - Gateway Timeout"},
};

// Closes whatever an exchange has opened on each way out of it. Handles not reached yet are still
// null and are skipped.
struct Handles
{
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    ~Handles()
    {
        // Children go before the handles they were opened from: request, then connection, then
        // session.
        for (HINTERNET handle : {request, connection, session})
        {
            if (handle)
            {
                platform::net::InternetCloseHandle(handle);
            }
        }
    }
};

// The last error, never 0 for a failure.
int FailureCode()
{
    const DWORD error = platform::base::GetLastError();
    return error != 0 ? static_cast<int>(error) : static_cast<int>(ERROR_INTERNET_DISCONNECTED);
}

// A missing key gives an empty text, so callers treat an absent header and an empty one alike.
std::u16string HeaderOf(const PixpostHeaderMap& headers, const char16_t* key)
{
    auto found = headers.find(key);
    return found == headers.end() ? std::u16string() : found->second;
}

// Hands a parsed record back to the generator that made it when the scope ends, on error returns
// too. It does not own the generator, which has to outlive it; both downloads declare the
// generator outside their loop for that reason.
struct GeneratorReply
{
    IHttpPacketGenerator* generator;
    PixpostReplyRecord* record = nullptr;
    ~GeneratorReply()
    {
        if (record)
        {
            generator->FreeResult(&record);
        }
    }
};

// The checks on a block's reply that keep a download finite.
int CheckBlock(const PixpostContactBlock& block, std::int32_t totalBlocks,
               std::set<std::int32_t>& seen)
{
    // A total of 0 still admits block 1, so the single reply of an empty phone book passes. With a
    // total of 3, the indexes 1 to 3 pass once each; a 4 or a second 2 is refused. The range is
    // tested first, so an index outside it never enters seen.
    if (block.blockIndex < 1 || block.blockIndex > std::max(totalBlocks, 1) ||
        !seen.insert(block.blockIndex).second)
    {
        OutputDebugStringA(Format("Block index %d refused\n", block.blockIndex).c_str());
        return PIXPOST_E_BAD_REPLY;
    }
    return PIXPOST_OK;
}

int CheckTotals(const PixpostContactBlock& block)
{
    // Runs before the totals size anything: totalCount becomes the length of an array of pointers
    // and totalBlocks the number of queue entries.
    if (block.totalCount < 0 || block.totalCount > kMaxTotalContacts || block.totalBlocks < 0 ||
        block.totalBlocks > kMaxTotalBlocks)
    {
        OutputDebugStringA(
            Format("Totals refused: %d contacts, %d blocks\n", block.totalCount, block.totalBlocks)
                .c_str());
        return PIXPOST_E_BAD_REPLY;
    }
    return PIXPOST_OK;
}
} // namespace

// With a default of 30, an own value of 5 gives 5 and an own value of 0 gives 30; with neither
// above 0 the result is -1.
std::int32_t EffectiveTimeout(const PixpostSession& session, std::int32_t own)
{
    std::int32_t timeout = -1;
    if (session.defaultTimeout > 0)
    {
        timeout = session.defaultTimeout;
    }
    if (own > 0)
    {
        timeout = own;
    }
    return timeout;
}

INTERNET_PORT PortalPort()
{
    // Read again on each call, so a change applies from the next connection. Text that is not a
    // number gives 0 from atoi and, like 70000, falls back to kPortalPort.
    const char* overridden = std::getenv("CORVANA_PORTAL_PORT");
    const int port = overridden ? std::atoi(overridden) : 0;
    return port > 0 && port < 65536 ? static_cast<INTERNET_PORT>(port) : kPortalPort;
}

// Leaves *reply null unless ParseResponse sets it. A record placed there belongs to the caller,
// who releases it through the same generator's FreeResult, as GeneratorReply does.
int PixpostExchange(PixpostSession& session, IHttpPacketGenerator* generator,
                    const std::int32_t* timeoutSeconds, const void* param,
                    PixpostReplyRecord** reply)
{
    *reply = nullptr;
    if (!generator)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    std::int32_t timeout = session.defaultTimeout;
    // A null pointer or a value not above 0 leaves the session's default in force, passed to the
    // generator as it stands.
    if (timeoutSeconds && *timeoutSeconds > 0)
    {
        timeout = *timeoutSeconds;
    }
    PixpostHeaderMap headers;
    PixpostRequestBody body;
    const int built = generator->BuildRequest(headers, body, timeout, param);
    // Takes over the malloc'd body before the result is looked at, so a buffer left by a failed
    // BuildRequest is freed too. Being declared before handles, it is freed after they are closed.
    std::unique_ptr<std::uint8_t, decltype(&std::free)> bodyBytes(body.data, &std::free);
    if (built != PIXPOST_OK)
    {
        return built;
    }
    DWORD flags = 0;
    if (!platform::net::InternetGetConnectedState(&flags, 0))
    {
        // The error is read before the line is formatted and logged, so those calls cannot replace
        // it.
        const int error = FailureCode();
        OutputDebugStringA(
            Format("Connected state has something wrong. LastError = %d\n", error).c_str());
        return error;
    }
    Handles handles;
    handles.session = platform::net::InternetOpenW(u"Corvana Tessaly", INTERNET_OPEN_TYPE_PRECONFIG,
                                                   nullptr, nullptr, 0);
    if (!handles.session)
    {
        const int error = FailureCode();
        OutputDebugStringA(Format("call InternetOpen error:  LastError = %d\n", error).c_str());
        return error;
    }
    const std::u16string timeoutText = HeaderOf(headers, u"TIMEOUT");
    // The limits set on the handles come from the generator's TIMEOUT header, not from the timeout
    // computed above. Without that header the value is 0 and the library's own limits stay.
    const std::int32_t timeoutValue = timeoutText.empty() ? 0 : AtoiOf(timeoutText);
    std::u16string method = HeaderOf(headers, u"HTTP_METHOD");
    if (method.empty())
    {
        method = u"GET";
    }
    const std::u16string uri = HeaderOf(headers, u"Request-URI");
    const std::u16string contentType = HeaderOf(headers, u"Content-Type");
    if (uri.empty())
    {
        return PIXPOST_E_NO_URI;
    }
    handles.connection =
        platform::net::InternetConnectW(handles.session, session.address.c_str(), PortalPort(),
                                        nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!handles.connection)
    {
        return FailureCode();
    }
    handles.request = platform::net::HttpOpenRequestW(handles.connection, method.c_str(),
                                                      uri.c_str(), nullptr, nullptr, nullptr, 0, 0);
    if (!handles.request)
    {
        return FailureCode();
    }
    if (!contentType.empty())
    {
        // REPLACE together with ADD swaps out a Content-Type already present and adds the line if
        // there is none.
        const std::u16string line = u"Content-Type:" + contentType + u"\r\n";
        platform::net::HttpAddRequestHeadersW(handles.request, line.c_str(),
                                              static_cast<DWORD>(line.size()),
                                              HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE);
    }
    if (timeoutValue > 0)
    {
        // The header counts seconds and the options take milliseconds, so 30 becomes 30000.
        DWORD milliseconds = static_cast<DWORD>(timeoutValue) * 1000;
        platform::net::InternetSetOptionW(handles.connection, INTERNET_OPTION_CONNECT_TIMEOUT,
                                          &milliseconds, sizeof milliseconds);
        platform::net::InternetSetOptionW(handles.request, INTERNET_OPTION_SEND_TIMEOUT,
                                          &milliseconds, sizeof milliseconds);
        platform::net::InternetSetOptionW(handles.request, INTERNET_OPTION_RECEIVE_TIMEOUT,
                                          &milliseconds, sizeof milliseconds);
    }
    // The comparison is exact, and a body built for any other method is not sent.
    const bool post = method == u"POST";
    const char* label = post ? "\tPost HTTP data:" : "\tSend HTTP request:";
    const DWORD start = platform::base::GetTickCount();
    OutputDebugStringA(Format("%s\tStart Time:\t%d.\n", label, start).c_str());
    const BOOL sent = platform::net::HttpSendRequestW(
        handles.request, nullptr, 0, post ? body.data : nullptr, post ? body.length : 0);
    const DWORD end = platform::base::GetTickCount();
    // The subtraction is unsigned, so the duration stays right even if the tick counter wraps
    // between the two readings.
    OutputDebugStringA(
        Format("%s\tEnd time:\t%d, (Duration time\t%d ms).\n", label, end, end - start).c_str());
    if (!sent)
    {
        const int error = FailureCode();
        // A time-out gets a code of its own; other send errors are returned as the system's
        // number.
        return error == static_cast<int>(ERROR_INTERNET_TIMEOUT) ? PIXPOST_E_TIMEOUT : error;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!platform::net::HttpQueryInfoW(handles.request,
                                       HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                                       &size, nullptr))
    {
        return FailureCode();
    }
    for (const auto& [code, line] : kStatusLines)
    {
        if (code == status)
        {
            OutputDebugStringA(line);
            OutputDebugStringA("\n");
            return PIXPOST_E_HTTP_BASE + static_cast<int>(status);
        }
    }
    OutputDebugStringA("HttpQueryInfo: OK \n");
    // The body is read from the open request handle, so parsing has to finish before handles goes
    // out of scope.
    return generator->ParseResponse(handles.request, reply);
}

// Starts a fresh queue of blocks 1 to count, all unfinished, dropping what an earlier download
// left. This and the three functions after it lock downloadLock again while DownloadContactBlocks
// holds it, so the lock must be re-entrant.
void CreateBlockTasks(PixpostSession& session, std::int32_t count)
{
    std::lock_guard guard(session.downloadLock);
    session.blockQueue.clear();
    for (std::int32_t block = 1; block <= count; ++block)
    {
        session.blockQueue[block] = false;
    }
    session.nextBlock = 1;
    OutputDebugStringA(Format("Create tasks .... Count = %d\n", count).c_str());
}

void CompleteBlockTask(PixpostSession& session, std::int32_t block)
{
    std::lock_guard guard(session.downloadLock);
    // Looked up with find so that a number outside the queue is not added. That happens with a
    // total of 0, where block 1 arrives but the queue is empty.
    if (auto found = session.blockQueue.find(block); found != session.blockQueue.end())
    {
        found->second = true;
    }
    // Makes the following block the default choice, even when the finished one was not in the
    // queue.
    session.nextBlock = block + 1;
    OutputDebugStringA(Format("Task completed .... ID = %d\n", block).c_str());
}

void SpecifyNextBlockTask(PixpostSession& session, std::int32_t block)
{
    std::lock_guard guard(session.downloadLock);
    session.nextBlock = block;
    OutputDebugStringA(Format("Specify Next Task .... ID = %d\n", block).c_str());
}

// Returns the block to fetch next, or -1 when the queue is empty or finished. With four blocks, if
// the callback asks for 3 after block 1, the calls give 3, then 4, then 2, then -1.
std::int32_t GetNextBlockTask(PixpostSession& session)
{
    std::lock_guard guard(session.downloadLock);
    std::int32_t result = -1;
    auto& queue = session.blockQueue;
    if (!queue.empty())
    {
        auto next = queue.find(session.nextBlock);
        if (next != queue.end() && !next->second)
        {
            // The preferred block exists and is still open, so it is taken as is.
            result = next->first;
        }
        else if (next != queue.end())
        {
            // The preferred block is already done: look for the nearest open one after it.
            for (auto it = std::next(next); it != queue.end(); ++it)
            {
                if (!it->second)
                {
                    result = it->first;
                    break;
                }
            }
        }
        if (result == -1)
        {
            // Nothing open was found further on, or nextBlock is not in the queue at all, such as
            // 5 of 4. Start again from the lowest block to pick up those that were jumped over.
            for (const auto& [block, done] : queue)
            {
                if (!done)
                {
                    result = block;
                    break;
                }
            }
        }
        if (result != -1)
        {
            session.nextBlock = result + 1;
        }
    }
    OutputDebugStringA(Format("Get Next Task .... ID = %d\n", result).c_str());
    return result;
}

int AddDownloadTask(PixpostSession& session, std::int32_t taskId)
{
    std::lock_guard guard(session.taskLock);
    OutputDebugStringA(Format("\nAdd TaskTask ID = %d", taskId).c_str());
    // emplace leaves an existing entry untouched, so adding an id twice cannot clear a cancel
    // already recorded for it.
    return session.downloadRegistry.emplace(taskId, false).second ? PIXPOST_OK
                                                                  : PIXPOST_E_TASK_EXISTS;
}

int CancelDownloadTask(PixpostSession& session, std::int32_t taskId)
{
    std::lock_guard guard(session.taskLock);
    OutputDebugStringA(Format("\nCancel TaskTask ID = %d", taskId).c_str());
    // Also creates the entry for an id that is not registered; a download started with that id
    // afterwards then ends at its first check.
    session.downloadRegistry[taskId] = true;
    return PIXPOST_OK;
}

bool IsDownloadCancelled(PixpostSession& session, std::int32_t taskId)
{
    std::lock_guard guard(session.taskLock);
    auto found = session.downloadRegistry.find(taskId);
    return found != session.downloadRegistry.end() && found->second;
}

void RemoveDownloadTask(PixpostSession& session, std::int32_t taskId)
{
    std::lock_guard guard(session.taskLock);
    OutputDebugStringA(Format("\nRemove TaskTask ID = %d", taskId).c_str());
    session.downloadRegistry.erase(taskId);
}

namespace
{
// Caches the block's contacts and places their entries at the list's next
// free positions; contacts past the list's count are dropped.
int TakeContacts(PixpostSession& session, const PixpostContactBlock& block,
                 PixpostContactList& list, std::int32_t& filled)
{
    for (const PixpostContact& contact : block.contacts)
    {
        // emplace keeps the first contact seen for an id. A repeated id still gets an entry of its
        // own in the list, and contacts the list has no room for are cached all the same.
        session.contactCache.emplace(contact.id, contact);
        if (filled >= list.count)
        {
            continue;
        }
        PixpostContactEntry* entry = nullptr;
        if (const int made = MakeContactEntry(contact, &entry); made != PIXPOST_OK)
        {
            // Entries already placed stay in the list for its owner to free.
            return made;
        }
        list.entries[filled++] = entry;
    }
    return PIXPOST_OK;
}
} // namespace

// The list is first written when the first block's totals have passed, so an earlier failure
// leaves it as it was handed in. A later failure leaves it partly filled, and freeing it is up to
// the caller.
int DownloadAllContacts(PixpostSession& session, PixpostContactList* list,
                        std::int32_t timeoutSeconds, const std::u16string& groupId)
{
    std::lock_guard guard(session.downloadLock);
    session.contactCache.clear();
    std::unique_ptr<IHttpPacketGenerator> generator;
    if (const int found =
            CreateGenerator(&generator, u"", enumPixpostRequestKind_Contacts, session.factories);
        found != PIXPOST_OK)
    {
        return found;
    }
    PixpostContactsQuery query;
    query.groupId = groupId;
    const std::int32_t timeout = EffectiveTimeout(session, timeoutSeconds);
    std::int32_t totalBlocks = 1;
    std::int32_t filled = 0;
    std::set<std::int32_t> seen;
    // totalBlocks starts at 1 to get the first request out; that reply then sets the real bound,
    // and max keeps a total of 0 at one pass.
    for (std::int32_t j = 1; j <= std::max(totalBlocks, 1); ++j)
    {
        query.block = j;
        GeneratorReply reply{generator.get()};
        const int code = PixpostExchange(session, generator.get(), &timeout, &query, &reply.record);
        if (code != PIXPOST_OK)
        {
            return code;
        }
        // The cast relies on a Contacts generator producing PixpostContactBlock records.
        auto* block = static_cast<PixpostContactBlock*>(reply.record);
        if (!block)
        {
            return PIXPOST_E_NO_RECORD;
        }
        if (j == 1)
        {
            if (const int totals = CheckTotals(*block); totals != PIXPOST_OK)
            {
                return totals;
            }
            totalBlocks = block->totalBlocks;
            // One slot for each contact the phone announces, null until placed.
            const std::int32_t total = block->totalCount;
            list->entries = total > 0 ? new (std::nothrow) PixpostContactEntry*[total]() : nullptr;
            // count stays at the announced total even if fewer contacts arrive, so readers must
            // expect null entries at the end.
            list->count = list->entries ? total : 0;
            if (total > 0 && !list->entries)
            {
                return PIXPOST_E_OUT_OF_MEMORY;
            }
        }
        if (const int checked = CheckBlock(*block, totalBlocks, seen); checked != PIXPOST_OK)
        {
            return checked;
        }
        if (const int taken = TakeContacts(session, *block, *list, filled); taken != PIXPOST_OK)
        {
            return taken;
        }
    }
    return PIXPOST_OK;
}

int DownloadContactBlocks(PixpostSession& session, PixpostContactsCallback callback,
                          std::int32_t taskId, std::int32_t timeoutSeconds,
                          const std::u16string& groupId)
{
    std::lock_guard guard(session.downloadLock);
    // Unregisters the task on every return. Declared after guard, it is destroyed first, so the id
    // is gone before another download can enter.
    struct TaskEnd
    {
        PixpostSession& session;
        std::int32_t taskId;
        ~TaskEnd() { RemoveDownloadTask(session, taskId); }
    } end{session, taskId};
    // Waiting for the lock can take as long as another whole download, so a cancel may already
    // have come in.
    if (IsDownloadCancelled(session, taskId))
    {
        return PIXPOST_E_CANCELLED;
    }
    session.contactCache.clear();
    std::unique_ptr<IHttpPacketGenerator> generator;
    if (const int found =
            CreateGenerator(&generator, u"", enumPixpostRequestKind_Contacts, session.factories);
        found != PIXPOST_OK)
    {
        return found;
    }
    PixpostContactsQuery query;
    query.groupId = groupId;
    const std::int32_t timeout = EffectiveTimeout(session, timeoutSeconds);
    std::int32_t totalBlocks = 0;
    std::set<std::int32_t> seen;
    for (std::int32_t block = 1; block > 0;)
    {
        if (IsDownloadCancelled(session, taskId))
        {
            return PIXPOST_E_CANCELLED;
        }
        query.block = block;
        GeneratorReply reply{generator.get()};
        const int code = PixpostExchange(session, generator.get(), &timeout, &query, &reply.record);
        if (code != PIXPOST_OK)
        {
            return code;
        }
        auto* contacts = static_cast<PixpostContactBlock*>(reply.record);
        if (!contacts)
        {
            return PIXPOST_E_NO_RECORD;
        }
        // seen is empty only until CheckBlock has accepted the first reply, so the header callback
        // runs once.
        if (seen.empty())
        {
            if (const int totals = CheckTotals(*contacts); totals != PIXPOST_OK)
            {
                return totals;
            }
            totalBlocks = contacts->totalBlocks;
            PixpostContactsHeader header{contacts->totalCount, contacts->totalBlocks,
                                         contacts->blockSize};
            callback(0, taskId, &header, nullptr);
            // The queue is built after the header callback and resets nextBlock to 1, so the
            // callback's return value has no effect at this point.
            CreateBlockTasks(session, totalBlocks);
        }
        if (const int checked = CheckBlock(*contacts, totalBlocks, seen); checked != PIXPOST_OK)
        {
            return checked;
        }
        // The list is sized by the contacts actually in this block, so TakeContacts drops none. An
        // empty block still reaches the callback, with count 0 and null entries.
        const auto slots = static_cast<std::int32_t>(contacts->contacts.size());
        PixpostContactList list{slots, slots > 0 ? new (std::nothrow) PixpostContactEntry*[slots]()
                                                 : nullptr};
        if (slots > 0 && !list.entries)
        {
            return PIXPOST_E_OUT_OF_MEMORY;
        }
        // Has to come before the callback: it sets nextBlock to the following block, and the
        // callback's choice below then overrides that. The index is the one in the reply, not the
        // one requested.
        CompleteBlockTask(session, contacts->blockIndex);
        std::int32_t filled = 0;
        if (const int taken = TakeContacts(session, *contacts, list, filled); taken != PIXPOST_OK)
        {
            FreeContactList(&list);
            return taken;
        }
        // The last check before the list is handed over. Until then it is freed here; once the
        // callback has been given it, this function no longer frees it.
        if (IsDownloadCancelled(session, taskId))
        {
            FreeContactList(&list);
            return PIXPOST_E_CANCELLED;
        }
        std::int32_t delivered = contacts->blockIndex;
        // Runs with downloadLock held. A result above 0 names the block wanted next; 0 or less
        // keeps the usual order. delivered is a local copy, so writing to it changes nothing in
        // the download.
        const std::int32_t next = callback(1, taskId, &list, &delivered);
        if (next > 0)
        {
            SpecifyNextBlockTask(session, next);
        }
        if (IsDownloadCancelled(session, taskId))
        {
            return PIXPOST_E_CANCELLED;
        }
        // -1, when no block is open, ends the loop.
        block = GetNextBlockTask(session);
    }
    return PIXPOST_OK;
}
} // namespace Pixpost
