// The generators that read the phone's address book: group names, the
// full group list with the groups' sources, and contacts block by block.

#include "lib/agentclients/portal/PacketGenerators.h"
#include "platform/base/format.h"

#include <cstring>
#include <new>

namespace Pixpost
{
namespace
{
// Both group generators send this same request; they differ only in how they read the reply.
constexpr char16_t kGroupsUri[] = u"/personalportal/contact?c=6";

// "GroupReadResp" with its "TotalCount" (a decimal text) and "GroupArray".
struct GroupReply
{
    const Json::Value* resp = nullptr;
    const Json::Value* count = nullptr;
    const Json::Value* array = nullptr;
};

// The pointers lead into root, which must outlive the result. A "GroupReadResp" that is not an
// object still sets resp but leaves count and array null, which lets a caller tell a missing reply
// object from a malformed one.
GroupReply FindGroupReply(const Json::Value& root)
{
    GroupReply reply;
    reply.resp = Member(root, "GroupReadResp");
    if (reply.resp && reply.resp->isObject())
    {
        reply.count = Member(*reply.resp, "TotalCount");
        reply.array = Member(*reply.resp, "GroupArray");
    }
    return reply;
}

// Callers check that the value is a string first, so the result of ReadJsonText is not looked at
// here.
std::int32_t CountOf(const Json::Value& count)
{
    std::u16string text;
    ReadJsonText(count, text);
    return AtoiOf(text);
}

// Joins the parts with semicolons and keeps empty ones: "Friends", an empty name, an empty type
// and id 7 give "Friends;;;7".
std::u16string KeyOf(const std::u16string& first, const std::u16string& name,
                     const std::u16string& type, std::uint32_t id)
{
    return first + u";" + name + u";" + type + u";" + platform::base::Format(u"%u", id);
}

// A group object with two or more keys, and its sources after it.
void AddGroup(const Json::Value& group, std::vector<PixpostContactGroup>& entries)
{
    // Values of an unexpected kind are passed over here, where ReadContact would reject them. For
    // an empty list, a group "Friends" with two sources yields the group at index 0 with parent
    // -1, then the sources at 1 and 2 with parent 0 and kind 3. Without a usable "GroupName" the
    // group itself is dropped, and its sources are added with parent -1 and kind 2.
    PixpostContactGroup entry;
    bool named = false;
    const Json::Value* sources = nullptr;
    for (const std::string& key : group.getMemberNames())
    {
        const Json::Value& value = group[key];
        if (key == "GroupName" && value.isString() && !value.asString().empty())
        {
            ReadJsonText(value, entry.displayName);
            // Nothing is appended until the key loop ends, so the current size is the position
            // this entry will get.
            entry.index = static_cast<std::int32_t>(entries.size());
            named = true;
        }
        else if (key == "Id" && IsJsonInteger(value))
        {
            entry.id = static_cast<std::uint32_t>(LowWord(value));
        }
        else if (key == "Type" && value.isString())
        {
            ReadJsonText(value, entry.type);
        }
        else if (key == "Name" && value.isString())
        {
            ReadJsonText(value, entry.name);
        }
        else if (key == "SourceArray" && value.isArray())
        {
            // Only remembered here: the group has to enter the list before its sources, whatever
            // order the keys come in.
            sources = &value;
        }
    }
    if (named)
    {
        entry.parentIndex = -1;
        // Id 0xFFFF alone gives kind 1; id 7, for example, gives kind 2.
        entry.kind = entry.id == 0xFFFF ? 1 : 2;
        entry.key = KeyOf(entry.displayName, entry.name, entry.type, entry.id);
        entries.push_back(entry);
    }
    const std::int32_t parent = named ? entry.index : -1;
    // One arm of the conditional is a temporary, so the loop runs over a copy of the source array
    // that lives until the loop ends. Without "SourceArray" that copy is an empty array and
    // nothing is added.
    for (const Json::Value& source : sources ? *sources : Json::Value(Json::arrayValue))
    {
        const Json::Value* name = Member(source, "Name");
        const Json::Value* type = Member(source, "Type");
        const Json::Value* friendly = Member(source, "Friendly");
        const Json::Value* id = Member(source, "Id");
        // A source needs all four keys with the right kinds; one that falls short is skipped and
        // the others are still added.
        if (!name || !name->isString() || !type || !type->isString() || !friendly ||
            !friendly->isString() || !id || !IsJsonInteger(*id))
        {
            continue;
        }
        PixpostContactGroup item;
        ReadJsonText(*name, item.name);
        ReadJsonText(*type, item.type);
        ReadJsonText(*friendly, item.displayName);
        item.id = static_cast<std::uint32_t>(LowWord(*id));
        item.index = static_cast<std::int32_t>(entries.size());
        item.parentIndex = parent;
        // Follows the parent, so a source below a named group is 3 and one without a parent is 2.
        item.kind = parent != -1 ? 3 : 2;
        item.key = KeyOf(item.displayName, item.name, item.type, item.id);
        entries.push_back(item);
    }
}

// A missing key counts as success and leaves target as it was; only a value that is present can
// fail.
bool ReadText(const Json::Value& object, const char* key, std::u16string& target)
{
    const Json::Value* value = Member(object, key);
    return !value || ReadJsonText(*value, target);
}

// Same rule as ReadText: a missing key keeps the target's value and returns true, while a value
// that is not an integer returns false. The cast narrows to the field's own type.
template <class Integer>
bool ReadInteger(const Json::Value& object, const char* key, Integer& target)
{
    const Json::Value* value = Member(object, key);
    if (value && !IsJsonInteger(*value))
    {
        return false;
    }
    if (value)
    {
        target = static_cast<Integer>(LowWord(*value));
    }
    return true;
}

// One element of "ContactRecord"; false for a value of the wrong kind.
bool ReadContact(const Json::Value& object, PixpostContact& contact)
{
    // These keys are all optional. When this returns false the contact may be partly filled, so
    // the caller must discard it.
    if (!ReadText(object, "FirstName", contact.firstName) ||
        !ReadText(object, "LastName", contact.lastName) ||
        !ReadText(object, "DisplayName", contact.displayName) ||
        !ReadInteger(object, "Id", contact.id))
    {
        return false;
    }
    // A contact without "Number" just has no numbers, but one bad element fails the whole contact,
    // and with it the whole block in ParseResponse.
    if (const Json::Value* numbers = Member(object, "Number"))
    {
        if (!numbers->isArray())
        {
            return false;
        }
        for (const Json::Value& element : *numbers)
        {
            PixpostPhoneNumber number;
            if (!element.isObject() || !ReadText(element, "Value", number.value) ||
                !ReadText(element, "SubType", number.subType) ||
                !ReadInteger(element, "Index", number.index) ||
                !ReadInteger(element, "Type", number.type))
            {
                return false;
            }
            contact.numbers.push_back(std::move(number));
        }
    }
    if (const Json::Value* accounts = Member(object, "Accounts"))
    {
        if (!accounts->isArray())
        {
            return false;
        }
        for (const Json::Value& element : *accounts)
        {
            // An account must have all four of its keys.
            PixpostAccount account;
            // ReadText and ReadInteger accept a missing key, so presence has to be tested
            // separately before they run.
            if (!element.isObject() || !Member(element, "Name") || !Member(element, "Type") ||
                !Member(element, "Friendly") || !Member(element, "Access") ||
                !ReadText(element, "Name", account.name) ||
                !ReadText(element, "Type", account.type) ||
                !ReadText(element, "Friendly", account.friendly) ||
                !ReadInteger(element, "Access", account.access))
            {
                return false;
            }
            contact.accounts.push_back(std::move(account));
        }
    }
    return true;
}
} // namespace

// The query argument is ignored, since the request has no parameters that vary.
int CGetGroupsHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers, PixpostRequestBody& body,
                                                std::int32_t timeoutSeconds, const void*)
{
    return BuildBase(headers, body, timeoutSeconds, u"GET", kGroupsUri);
}

