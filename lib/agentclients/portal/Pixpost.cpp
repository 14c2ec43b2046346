// The Pixpost exports: sessions and the portal operations.

#include "lib/agentclients/portal/Pixpost.h"

#include "lib/agentclients/portal/BlockPool.h"
#include "lib/agentclients/portal/ExportCopies.h"
#include "lib/agentclients/portal/PortalTransport.h"
#include "lib/agentclients/portal/TextEncoding.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/fs/atomic_file.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <mutex>
#include <new>

using namespace Pixpost;

namespace
{
using platform::base::Format;
using platform::base::OutputDebugStringA;
using platform::logging::GuardExport;

// The longest image path the caller's buffer takes, terminator excluded.
constexpr std::size_t kImagePathLimit = MAX_PATH - 2;
// "{GUID}" and the extension.
constexpr std::size_t kImageNameLength = 38 + 4;

// What an exception inside an export answers: the only one the library
// itself raises is running out of memory.
constexpr PixpostResult kException = PIXPOST_E_OUT_OF_MEMORY;

// Runs the destructor only. The session was built by placement new in a pool block, so its storage
// is the pool's and must not be deleted here.
void FinishSession(void* block)
{
    static_cast<PixpostSession*>(block)->~PixpostSession();
}

PixpostBlockPool& Pool()
{
    // One pool serves all the exports. As a function-local static it is built on first use, and
    // the language makes that safe when two threads arrive together.
    static PixpostBlockPool pool(sizeof(PixpostSession), 20, &FinishSession);
    return pool;
}

// The session of a live handle, held for one call: a Destroy on another
// thread meanwhile makes the handle stale at once, and the session goes
// when the call ends.
class CSessionHold
{
public:
    // The handle is only a key for the pool; the session's fields are reached through the block
    // that HoldBlock returns. A null handle is not looked up at all.
    explicit CSessionHold(PixpostSession* handle)
        : m_handle(handle),
          m_block(handle ? static_cast<PixpostSession*>(Pool().HoldBlock(handle)) : nullptr)
    {
    }
    ~CSessionHold()
    {
        // Only a successful hold is given back, and by handle, the same key it was taken with.
        if (m_block)
        {
            Pool().LetGo(m_handle);
        }
    }
    // A copy would let go a second time for a single hold, so copying is ruled out.
    CSessionHold(const CSessionHold&) = delete;
    CSessionHold& operator=(const CSessionHold&) = delete;

