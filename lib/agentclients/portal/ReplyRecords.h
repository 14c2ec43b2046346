/*
 * Defines the typed data exchanged with the generators. Each reply type passes its fixed tag and
 * the generator's type id to a common base, whose virtual destructor lets a record be released
 * through a base pointer. Query records travel the other way, as the untyped parameter of
 * PixpostExchange, so the caller and the generator must agree on the type.
 */
#pragma once

// What the portal's request generators hand back after parsing a reply,
// and the query records the exports hand in. Every reply record starts
// with a kind tag and the type id of the generator that made it; it is
// freed only by that generator's FreeResult, which checks both. Entries in
// lists carry a tag of their own. Records own their texts and arrays.

#include "lib/agentclients/portal/Pixpost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Pixpost
{
// Shares its value with kTagImageData, so the tag alone does not tell those two records apart; the
// type id has to be compared as well.
constexpr std::int32_t kTagReplyBody = 40;
constexpr std::int32_t kTagVersion = 60;
constexpr std::int32_t kTagImageInfo = 88;
constexpr std::int32_t kTagGroupNames = 44;
constexpr std::int32_t kTagGroupList = 48;
constexpr std::int32_t kTagContactBlock = 68;
constexpr std::int32_t kTagImageData = 40;
constexpr std::int32_t kTagDeviceStatus = 104;
constexpr std::int32_t kTagContactGroup = 132;
constexpr std::int32_t kTagContact = 188;
constexpr std::int32_t kTagMemoryInfo = 144;

struct PixpostReplyRecord
{
    PixpostReplyRecord(std::int32_t tag, std::u16string typeId)
        : tag(tag), typeId(std::move(typeId))
    {
    }
    // Runs after the derived destructor, so the tag is still intact while the derived members are
    // released.
    virtual ~PixpostReplyRecord() { tag = 0; }
    // Several derived records own raw buffers, and a copy would free them a second time.
    PixpostReplyRecord(const PixpostReplyRecord&) = delete;
    PixpostReplyRecord& operator=(const PixpostReplyRecord&) = delete;
    std::u16string TypeId() const { return typeId; }

    std::int32_t tag;
    std::u16string typeId;
};

// The raw body; the buffer always has room for a zero byte after length.
struct PixpostReplyBody : PixpostReplyRecord
{
    explicit PixpostReplyBody(std::u16string typeId)
        : PixpostReplyRecord(kTagReplyBody, std::move(typeId))
    {
    }
    ~PixpostReplyBody() override;

    // Must come from malloc, since the destructor calls free.
    std::uint8_t* data = nullptr; // malloc'd
    std::uint32_t length = 0;
};

struct PixpostVersionReply : PixpostReplyRecord
{
    explicit PixpostVersionReply(std::u16string typeId)
        : PixpostReplyRecord(kTagVersion, std::move(typeId))
    {
    }
    std::u16string version;
};

struct PixpostImageInfoReply : PixpostReplyRecord
{
    explicit PixpostImageInfoReply(std::u16string typeId)
        : PixpostReplyRecord(kTagImageInfo, std::move(typeId))
    {
    }
    PixpostImageInfo info;
};

struct PixpostGroupNames : PixpostReplyRecord
{
    explicit PixpostGroupNames(std::u16string typeId)
        : PixpostReplyRecord(kTagGroupNames, std::move(typeId))
    {
    }
    ~PixpostGroupNames() override;

    std::uint32_t format = PIXPOST_GROUPS_NAMES;
    // The destructor deletes names[0] to names[count - 1], so count must not exceed the array's
    // length.
    std::int32_t count = 0;
    WCHAR** names = nullptr; // new[], each name new[]
};

struct PixpostContactGroup
{
    std::int32_t tag = kTagContactGroup;
    std::uint32_t id = 0xFFFF;
    std::int32_t index = -1;
    std::u16string key;
    std::u16string displayName;
    std::u16string type;
    std::u16string name;
    // -1, as in index, is the value until one is set.
    std::int32_t parentIndex = -1;
    std::int32_t kind = 4;
};

struct PixpostGroupList : PixpostReplyRecord
{
    explicit PixpostGroupList(std::u16string typeId)
        : PixpostReplyRecord(kTagGroupList, std::move(typeId))
    {
    }
    std::vector<PixpostContactGroup> entries;
};

struct PixpostPhoneNumber
{
    std::u16string value;
    std::int32_t type = 0;
    std::u16string subType;
    std::int32_t index = 0;
};

struct PixpostAccount
{
    std::u16string name;
    std::u16string friendly;
    std::uint32_t access = 0;
    std::u16string type;
};

struct PixpostContact
{
    std::int32_t tag = kTagContact;
    std::uint32_t wordA = 8;
    std::uint32_t wordB = 0;
    // Key of the session's contactCache. Contacts left at -1 share one key, and the cache keeps
    // the first of them.
    std::int32_t id = -1;
    std::u16string text1;
    std::u16string firstName;
    std::u16string lastName;
    std::u16string displayName;
    std::u16string text5;
    std::vector<PixpostPhoneNumber> numbers;
    std::vector<PixpostAccount> accounts;
};

// One numbered part of the contact list. The downloads trust neither totals nor index until
// checked, and size their lists from totalCount or contacts.size(), not from count.
struct PixpostContactBlock : PixpostReplyRecord
{
    explicit PixpostContactBlock(std::u16string typeId)
        : PixpostReplyRecord(kTagContactBlock, std::move(typeId))
    {
    }
    std::int32_t totalBlocks = 0;
    std::int32_t blockIndex = 0;
    std::int32_t totalCount = 0;
    std::int32_t count = 0;
    // Passed on to the callback in the header; the downloads compute nothing from it.
    std::int32_t blockSize = 0;
    std::vector<PixpostContact> contacts;
};

struct PixpostImageData : PixpostReplyRecord
{
    explicit PixpostImageData(std::u16string typeId)
        : PixpostReplyRecord(kTagImageData, std::move(typeId))
    {
    }
    ~PixpostImageData() override;

    std::uint32_t format = 0; // 1 JPEG, 2 PNG, 0 neither
    // Owned, and deleted directly with this record rather than through a generator's FreeResult.
    PixpostReplyBody* body = nullptr;
};

struct PixpostMemoryInfo
{
    std::int32_t tag = kTagMemoryInfo;
    std::u16string storage;
    std::u16string unit;
    std::u16string avail;
    std::u16string total;
    std::u16string type;
};

struct PixpostDeviceStatus : PixpostReplyRecord
{
    explicit PixpostDeviceStatus(std::u16string typeId)
        : PixpostReplyRecord(kTagDeviceStatus, std::move(typeId))
    {
    }
    ~PixpostDeviceStatus() override;

    std::u16string batteryStatus;
    std::u16string serviceState;
    std::int32_t signalLevel = 1;
    std::int32_t memoryCount = 0;
    std::int32_t batteryLevel = 1;
    // An entry is deleted only while its tag is not 0, so the tag must stay set for as long as the
    // array owns the entry.
    PixpostMemoryInfo** memory = nullptr; // new[], entries new
};

// Fixed numbers rather than sizeof, so they do not follow when a member is added to the structs
// below.
constexpr std::uint32_t kContactsQuerySize = 36;
constexpr std::uint32_t kAssignImageQuerySize = 68;

struct PixpostContactsQuery
{
    std::uint32_t size = kContactsQuerySize;
    // Counts from 1. The downloads reuse one query and change only this field between requests.
    std::int32_t block = 1;
    std::u16string groupId;
};

struct PixpostAssignImageQuery
{
    std::uint32_t size = kAssignImageQuerySize;
    std::int32_t contactId = 0;
    std::u16string imagePath;
    std::uint32_t format = 1; // 1 JPEG, anything else PNG
    std::u16string account;
};
} // namespace Pixpost
