#pragma once

// Pixpost, the client of the personal portal service on a connected phone
// (HTTP on port 8080 of the phone's address): the portal's interface
// version, contact-image capabilities, contact groups, contacts (at once,
// or block by block with a callback and cancellation), a contact's image,
// assigning an image and the phone's storage status, plus a stand-alone
// call that tells the phone the PC's time and time zone. Structures the
// library fills are freed with the matching free function. ELF exports by
// name; the ordinals of the Windows build are kept by no caller.

#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <cstdint>

using PixpostResult = std::int32_t;

constexpr PixpostResult PIXPOST_OK = 0;
constexpr PixpostResult PIXPOST_E_OUT_OF_MEMORY = 2;
constexpr PixpostResult PIXPOST_E_NO_URI = 3;
constexpr PixpostResult PIXPOST_E_SESSION = 4;
constexpr PixpostResult PIXPOST_E_FACTORY_EXISTS = 5;
constexpr PixpostResult PIXPOST_E_BAD_ARGUMENT = 6;
constexpr PixpostResult PIXPOST_E_TIMEOUT = 7;
constexpr PixpostResult PIXPOST_E_NO_GENERATOR = 8;
constexpr PixpostResult PIXPOST_E_BAD_REPLY = 9;
constexpr PixpostResult PIXPOST_E_IMAGE_FILE = 10;
constexpr PixpostResult PIXPOST_E_NOT_JSON = 11;
constexpr PixpostResult PIXPOST_E_NO_IMAGE = 12;
constexpr PixpostResult PIXPOST_E_TASK_EXISTS = 14;
constexpr PixpostResult PIXPOST_E_CANCELLED = 16;
constexpr PixpostResult PIXPOST_E_NO_RECORD = 50000;
// 50000 + the HTTP status for 400, 401, 403, 404, 405, 407, 500 and 504.
constexpr PixpostResult PIXPOST_E_HTTP_BASE = 50000;

// The session handle: opaque, checked by every call that takes it.
struct PixpostSession;

struct PixpostImageInfo
{
    std::uint32_t size = 24;
    std::int32_t thumbnailWidth = 0;
    std::int32_t thumbnailHeight = 0;
    std::uint64_t formats = 0; // 1 JPEG, 2 PNG, 3 both
};

struct PixpostGroupEntry
{
    std::uint32_t size;
    std::int32_t index;
    WCHAR* key;
    WCHAR* displayName;
    WCHAR* type;
    WCHAR* name;
    std::int32_t parentIndex;
    std::int32_t kind;
};

constexpr std::uint32_t PIXPOST_GROUPS_NAMES = 12;
constexpr std::uint32_t PIXPOST_GROUPS_ENTRIES = 16;

struct PixpostGroupsResult
{
    std::uint32_t format;
    std::int32_t count;
    WCHAR** names;
    PixpostGroupEntry** entries;
};

struct PixpostNumberEntry
{
    WCHAR value[64];
    std::int32_t type;
    WCHAR subType[64];
    std::int32_t index;
};

constexpr std::size_t PIXPOST_CONTACT_TEXT = 260;

struct PixpostContactEntry
{
    std::uint32_t size;
    std::uint32_t wordA;
    std::uint32_t wordB;
    std::int32_t id;
    WCHAR text1[PIXPOST_CONTACT_TEXT];
    WCHAR firstName[PIXPOST_CONTACT_TEXT];
    WCHAR lastName[PIXPOST_CONTACT_TEXT];
    WCHAR displayName[PIXPOST_CONTACT_TEXT];
    WCHAR text5[PIXPOST_CONTACT_TEXT];
    std::int32_t numberCount;
    PixpostNumberEntry** numbers;
};

struct PixpostContactList
{
    std::int32_t count;
    PixpostContactEntry** entries;
};

struct PixpostMemoryEntry
{
    std::uint32_t size;
    WCHAR* storage;
    WCHAR* unit;
    WCHAR* avail;
    WCHAR* total;
    WCHAR* type;
};

struct PixpostStatusResult
{
    std::uint32_t size;
    std::int32_t count;
    PixpostMemoryEntry** entries;
};

struct PixpostContactsHeader
{
    std::int32_t totalCount;
    std::int32_t totalBlocks;
    std::int32_t blockSize;
};

// Phase 0: data is the PixpostContactsHeader, block null, result ignored.
// Phase 1: data is a PixpostContactList that the callback now owns (it frees
// it with Pixpost_FreeContacts), block the number just delivered; a result
// above 0 names the block to fetch next.
using PixpostContactsCallback = std::int32_t (*)(std::int32_t phase, std::int32_t taskId,
                                                 void* data, std::int32_t* block);

// The version buffer Pixpost_GetDVKVersion assumes, its terminator included.
constexpr std::uint32_t PIXPOST_VERSION_CHARS = 64;

CORVANA_EXPORT [[nodiscard]] std::int32_t
Pixpost_SendInitInfoToDevice(const WCHAR* address, std::int32_t attempts, std::int32_t retries);
CORVANA_EXPORT [[nodiscard]] PixpostResult
Pixpost_CreateSession(PixpostSession** out, const WCHAR* address, const WCHAR* imageFolder,
                      std::int32_t defaultTimeoutSeconds);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_DestorySession(PixpostSession* session);
// Assumes a buffer of PIXPOST_VERSION_CHARS; 6 when the version does not fit.
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_GetDVKVersion(PixpostSession* session,
                                                                 WCHAR* version);
// As Pixpost_GetDVKVersion with the buffer's size in characters.
CORVANA_EXPORT [[nodiscard]] PixpostResult
Pixpost_GetDVKVersionEx(PixpostSession* session, WCHAR* version, std::uint32_t size);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_GetContactImageInfo(PixpostSession* session,
                                                                       PixpostImageInfo* info);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_GetContactGroups(PixpostSession* session,
                                                                    PixpostGroupsResult* groups,
                                                                    std::int32_t timeoutSeconds);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_GetContacts(PixpostSession* session,
                                                               PixpostContactList* list,
                                                               std::int32_t timeoutSeconds,
                                                               const WCHAR* groupId);
// imagePath: a buffer of MAX_PATH - 1 characters, terminator included.
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_GetImageByID(PixpostSession* session,
                                                                std::int32_t contactId,
                                                                WCHAR* imagePath,
                                                                std::uint32_t* format);
CORVANA_EXPORT [[nodiscard]] PixpostResult
Pixpost_AssignImage(PixpostSession* session, std::int32_t contactId, const WCHAR* imageFile,
                    std::int32_t unused, std::int32_t timeoutSeconds);
CORVANA_EXPORT [[nodiscard]] PixpostResult FreeContactGroups(PixpostGroupsResult* groups);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_FreeContacts(PixpostContactList* list);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_GetStatus(PixpostSession* session,
                                                             PixpostStatusResult* status,
                                                             std::int32_t timeoutSeconds);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_FreeStatusRet(PixpostStatusResult* status);
CORVANA_EXPORT [[nodiscard]] PixpostResult
Pixpost_GetContactsEx(PixpostSession* session, PixpostContactsCallback callback,
                      std::int32_t taskId, std::int32_t timeoutSeconds, const WCHAR* groupId);
CORVANA_EXPORT [[nodiscard]] PixpostResult Pixpost_CancelGetContacts(PixpostSession* session,
                                                                     std::int32_t taskId);