    // Null for a handle that names no live session.
    PixpostSession* Session() const { return m_block && m_block->initialised ? m_block : nullptr; }

private:
    // The value as the caller knows it. It is passed to the pool and never dereferenced here.
    PixpostSession* m_handle;
    // Null when the pool did not accept the handle.
    PixpostSession* m_block;
};

// The start and end lines around an export's work.
class CExportTrace
{
public:
    // The session argument is only printed, so the exports pass the caller's handle. The end label
    // is kept as a pointer and must outlive the trace, as string literals do.
    CExportTrace(const char* label, PixpostSession* session, const char* startLabel,
                 const char* endLabel)
        : m_endLabel(endLabel), m_start(platform::base::GetTickCount())
    {
        OutputDebugStringA(
            Format("%s\t Session:%p\r\n", label, static_cast<void*>(session)).c_str());
        OutputDebugStringA(Format("%s\tStart Time:\t%d.\n", startLabel, m_start).c_str());
    }
    ~CExportTrace()
    {
        // Unsigned subtraction gives the right duration even when the tick counter wraps in
        // between: a start of 0xFFFFFFF0 and an end of 0x10 make 32 ms.
        const DWORD end = platform::base::GetTickCount();
        OutputDebugStringA(
            Format("%s\tEnd time:\t%d, (Duration time\t%d ms).\n", m_endLabel, end, end - m_start)
                .c_str());
    }

private:
    const char* m_endLabel;
    DWORD m_start;
};

// One exchange with a generator of the kind; `use` reads the reply record
// (null when the generator made none) and returns the operation's code.
template <class Use>
int RunQuery(PixpostSession& session, std::int32_t kind, std::int32_t timeout, const void* param,
             Use use)
{
    // Has to stay alive until the reply is freed, because only the generator that made a record
    // may free it.
    std::unique_ptr<IHttpPacketGenerator> generator;
    if (const int found = CreateGenerator(&generator, u"", kind, session.factories);
        found != PIXPOST_OK)
    {
        // Nothing has been sent at this point.
        return found;
    }
    PixpostReplyRecord* reply = nullptr;
    const int code = PixpostExchange(session, generator.get(), &timeout, param, &reply);
    // The callback runs only after a successful exchange; any other code goes to the caller
    // unchanged.
    const int result = code == PIXPOST_OK ? use(reply) : code;
    // The record is freed whatever the callback returned, so the callback must copy everything it
    // wants to keep.
    if (reply)
    {
        generator->FreeResult(&reply);
    }
    return result;
}

// Gives the id in URL-encoded form, widened again to UTF-16. A null id gives an empty text, and so
// does one that cannot be encoded.
std::u16string EncodedGroupId(const WCHAR* groupId)
{
    std::string encoded;
    if (groupId && UrlEncodeText(groupId, encoded) != PIXPOST_OK)
    {
        encoded.clear();
    }
    std::u16string wide;
    DecodeAnsiText(encoded.c_str(), wide);
    return wide;
}

// Also clears up an array that was filled only in part: entries not yet made are null and are
// skipped. Afterwards count and pointer are zeroed, so a second call finds nothing to free.
void FreeStatusEntries(PixpostStatusResult* status)
{
    for (std::int32_t i = 0; status->entries && i < status->count; ++i)
    {
        PixpostMemoryEntry* entry = status->entries[i];
        // Only entries carrying the size that MakeMemoryEntry writes are freed.
        if (entry && entry->size == 24)
        {
            for (WCHAR* text :
                 {entry->storage, entry->unit, entry->avail, entry->total, entry->type})
            {
                // Deleting a null text does nothing, so an entry whose copying stopped half way
                // needs no special case.
                delete[] text;
            }
            delete entry;
        }
    }
    delete[] status->entries;
    status->count = 0;
    status->entries = nullptr;
}

// On failure the unfinished entry stays in out. The caller has to free it, which Pixpost_GetStatus
// does by passing the whole array to FreeStatusEntries.
int MakeMemoryEntry(const PixpostMemoryInfo& info, PixpostMemoryEntry** out)
{
    auto* entry = new (std::nothrow) PixpostMemoryEntry();
    *out = entry;
    if (!entry)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    // Must be set before the texts are copied: FreeStatusEntries skips an entry without this size,
    // and a failed copy would then leak it.
    entry->size = 24;
    // Pairs each source text with the field that receives its copy, so that one loop and one error
    // check cover all five.
    const std::pair<const std::u16string*, WCHAR**> texts[] = {{&info.storage, &entry->storage},
                                                               {&info.unit, &entry->unit},
                                                               {&info.avail, &entry->avail},
                                                               {&info.total, &entry->total},
                                                               {&info.type, &entry->type}};
    for (const auto& [text, field] : texts)
    {
        if (const int result = CopyTextToBuffer(*text, field); result != PIXPOST_OK)
        {
            return result;
        }
    }
    return PIXPOST_OK;
}
} // namespace

