// The generators of the version, image-capability, picture, picture
// assignment and status operations.

#include "lib/agentclients/portal/PacketGenerators.h"
#include "lib/agentclients/portal/TextEncoding.h"
#include "platform/base/debug_output.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sys/stat.h>

namespace Pixpost
{
namespace
{
constexpr char kBoundary[] = "A4AD723FD7044842A6D0FC9620C7F908";
// The limit counts bytes of the finished query text, after the account has been URL-encoded, and
// is inclusive: 510 passes and 511 is refused.
constexpr std::size_t kQueryTextLimit = 510;

// True for anything stat can reach except a directory; symbolic links are followed, so a link to a
// folder is refused too. An empty path is false whatever stat says.
bool IsExistingFileAt(const std::u16string& path)
{
    // The struct keyword is needed here because the stat function hides the type of the same name.
    // The empty braces zero the fields.
    struct stat info
    {
    };
    const std::string narrow = platform::base::Utf16ToUtf8(path);
    return !path.empty() && stat(narrow.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}
} // namespace

// Version: the marker "DVK-API/" in the Server header.

int CGetVersionHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers,
                                                 PixpostRequestBody& body,
                                                 std::int32_t timeoutSeconds, const void*)
{
    // The path asks for the interface description, but ParseResponse takes the version from a
    // response header and never reads the body.
    return BuildBase(headers, body, timeoutSeconds, u"GET", u"/personalportal/api-info");
}

// Finds the marker in the Server header and copies what follows it into a new record. The reply
// pointer is cleared first, so it is null after every failure. A header that is missing, does not
// fit the buffer or lacks the marker gives PIXPOST_E_BAD_REPLY.
int CGetVersionHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    char16_t server[1024];
    DWORD size = sizeof server;
    if (!platform::net::HttpQueryInfoW(request, HTTP_QUERY_SERVER, server, &size, nullptr))
    {
        return PIXPOST_E_BAD_REPLY;
    }
    // On success the call leaves the length in bytes without the terminator, hence the division:
    // 30 bytes make a view of 15 characters.
    const std::u16string_view value(server, size / sizeof(char16_t));
    const std::size_t marker = value.find(u"DVK-API/");
    if (marker == std::u16string_view::npos)
    {
        return PIXPOST_E_BAD_REPLY;
    }
    // The marker is 8 characters long, and everything after it up to the end of the header is
    // kept. In "X DVK-API/1.5" the marker is at 2, so the version starts at 10 and is "1.5".
    const std::u16string_view version = value.substr(marker + 8);
    if (version.empty())
    {
        // A marker with nothing behind it counts as success but yields no record, so a caller has
        // to test the reply for null even after PIXPOST_OK.
        return PIXPOST_OK;
    }
    auto* record = new (std::nothrow) PixpostVersionReply(kTypeId);
    if (!record)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    record->version = version;
    *reply = record;
    return PIXPOST_OK;
}

int CGetVersionHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    return FreeOwn<PixpostVersionReply>(reply, kTagVersion);
}

// Image capabilities: "Supported_format" and "TN_size".

int CGetImageInfoHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers,
                                                   PixpostRequestBody& body,
                                                   std::int32_t timeoutSeconds, const void*)
{
    // This is the same path as the version request; only the i=2 parameter sets the two apart.
    return BuildBase(headers, body, timeoutSeconds, u"GET", u"/personalportal/api-info?i=2");
}