// The record stays in a unique_ptr until it is complete, so any failure on the way leaves *reply
// null. Unlike the Ex generator, this one treats a reply without "GroupReadResp" as bad.
int CGetGroupsHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    Json::Value root;
    if (const int read = ParseJsonReply(request, root); read != PIXPOST_OK)
    {
        return read;
    }
    const GroupReply groups = FindGroupReply(root);
    if (!groups.count || !groups.array || !groups.count->isString() || !groups.array->isArray())
    {
        return PIXPOST_E_BAD_REPLY;
    }
    const std::int32_t count = CountOf(*groups.count);
    // The sign is tested first because a negative count would turn into a large unsigned number in
    // the cast. A "TotalCount" of "3" with two array elements is refused.
    if (count < 0 || static_cast<Json::ArrayIndex>(count) != groups.array->size())
    {
        return PIXPOST_E_BAD_REPLY;
    }
    auto names = std::unique_ptr<PixpostGroupNames>(new (std::nothrow) PixpostGroupNames(kTypeId));
    // The array is zeroed and one longer than the count, so it ends in a null pointer, and a reply
    // with no groups still gets a valid array holding just that null.
    if (!names ||
        !(names->names = new (std::nothrow) WCHAR*[static_cast<std::size_t>(count) + 1]()))
    {
        return PIXPOST_E_BAD_REPLY;
    }
    names->count = count;
    for (Json::ArrayIndex i = 0; i < groups.array->size(); ++i)
    {
        const Json::Value& element = (*groups.array)[i];
        std::u16string name;
        // A group without a name becomes an empty string instead of being skipped, which keeps
        // names[i] in step with the array and the count true.
        if (const Json::Value* groupName = Member(element, "GroupName"))
        {
            if (!groupName->isString())
            {
                return PIXPOST_E_BAD_REPLY;
            }
            ReadJsonText(*groupName, name);
        }
        WCHAR* copy = new (std::nothrow) WCHAR[name.size() + 1];
        if (!copy)
        {
            return PIXPOST_E_BAD_REPLY;
        }
        std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        names->names[i] = copy;
    }
    *reply = names.release();
    return PIXPOST_OK;
}

int CGetGroupsHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    // The cast gives null for an empty reply or another record type; those pass the format test
    // and are left for FreeOwn to judge. A names record with a different format is refused before
    // anything is freed.
    auto* names = reply && *reply ? dynamic_cast<PixpostGroupNames*>(*reply) : nullptr;
    if (names && names->format != PIXPOST_GROUPS_NAMES)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    return FreeOwn<PixpostGroupNames>(reply, kTagGroupNames);
}

int CGetGroupsHttpPacketGeneratorEx::BuildRequest(PixpostHeaderMap& headers,
                                                  PixpostRequestBody& body,
                                                  std::int32_t timeoutSeconds, const void*)
{
    return BuildBase(headers, body, timeoutSeconds, u"GET", kGroupsUri);
}

// Builds one flat list in which each entry's index is its own position and sources point back to
// their group through parentIndex. A reply without "GroupReadResp" succeeds with an empty list,
// while one that has it in the wrong shape is refused.
int CGetGroupsHttpPacketGeneratorEx::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    Json::Value root;
    if (const int read = ParseJsonReply(request, root); read != PIXPOST_OK)
    {
        return read;
    }
    auto list = std::unique_ptr<PixpostGroupList>(new (std::nothrow) PixpostGroupList(kTypeId));
    if (!list)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    const GroupReply groups = FindGroupReply(root);
    if (groups.resp)
    {
        if (!groups.resp->isObject() || !groups.count || !groups.count->isString() ||
            !groups.array || !groups.array->isArray())
        {
            return PIXPOST_E_BAD_REPLY;
        }
        const std::int32_t count = CountOf(*groups.count);
        // The count is compared with the groups in the reply, not with the resulting list, which
        // grows with each source and shrinks with each group passed over.
        if (count < 0 || static_cast<Json::ArrayIndex>(count) != groups.array->size())
        {
            return PIXPOST_E_BAD_REPLY;
        }
        for (const Json::Value& group : *groups.array)
        {
            if (!group.isObject())
            {
                continue;
            }
            // Such an entry gets kind 0 and its bare display name as key, without the semicolons
            // of KeyOf. Its index counts sources too: after one named group with two sources it is
            // 3. A single key other than "GroupName" adds nothing, and an empty object goes to
            // AddGroup, which adds nothing either.
            if (group.size() == 1)
            {
                // A group given by its name alone.
                const Json::Value* name = Member(group, "GroupName");
                PixpostContactGroup entry;
                if (name && name->isString() && ReadJsonText(*name, entry.displayName) &&
                    !entry.displayName.empty())
                {
                    entry.key = entry.displayName;
                    entry.index = static_cast<std::int32_t>(list->entries.size());
                    entry.kind = 0;
                    list->entries.push_back(entry);
                }
                continue;
            }
            AddGroup(group, list->entries);
        }
    }
    *reply = list.release();
    return PIXPOST_OK;
}