PixpostResult Pixpost_CreateSession(PixpostSession** out, const WCHAR* address,
                                    const WCHAR* imageFolder, std::int32_t defaultTimeoutSeconds)
{
    // Failures in here, exceptions included, all answer PIXPOST_E_SESSION, unlike the other
    // exports, which use kException.
    return GuardExport("Pixpost_CreateSession", PIXPOST_E_SESSION,
                       [&]() -> PixpostResult
                       {
                           if (!out)
                           {
                               return PIXPOST_E_SESSION;
                           }
                           *out = nullptr;
                           // Checked before a block is taken, so there is nothing to undo yet.
                           if (!address || !imageFolder)
                           {
                               return PIXPOST_E_SESSION;
                           }
                           void* handle = nullptr;
                           // The pool returns two values: the memory the session is built in, and
                           // the handle that the caller gets and that later calls look up.
                           void* block = Pool().AllocateBlock(&handle);
                           if (!block)
                           {
                               return PIXPOST_E_SESSION;
                           }
                           // Built in place in the pool's memory; FinishSession is the matching
                           // destructor call.
                           auto* session = new (block) PixpostSession();
                           // A session not filled in whole goes again, with its block.
                           struct Undo
                           {
                               void* handle;
                               ~Undo()
                               {
                                   // Runs on every way out, an exception from the string copies
                                   // below included, until the handle is cleared.
                                   if (handle)
                                   {
                                       static_cast<void>(Pool().ReleaseBlock(handle));
                                   }
                               }
                           } undo{handle};
                           session->address = address;
                           session->imageFolder = imageFolder;
                           // Pixpost_GetImageByID appends the file name directly, so "/pics" is
                           // stored as "/pics/". An empty folder stays empty and makes that call
                           // answer PIXPOST_E_IMAGE_FILE.
                           if (!session->imageFolder.empty() && session->imageFolder.back() != u'/')
                           {
                               session->imageFolder += u'/';
                           }
                           session->defaultTimeout = defaultTimeoutSeconds;
                           // Filled before the session is marked initialised, since the operations
                           // read this list without a lock.
                           RegisterPortalFactories(session->factories);
                           // Set last: until then CSessionHold::Session gives null for this block.
                           session->initialised = true;
                           // The session is complete and now belongs to the caller, so Undo must
                           // no longer release it.
                           undo.handle = nullptr;
                           *out = static_cast<PixpostSession*>(handle);
                           OutputDebugStringA(Format("CreateSession\t:%p\r\n", handle).c_str());
                           return PIXPOST_OK;
                       });
}

PixpostResult Pixpost_DestorySession(PixpostSession* handle)
{
    return GuardExport(
        "Pixpost_DestorySession", kException,
        [&]
        {
            OutputDebugStringA(Format("Destroy\t:%p\r\n", static_cast<void*>(handle)).c_str());
            {
                // The inner scope ends this hold before the closing trace line is written.
                const CSessionHold hold(handle);
                // The block is released while this call still holds it, so the session stays valid
                // up to the closing brace. Destroying the same handle again finds no live session
                // and answers PIXPOST_E_BAD_ARGUMENT.
                if (!hold.Session() || !Pool().ReleaseBlock(handle))
                {
                    // A null handle is refused too, but without the trace line.
                    if (handle)
                    {
                        OutputDebugStringA("Handle is invalid\n\t");
                    }
                    return PIXPOST_E_BAD_ARGUMENT;
                }
                OutputDebugStringA(Format("Delete Session %p", static_cast<void*>(handle)).c_str());
            } // the session goes here, or when a call on it ends
            OutputDebugStringA("Deleted\n\t");
            return PIXPOST_OK;
        });
}

PixpostResult Pixpost_GetDVKVersion(PixpostSession* session, WCHAR* version)
{
    // There is no size parameter here, so the caller's buffer must have room for
    // PIXPOST_VERSION_CHARS units. The guard and the session hold are left to the Ex form.
    return Pixpost_GetDVKVersionEx(session, version, PIXPOST_VERSION_CHARS);
}

PixpostResult Pixpost_GetDVKVersionEx(PixpostSession* handle, WCHAR* version, std::uint32_t size)
{
    return GuardExport(
        "Pixpost_GetDVKVersionEx", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            // A size of zero leaves no room even for the terminator.
            if (!session || !version || size == 0)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            // Declared after the hold, so the end line is written while the session is still held;
            // the exchange falls between the two trace lines.
            CExportTrace trace("GetDVKVersion", handle, "\nGetDVKVersion", "\nGetDVKersion");
            return RunQuery(*session, enumPixpostRequestKind_Version, -1, nullptr,
                            [&](PixpostReplyRecord* reply)
                            {
                                // The kind asked for decides the record type, so kind and cast
                                // must be changed together.
                                auto* record = static_cast<PixpostVersionReply*>(reply);
                                // Without a record the call still succeeds, and the caller's
                                // buffer is not written.
                                if (!record)
                                {
                                    return PIXPOST_OK;
                                }
                                {
                                    // Calls on one session may run on several threads, so its
                                    // version text is written under the lock. The inner scope
                                    // frees the lock before the caller's buffer is filled.
                                    std::lock_guard guard(session->downloadLock);
                                    session->version = record->version;
                                }
                                // The size counts the terminator: "4.12" needs 5 units. With 4 the
                                // text is refused, not cut, though the session has already kept
                                // the version.
                                return CopyToField(record->version, version, size)
                                           ? PIXPOST_OK
                                           : PIXPOST_E_BAD_ARGUMENT;
                            });
        });
}