// Turns the JSON reply into a record holding the format bits and the thumbnail size. Both members
// are optional: a reply with neither succeeds and leaves the zeros PixpostImageInfo starts with. A
// member that is present but malformed fails the whole reply.
int CGetImageInfoHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    Json::Value root;
    if (const int read = ParseJsonReply(request, root); read != PIXPOST_OK)
    {
        return read;
    }
    // The unique_ptr frees the record on each early return below; ownership passes to the caller
    // only at the release near the end.
    auto record =
        std::unique_ptr<PixpostImageInfoReply>(new (std::nothrow) PixpostImageInfoReply(kTypeId));
    if (!record)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    PixpostImageInfo& info = record->info;
    if (const Json::Value* formats = Member(root, "Supported_format"); formats)
    {
        if (!formats->isArray() || formats->empty())
        {
            return PIXPOST_E_BAD_REPLY;
        }
        for (const Json::Value& format : *formats)
        {
            std::u16string text;
            // One entry that is not text or lacks "image/" rejects the entire list, not just that
            // entry.
            if (!format.isString() || !ReadJsonText(format, text) ||
                text.find(u"image/") == std::u16string::npos)
            {
                info.formats = 0;
                return PIXPOST_E_BAD_REPLY;
            }
            platform::base::OutputDebugStringW(u"Image Format");
            platform::base::OutputDebugStringW(text.c_str());
            // Skips the 6 characters of "image/", so "image/png" leaves "png". A reply listing
            // image/jpeg and image/png adds 1 and 2 and ends at 3, the value for both. Other
            // subtypes are accepted and add nothing.
            const std::u16string subtype = text.substr(text.find(u"image/") + 6);
            if (subtype.find(u"jpeg") != std::u16string::npos)
            {
                info.formats += 1;
            }
            else if (subtype.find(u"png") != std::u16string::npos)
            {
                info.formats += 2;
            }
        }
    }
    if (const Json::Value* size = Member(root, "TN_size"); size)
    {
        // An empty object is refused, yet an object with only one of the two keys passes and
        // leaves the other dimension at 0.
        if (!size->isObject() || size->empty())
        {
            return PIXPOST_E_BAD_REPLY;
        }
        const std::pair<const char*, std::int32_t*> dimensions[] = {
            {"TN_width", &info.thumbnailWidth}, {"TN_height", &info.thumbnailHeight}};
        for (const auto& [key, target] : dimensions)
        {
            if (const Json::Value* value = Member(*size, key); value)
            {
                std::u16string text;
                if (!ReadJsonText(*value, text))
                {
                    return PIXPOST_E_BAD_REPLY;
                }
                *target = AtoiOf(text);
            }
        }
    }
    *reply = record.release();
    return PIXPOST_OK;
}

int CGetImageInfoHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    return FreeOwn<PixpostImageInfoReply>(reply, kTagImageInfo);
}

// A contact's picture: the body and its content type.

int CGetImageHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers, PixpostRequestBody& body,
                                               std::int32_t timeoutSeconds, const void* query)
{
    // The query is an untyped pointer that must point to a 32-bit contact id. An id of 42 gives
    // "/personalportal/contact?c=10&i=42".
    if (!query)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    const std::int32_t contactId = *static_cast<const std::int32_t*>(query);
    return BuildBase(headers, body, timeoutSeconds, u"GET",
                     platform::base::Format(u"/personalportal/contact?c=10&i=%d", contactId));
}

// Works in two steps: the base class reads the body, then the content type is queried and both are
// joined in one PixpostImageData. Until that join the body belongs to this function, so each
// failure after the first step has to delete it.
int CGetImageHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    PixpostReplyRecord* body = nullptr;
    if (const int read = IHttpPacketGenerator::ParseResponse(request, &body); read != PIXPOST_OK)
    {
        return read;
    }
    char16_t contentType[32];
    DWORD size = sizeof contentType;
    if (!platform::net::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, contentType, &size,
                                       nullptr))
    {
        delete body;
        // The code returned here is the platform's last error, not one of the PIXPOST_E values.
        return static_cast<int>(platform::base::GetLastError());
    }
    auto* image = new (std::nothrow) PixpostImageData(kTypeId);
    if (!image)
    {
        delete body;
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    const std::u16string_view type(contentType, size / sizeof(char16_t));
    // The numbers match the PixpostImageInfo bits: 1 for JPEG, 2 for PNG. Any other content type
    // gives 0 and is still a success, so the caller decides what to do with it.
    image->format = type.find(u"jpeg") != std::u16string_view::npos  ? 1
                    : type.find(u"png") != std::u16string_view::npos ? 2
                                                                     : 0;
    // The cast is unchecked and relies on the base ParseResponse delivering a PixpostReplyBody.
    // From here on the image record owns the body.
    image->body = static_cast<PixpostReplyBody*>(body);
    *reply = image;
    return PIXPOST_OK;
}

int CGetImageHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    // The tag, the type id and the dynamic type must all agree before anything is deleted;
    // otherwise the record is left as it was. The pointer is nulled after the delete, so a second
    // call with it returns PIXPOST_E_BAD_ARGUMENT and does not free twice.
    if (!reply || !*reply || (*reply)->tag != kTagImageData || (*reply)->typeId != kTypeId ||
        !dynamic_cast<PixpostImageData*>(*reply))
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    // The owned body goes with it.
    delete *reply;
    *reply = nullptr;
    return PIXPOST_OK;
}