int CGetGroupsHttpPacketGeneratorEx::FreeResult(PixpostReplyRecord** reply)
{
    return FreeOwn<PixpostGroupList>(reply, kTagGroupList);
}

int CGetContactsHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers,
                                                  PixpostRequestBody& body,
                                                  std::int32_t timeoutSeconds, const void* query)
{
    const auto* contacts = static_cast<const PixpostContactsQuery*>(query);
    // The query arrives untyped, so its size field is checked before the rest is used. Blocks
    // count from 1; zero and negative numbers are refused.
    if (!contacts || contacts->size != kContactsQuerySize || contacts->block <= 0)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    // Block 2 with group id "5" ends up as "blk=2" in the middle and "&g=5" at the end; an empty
    // group id leaves the last part out, so no group is named.
    std::u16string uri = platform::base::Format(
        u"/personalportal/contact?c=1&blk=%d&f=1100000100&s=1&o=0", contacts->block);
    if (!contacts->groupId.empty())
    {
        uri += u"&g=" + contacts->groupId;
    }
    return BuildBase(headers, body, timeoutSeconds, u"GET", uri);
}

int CGetContactsHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    Json::Value root;
    if (const int read = ParseJsonReply(request, root); read != PIXPOST_OK)
    {
        return read;
    }
    const Json::Value* resp = Member(root, "ContactReadMultiResp");
    // A missing reply object gets a different code from one of the wrong kind, so callers can tell
    // the two apart.
    if (!resp)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    if (!resp->isObject())
    {
        return PIXPOST_E_BAD_REPLY;
    }
    auto block =
        std::unique_ptr<PixpostContactBlock>(new (std::nothrow) PixpostContactBlock(kTypeId));
    if (!block)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    // Pairs each key with the field it fills. All five must be present and be integers, unlike the
    // optional keys of a contact, and they are read first because the checks below depend on
    // totalCount and count.
    const std::pair<const char*, std::int32_t*> counters[] = {{"TotalBlocks", &block->totalBlocks},
                                                              {"TotalCount", &block->totalCount},
                                                              {"Count", &block->count},
                                                              {"BlockSize", &block->blockSize},
                                                              {"BlockIndex", &block->blockIndex}};
    for (const auto& [key, target] : counters)
    {
        const Json::Value* value = Member(*resp, key);
        if (!value || !IsJsonInteger(*value))
        {
            return PIXPOST_E_BAD_REPLY;
        }
        *target = LowWord(*value);
    }
    const Json::Value* phoneBook = Member(*resp, "PhoneBook");
    // "PhoneBook" may be absent only when the total is zero; when present it must be an object
    // even then.
    if ((!phoneBook && block->totalCount != 0) || (phoneBook && !phoneBook->isObject()))
    {
        return PIXPOST_E_BAD_REPLY;
    }
    // With a count below 1 the records are not looked at. Otherwise their number must match
    // exactly: a count of 2 without a "PhoneBook" leaves records null and is refused, even when
    // the total is 0.
    if (block->count >= 1)
    {
        const Json::Value* records = phoneBook ? Member(*phoneBook, "ContactRecord") : nullptr;
        if (!records || !records->isArray() ||
            records->size() != static_cast<Json::ArrayIndex>(block->count))
        {
            return PIXPOST_E_BAD_REPLY;
        }
        block->contacts.reserve(records->size());
        for (const Json::Value& element : *records)
        {
            PixpostContact contact;
            // One unreadable contact rejects the whole block, so a caller gets all of the
            // announced contacts or none.
            if (!element.isObject() || !ReadContact(element, contact))
            {
                return PIXPOST_E_BAD_REPLY;
            }
            block->contacts.push_back(std::move(contact));
        }
    }
    *reply = block.release();
    return PIXPOST_OK;
}

int CGetContactsHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    return FreeOwn<PixpostContactBlock>(reply, kTagContactBlock);
}
} // namespace Pixpost