PixpostResult Pixpost_GetContactImageInfo(PixpostSession* handle, PixpostImageInfo* info)
{
    return GuardExport(
        "Pixpost_GetContactImageInfo", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            // The caller has to set the size field before the call; another value is refused
            // before anything is sent.
            if (!session || !info || info->size != 24)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            CExportTrace trace("GetImageInfo", handle, "\nGetImageInfo", "\nGetImageInfo");
            return RunQuery(*session, enumPixpostRequestKind_ImageInfo, -1, nullptr,
                            [&](PixpostReplyRecord* reply)
                            {
                                // Without a record the caller's three fields keep the values they
                                // had.
                                if (const auto* record = static_cast<PixpostImageInfoReply*>(reply))
                                {
                                    info->thumbnailWidth = record->info.thumbnailWidth;
                                    info->thumbnailHeight = record->info.thumbnailHeight;
                                    info->formats = record->info.formats;
                                }
                                return PIXPOST_OK;
                            });
        });
}

PixpostResult Pixpost_GetContactGroups(PixpostSession* handle, PixpostGroupsResult* groups,
                                       std::int32_t timeoutSeconds)
{
    return GuardExport(
        "Pixpost_GetContactGroups", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            if (!session || !groups)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            const std::int32_t timeout = EffectiveTimeout(*session, timeoutSeconds);
            // The caller sets the format beforehand, and it selects both the request kind and the
            // array to fill. It must stay unchanged until FreeContactGroups, which picks its way
            // of freeing by it.
            if (groups->format == PIXPOST_GROUPS_NAMES)
            {
                CExportTrace trace("GetContactGroups", handle, "\nGetContactGroups",
                                   "\nGetContactGroups");
                // Cleared before the exchange, so a failed one leaves a structure that
                // FreeContactGroups can take. Results of an earlier call must be freed first, or
                // their pointer is lost here.
                groups->count = 0;
                groups->names = nullptr;
                return RunQuery(*session, enumPixpostRequestKind_GroupNames, timeout, nullptr,
                                [&](PixpostReplyRecord* reply)
                                {
                                    const auto* record = static_cast<PixpostGroupNames*>(reply);
                                    if (!record || record->count <= 0)
                                    {
                                        return PIXPOST_OK;
                                    }
                                    // The trailing parentheses zero the array, so a slot that gets
                                    // no copy holds null.
                                    groups->names = new (std::nothrow) WCHAR*[record->count]();
                                    if (!groups->names)
                                    {
                                        return PIXPOST_OK;
                                    }
                                    // Set only once the array exists, so a positive count goes
                                    // with a valid pointer.
                                    groups->count = record->count;
                                    for (std::int32_t i = 0; i < record->count; ++i)
                                    {
                                        // A missing name leaves null at its own index and the
                                        // later names do not move up, so readers of the array have
                                        // to expect null.
                                        if (record->names[i])
                                        {
                                            CopyTextToBuffer(record->names[i], &groups->names[i]);
                                        }
                                    }
                                    return PIXPOST_OK;
                                });
            }
            if (groups->format == PIXPOST_GROUPS_ENTRIES)
            {
                CExportTrace trace("GetContactGroups", handle, "\nGetContactGroups",
                                   "\nGetContactGroups");
                // Cleared for the same reason as in the names form, before anything can fail.
                groups->count = 0;
                groups->entries = nullptr;
                return RunQuery(
                    *session, enumPixpostRequestKind_GroupList, timeout, nullptr,
                    [&](PixpostReplyRecord* reply)
                    {
                        const auto* record = static_cast<PixpostGroupList*>(reply);
                        // A missing record and an empty list are treated alike: success with count
                        // 0 and no array.
                        const auto count =
                            record ? static_cast<std::int32_t>(record->entries.size()) : 0;
                        if (count == 0)
                        {
                            return PIXPOST_OK;
                        }
                        // Zeroed, so that slots not reached when an entry fails hold null during
                        // the clean-up.
                        groups->entries = new (std::nothrow) PixpostGroupEntry*[count]();
                        if (!groups->entries)
                        {
                            return PIXPOST_E_OUT_OF_MEMORY;
                        }
                        // Set before the loop, because FreeGroupEntries gets the count to know how
                        // far the array reaches.
                        groups->count = count;
                        for (std::int32_t i = 0; i < count; ++i)
                        {
                            if (const int made =
                                    MakeGroupEntry(record->entries[i], &groups->entries[i]);
                                made != PIXPOST_OK)
                            {
                                // All or nothing: when one entry fails, those already made are
                                // freed and the caller gets the error with a count of 0.
                                FreeGroupEntries(&groups->count, &groups->entries);
                                groups->count = 0;
                                return made;
                            }
                        }
                        return PIXPOST_OK;
                    });
            }
            // An unknown format is refused before any request, and the structure is left
            // untouched.
            return PIXPOST_E_BAD_ARGUMENT;
        });
}