// Picture assignment: a multipart body of the query text and the image file.

int CAssignImageHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers,
                                                  PixpostRequestBody& body,
                                                  std::int32_t timeoutSeconds, const void* query)
{
    const auto* assign = static_cast<const PixpostAssignImageQuery*>(query);
    // The size field must equal the expected structure size, which catches a caller passing a
    // different structure. The image file must exist before any of the body is built.
    if (!assign || assign->size != kAssignImageQuerySize || !IsExistingFileAt(assign->imagePath))
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    std::string account;
    if (!assign->account.empty() && UrlEncodeText(assign->account, account) != PIXPOST_OK)
    {
        // An account that cannot be encoded is dropped and the request goes out without the Ac
        // parameter; it does not fail the assignment.
        account.clear();
    }
    // Contact 42 without an account gives "c=12&i=42", 9 bytes. With an account, "&Ac=" adds 4,
    // which leaves 497 bytes of the limit for the encoded account.
    const std::string queryText =
        account.empty()
            ? platform::base::Format("c=12&i=%d", assign->contactId)
            : platform::base::Format("c=12&i=%d&Ac=%s", assign->contactId, account.c_str());
    // A query past the form's limit (a very long account) is refused whole.
    if (queryText.size() > kQueryTextLimit)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    std::ifstream file(std::filesystem::path(platform::base::Utf16ToUtf8(assign->imagePath)),
                       std::ios::binary);
    std::string image;
    if (file)
    {
        image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // A file that could not be opened has its fail bit set without the end-of-file bit, and is
    // refused here.
    if (!file && !file.eof())
    {
        // The file is there but cannot be read whole.
        return PIXPOST_E_BAD_ARGUMENT;
    }
    const std::string boundary = kBoundary;
    std::string bytes;
    // Each part opens with two hyphens and the boundary, then its headers, then an empty line that
    // ends them. The line break before the next boundary belongs to the separator, so it does not
    // become part of the query text or the image. Two more hyphens after the last boundary close
    // the body.
    bytes += "--" + boundary + "\r\n";
    bytes += "Content-Disposition:application/x-www-form-urlencoded; name=\"QUERY\"\r\n";
    bytes += "Content-Type:application/x-www-form-urlencoded;charset=UTF-8\r\n";
    bytes += "\r\n";
    bytes += queryText;
    bytes += "\r\n--" + boundary + "\r\n";
    bytes += "Content-Disposition:form-data;name=\"IMAGE-STREAM\"\r\n";
    // Format 1 is sent as jpeg and every other value as png.
    bytes += std::string("Content-Type:image/") + (assign->format == 1 ? "jpeg" : "png") + "\r\n";
    bytes += "\r\n";
    bytes += image;
    bytes += "\r\n--" + boundary + "--\r\n";
    // The buffer comes from malloc, so whoever releases the body has to use free, not delete.
    auto* data = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (!data)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    const int result =
        BuildBase(headers, body, timeoutSeconds, u"POST", u"/personalportal/contact");
    // Set after BuildBase, so this value stands whatever that call put in the map. The header
    // carries the boundary without the leading hyphens used in the body.
    headers[u"Content-Type"] =
        u"multipart/form-data;boundary=" + platform::base::Utf8ToUtf16(boundary);
    // The body is handed over even when BuildBase reported an error, so the buffer stays reachable
    // through body on that path as well.
    body.data = data;
    body.length = static_cast<std::uint32_t>(bytes.size());
    // Counts the whole multipart body, separators and part headers included, not just the image.
    headers[u"Content-Length"] = platform::base::Format(u"%d", static_cast<int>(bytes.size()));
    return result;
}

// Reads nothing from the response, so its success says nothing about whether the phone accepted
// the picture.
int CAssignImageHttpPacketGenerator::ParseResponse(HINTERNET, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    return PIXPOST_OK;
}

int CAssignImageHttpPacketGenerator::FreeResult(PixpostReplyRecord**)
{
    // ParseResponse never creates a record, so there is nothing to free and any argument is
    // accepted.
    return PIXPOST_OK;
}

// Status: "StatusResp" with the battery, service, signal and memory entries.

int CDeviceStatusHttpPacketGenerator::BuildRequest(PixpostHeaderMap& headers,
                                                   PixpostRequestBody& body,
                                                   std::int32_t timeoutSeconds, const void*)
{
    return BuildBase(headers, body, timeoutSeconds, u"GET", u"/personalportal/status");
}

// Only the StatusResp object is required. Fields missing inside it keep the record's initial
// values, while a field of the wrong type rejects the whole reply. The unique_ptr holds the record
// until everything has been read, so no partly filled status reaches the caller.
int CDeviceStatusHttpPacketGenerator::ParseResponse(HINTERNET request, PixpostReplyRecord** reply)
{
    *reply = nullptr;
    Json::Value root;
    if (const int read = ParseJsonReply(request, root); read != PIXPOST_OK)
    {
        return read;
    }
    platform::base::OutputDebugStringW(u"Get Device Status:\n");
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    platform::base::OutputDebugStringA(Json::writeString(writer, root).c_str());
    auto status =
        std::unique_ptr<PixpostDeviceStatus>(new (std::nothrow) PixpostDeviceStatus(kTypeId));
    if (!status)
    {
        return PIXPOST_E_OUT_OF_MEMORY;
    }
    const Json::Value* resp = Member(root, "StatusResp");
    if (!resp || !resp->isObject())
    {
        return PIXPOST_E_BAD_REPLY;
    }
    const std::pair<const char*, std::u16string*> texts[] = {
        {"BatteryStatus", &status->batteryStatus}, {"ServiceState", &status->serviceState}};
    for (const auto& [key, target] : texts)
    {
        const Json::Value* value = Member(*resp, key);
        if (value && !ReadJsonText(*value, *target, true))
        {
            return PIXPOST_E_BAD_REPLY;
        }
    }
    const std::pair<const char*, std::int32_t*> levels[] = {
        {"SignalLevel", &status->signalLevel}, {"BatteryLevel", &status->batteryLevel}};
    for (const auto& [key, target] : levels)
    {
        const Json::Value* value = Member(*resp, key);
        if (value && !IsJsonInteger(*value))
        {
            return PIXPOST_E_BAD_REPLY;
        }
        if (value)
        {
            *target = LowWord(*value);
        }
    }
    const Json::Value* memory = Member(*resp, "Memory");
    if (memory && !memory->isArray())
    {
        return PIXPOST_E_BAD_REPLY;
    }
    if (memory)
    {
        // The trailing parentheses set every slot to null, and the count is stored before the
        // loop. If the second of three elements is bad, the record has a count of 3, one filled
        // slot and two null ones, so code that walks the array must expect nulls. An empty array
        // is valid and gives a count of 0.
        status->memory = new (std::nothrow) PixpostMemoryInfo*[memory->size()]();
        if (!status->memory)
        {
            return PIXPOST_E_OUT_OF_MEMORY;
        }
        status->memoryCount = static_cast<std::int32_t>(memory->size());
        Json::ArrayIndex i = 0;
        for (const Json::Value& element : *memory)
        {
            if (!element.isObject())
            {
                return PIXPOST_E_BAD_REPLY;
            }
            auto* info = new (std::nothrow) PixpostMemoryInfo;
            if (!info)
            {
                return PIXPOST_E_OUT_OF_MEMORY;
            }
            // The entry goes into the array before its fields are read, so the record already
            // holds it if one of them is refused.
            status->memory[i++] = info;
            const std::pair<const char*, std::u16string*> fields[] = {{"Storage", &info->storage},
                                                                      {"Unit", &info->unit},
                                                                      {"Avail", &info->avail},
                                                                      {"Total", &info->total},
                                                                      {"Type", &info->type}};
            for (const auto& [key, target] : fields)
            {
                const Json::Value* value = Member(element, key);
                if (value && !ReadJsonText(*value, *target, true))
                {
                    return PIXPOST_E_BAD_REPLY;
                }
            }
        }
    }
    *reply = status.release();
    return PIXPOST_OK;
}

int CDeviceStatusHttpPacketGenerator::FreeResult(PixpostReplyRecord** reply)
{
    return FreeOwn<PixpostDeviceStatus>(reply, kTagDeviceStatus, false);
}
} // namespace Pixpost