PixpostResult Pixpost_GetContacts(PixpostSession* handle, PixpostContactList* list,
                                  std::int32_t timeoutSeconds, const WCHAR* groupId)
{
    return GuardExport(
        "Pixpost_GetContacts", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            if (!session || !list)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            CExportTrace trace("GetContacts", handle, "\nGetContacts", "\nGetContacts");
            // Overwrites whatever the list held, so the caller must have freed an earlier result
            // with Pixpost_FreeContacts.
            list->count = 0;
            list->entries = nullptr;
            // The group id is encoded here, once, before the download starts; a null id is passed
            // on as an empty text.
            return DownloadAllContacts(*session, list, timeoutSeconds, EncodedGroupId(groupId));
        });
}

PixpostResult Pixpost_GetContactsEx(PixpostSession* handle, PixpostContactsCallback callback,
                                    std::int32_t taskId, std::int32_t timeoutSeconds,
                                    const WCHAR* groupId)
{
    return GuardExport("Pixpost_GetContactsEx", kException,
                       [&]() -> PixpostResult
                       {
                           const CSessionHold hold(handle);
                           PixpostSession* session = hold.Session();
                           if (!session || !callback)
                           {
                               return PIXPOST_E_BAD_ARGUMENT;
                           }
                           CExportTrace trace("GetContactsEx", handle, "\nGetContacts",
                                              "\nGetContacts");
                           // The task is entered before the download starts, so that a cancel from
                           // another thread can refer to it by its id while this call is still
                           // running.
                           AddDownloadTask(*session, taskId);
                           // The hold lasts as long as the download, so the session stays valid
                           // even if another thread destroys the handle meanwhile.
                           return DownloadContactBlocks(*session, callback, taskId, timeoutSeconds,
                                                        EncodedGroupId(groupId));
                       });
}

PixpostResult Pixpost_CancelGetContacts(PixpostSession* handle, std::int32_t taskId)
{
    return GuardExport("Pixpost_CancelGetContacts", kException,
                       [&]() -> PixpostResult
                       {
                           // Takes a hold of its own beside that of the running download, which
                           // makes it possible to cancel from another thread.
                           const CSessionHold hold(handle);
                           PixpostSession* session = hold.Session();
                           if (!session)
                           {
                               return PIXPOST_E_BAD_ARGUMENT;
                           }
                           OutputDebugStringA(
                               Format("CancelGetContacts\t Session:%p,TaskID\t%d\r\n",
                                      static_cast<void*>(handle), taskId)
                                   .c_str());
                           return CancelDownloadTask(*session, taskId);
                       });
}

PixpostResult Pixpost_GetImageByID(PixpostSession* handle, std::int32_t contactId, WCHAR* imagePath,
                                   std::uint32_t* format)
{
    return GuardExport(
        "Pixpost_GetImageByID", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            if (!session || !imagePath || !format)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            // Emptied first, so every failure after this point leaves an empty path, not an old
            // one.
            imagePath[0] = 0;
            CExportTrace trace("GetImage", handle, "\nGetImage", "\nGetImage");
            // The path must fit the caller's buffer whatever the image turns out to be.
            if (session->imageFolder.empty() ||
                session->imageFolder.size() + kImageNameLength > kImagePathLimit)
            {
                // Refused before the image is fetched. With MAX_PATH at 260 the limit is 258 and
                // the name takes 42, so the folder may have 216 characters, its closing slash
                // included.
                return PIXPOST_E_IMAGE_FILE;
            }
            // A new name for each call, so fetching the same contact twice gives two files and
            // neither replaces the other.
            const std::u16string name = platform::base::GuidToString(platform::base::CreateGuid());
            const int code = RunQuery(
                *session, enumPixpostRequestKind_Image, -1, &contactId,
                [&](PixpostReplyRecord* reply)
                {
                    const auto* image = static_cast<PixpostImageData*>(reply);
                    // Unlike the queries that accept a missing record, this one fails, because
                    // without image bytes there is no file to name.
                    if (!image || !image->body || !image->body->data)
                    {
                        return PIXPOST_E_BAD_REPLY;
                    }
                    // Format 2 gets ".png" and every other value ".jpg". Both extensions have the
                    // four characters that kImageNameLength counts.
                    const std::u16string path =
                        session->imageFolder + name + (image->format == 2 ? u".png" : u".jpg");
                    const std::string_view bytes(reinterpret_cast<const char*>(image->body->data),
                                                 image->body->length);
                    // Path and format go to the caller only after the write has succeeded, so a
                    // returned path names a file that was written.
                    if (!platform::fs::WriteFileAtomically(platform::base::Utf16ToUtf8(path),
                                                           bytes))
                    {
                        OutputDebugStringA("The image file could not be written\n");
                        return PIXPOST_E_IMAGE_FILE;
                    }
                    *format = image->format;
                    // Cannot be refused for length: the check before the exchange kept the path
                    // within kImagePathLimit, and one more unit is allowed for the terminator.
                    CopyToField(path, imagePath, kImagePathLimit + 1);
                    return PIXPOST_OK;
                });
            // Only an HTTP 404 is translated, to say that the contact has no image. Other statuses
            // come back as PIXPOST_E_HTTP_BASE plus the status, so 500 stays distinguishable.
            return code == PIXPOST_E_HTTP_BASE + 404 ? PIXPOST_E_NO_IMAGE : code;
        });
}

// The unnamed fourth parameter is accepted and ignored.
PixpostResult Pixpost_AssignImage(PixpostSession* handle, std::int32_t contactId,
                                  const WCHAR* imageFile, std::int32_t, std::int32_t timeoutSeconds)
{
    return GuardExport(
        "Pixpost_AssignImage", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            if (!session)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            CExportTrace trace("AssignImage", handle, "\nAssignImage", "\nAssignImage");
            PixpostAssignImageQuery query;
            query.contactId = contactId;
            // A null file name becomes an empty path, so the query holds a valid string either
            // way.
            query.imagePath = imageFile ? imageFile : u"";
            query.format = 1;
            // Negative ids are not looked up in the cache, and their query goes out without an
            // account.
            if (contactId >= 0)
            {
                // The lock covers only the cache lookup and is gone before the exchange, so a slow
                // request does not block other users of the cache.
                std::lock_guard guard(session->downloadLock);
                // Uses find because indexing would add an empty contact for an unknown id.
                auto cached = session->contactCache.find(contactId);
                if (cached != session->contactCache.end() && !cached->second.accounts.empty())
                {
                    const PixpostAccount& account = cached->second.accounts.front();
                    if (!account.name.empty() && !account.type.empty())
                    {
                        // Only the first account counts, and only if both parts are present: name
                        // "home" and type "local" give "home;local". The text is a copy, so it
                        // stays valid after the lock is released.
                        query.account = account.name + u";" + account.type;
                    }
                }
            }
            // The query is a local whose address is passed on; that works because RunQuery
            // finishes the exchange before it returns. The reply carries nothing the caller needs,
            // so success alone is the answer.
            return RunQuery(*session, enumPixpostRequestKind_AssignImage,
                            EffectiveTimeout(*session, timeoutSeconds), &query,
                            [](PixpostReplyRecord*) { return PIXPOST_OK; });
        });
}

PixpostResult Pixpost_GetStatus(PixpostSession* handle, PixpostStatusResult* status,
                                std::int32_t timeoutSeconds)
{
    return GuardExport(
        "Pixpost_GetStatus", kException,
        [&]() -> PixpostResult
        {
            const CSessionHold hold(handle);
            PixpostSession* session = hold.Session();
            // The size field must be set by the caller, also before a second use, since
            // Pixpost_FreeStatusRet sets it to 0.
            if (!session || !status || status->size != 12)
            {
                return PIXPOST_E_BAD_ARGUMENT;
            }
            CExportTrace trace("GetDeviceStatus", handle, "\nGetDeviceStatus", "\nGetDeviceStatus");
            return RunQuery(*session, enumPixpostRequestKind_DeviceStatus,
                            EffectiveTimeout(*session, timeoutSeconds), nullptr,
                            [&](PixpostReplyRecord* reply)
                            {
                                status->count = 0;
                                status->entries = nullptr;
                                const auto* record = static_cast<PixpostDeviceStatus*>(reply);
                                if (!record || record->memoryCount <= 0)
                                {
                                    return PIXPOST_OK;
                                }
                                // Zeroed, because FreeStatusEntries may walk the array before all
                                // its slots are filled.
                                status->entries =
                                    new (std::nothrow) PixpostMemoryEntry*[record->memoryCount]();
                                if (!status->entries)
                                {
                                    return PIXPOST_E_OUT_OF_MEMORY;
                                }
                                // Set before the loop so that the clean-up covers the whole array,
                                // the entry that failed included.
                                status->count = record->memoryCount;
                                for (std::int32_t i = 0; i < record->memoryCount; ++i)
                                {
                                    // A gap in the record stays a null entry at the same index and
                                    // is still counted.
                                    if (!record->memory[i])
                                    {
                                        continue;
                                    }
                                    if (const int made = MakeMemoryEntry(*record->memory[i],
                                                                         &status->entries[i]);
                                        made != PIXPOST_OK)
                                    {
                                        // Frees the finished entries and the half-made one, and
                                        // resets count and pointer for the caller.
                                        FreeStatusEntries(status);
                                        return made;
                                    }
                                }
                                return PIXPOST_OK;
                            });
        });
}

// Needs no session: the arrays belong to the caller and can be freed after the session is
// destroyed.
PixpostResult FreeContactGroups(PixpostGroupsResult* groups)
{
    return GuardExport("FreeContactGroups", kException,
                       [&]() -> PixpostResult
                       {
                           if (!groups)
                           {
                               return PIXPOST_E_BAD_ARGUMENT;
                           }
                           // The format must be the one the structure was filled with, since it
                           // decides whether the slots are freed as texts or as entries.
                           if (groups->format == PIXPOST_GROUPS_NAMES && groups->count > 0 &&
                               groups->names)
                           {
                               for (std::int32_t i = 0; i < groups->count; ++i)
                               {
                                   // Slots left null for missing names need no test, as deleting
                                   // null does nothing.
                                   delete[] groups->names[i];
                               }
                               delete[] groups->names;
                               // With count and pointer reset, a second call does nothing and
                               // still answers PIXPOST_OK.
                               groups->count = 0;
                               groups->names = nullptr;
                           }
                           else if (groups->format == PIXPOST_GROUPS_ENTRIES)
                           {
                               // The helper's own code is not passed on, so freeing an empty
                               // structure also counts as success.
                               FreeGroupEntries(&groups->count, &groups->entries);
                               groups->count = 0;
                           }
                           return PIXPOST_OK;
                       });
}

PixpostResult Pixpost_FreeContacts(PixpostContactList* list)
{
    // Only a null list is refused here; for any other the answer is that of FreeContactList.
    return GuardExport("Pixpost_FreeContacts", kException,
                       [&]() -> PixpostResult
                       { return list ? FreeContactList(list) : PIXPOST_E_BAD_ARGUMENT; });
}

PixpostResult Pixpost_FreeStatusRet(PixpostStatusResult* status)
{
    return GuardExport("Pixpost_FreeStatusRet", kException,
                       [&]() -> PixpostResult
                       {
                           if (!status || status->size != 12)
                           {
                               return PIXPOST_E_BAD_ARGUMENT;
                           }
                           FreeStatusEntries(status);
                           // Marks the structure as freed: a second call is refused with
                           // PIXPOST_E_BAD_ARGUMENT, and the size has to be set to 12 again before
                           // the structure is reused.
                           status->size = 0;
                           return PIXPOST_OK;
                       });
}
