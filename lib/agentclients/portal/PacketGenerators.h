#pragma once

// The portal's eight operations, one request generator each. A generator
// describes its request as a header map ("HTTP_METHOD", "Request-URI",
// "TIMEOUT", "Content-Type", ...) and an optional body, and turns the reply
// (read through the request handle the transport gives it) into one reply
// record, which only its own FreeResult frees. Generators hold no state and
// never connect themselves. Guarantees: a failing ParseResponse hands out
// no record and frees what it made; a body over kMaxReplyBytes is refused
// (9) instead of being held; a failing BuildRequest of a generator with a
// query leaves the header map as it was.

#include "lib/agentclients/portal/ReplyRecords.h"
#include "platform/net/wininet.h"

#include <json/json.h>
#include <map>
#include <memory>
#include <string>

namespace Pixpost
{
using PixpostHeaderMap = std::map<std::u16string, std::u16string>;

// The request body; data is malloc'd by the generator, freed by the transport.
struct PixpostRequestBody
{
    std::u16string unused;
    std::uint32_t length = 0;
    std::uint8_t* data = nullptr;
};

enum PixpostRequestKind : std::int32_t
{
    enumPixpostRequestKind_Version = 0,
    enumPixpostRequestKind_ImageInfo = 1,
    enumPixpostRequestKind_GroupNames = 2,
    enumPixpostRequestKind_GroupList = 3,
    enumPixpostRequestKind_Contacts = 4,
    enumPixpostRequestKind_Image = 5,
    enumPixpostRequestKind_AssignImage = 6,
    enumPixpostRequestKind_DeviceStatus = 7,
};

class IHttpPacketGenerator
{
public:
    static constexpr std::size_t kBodyStep = 0x300000;
    static constexpr std::size_t kMaxReplyBytes = 32 * 1024 * 1024;

    virtual ~IHttpPacketGenerator() = default;
    virtual int BuildRequest(PixpostHeaderMap& headers, PixpostRequestBody& body,
                             std::int32_t timeoutSeconds, const void* query);
    virtual std::u16string TypeId() const = 0;
    virtual int ParseResponse(HINTERNET request, PixpostReplyRecord** reply);
    virtual int FreeResult(PixpostReplyRecord** reply);

protected:
    // The base steps, then "HTTP_METHOD" and "Request-URI".
    int BuildBase(PixpostHeaderMap& headers, PixpostRequestBody& body, std::int32_t timeoutSeconds,
                  const char16_t* method, const std::u16string& uri);
    // The body as text, parsed; the root must be an object.
    int ParseJsonReply(HINTERNET request, Json::Value& root);
    // Frees a record of this generator's type id and tag as type T.
    template <class T>
    int FreeOwn(PixpostReplyRecord** reply, std::int32_t tag, bool checkTypeId = true)
    {
        if (!reply || !*reply || (*reply)->tag != tag ||
            (checkTypeId && (*reply)->typeId != TypeId()) || !dynamic_cast<T*>(*reply))
        {
            return PIXPOST_E_BAD_ARGUMENT;
        }
        delete *reply;
        *reply = nullptr;
        return PIXPOST_OK;
    }
};

#define PIXPOST_GENERATOR(Class, Id)                                                               \
    class Class : public IHttpPacketGenerator                                                      \
    {                                                                                              \
    public:                                                                                        \
        static constexpr const char16_t* kTypeId = Id;                                             \
        int BuildRequest(PixpostHeaderMap& headers, PixpostRequestBody& body,                      \
                         std::int32_t timeoutSeconds, const void* query) override;                 \
        std::u16string TypeId() const override { return kTypeId; }                                 \
        int ParseResponse(HINTERNET request, PixpostReplyRecord** reply) override;                 \
        int FreeResult(PixpostReplyRecord** reply) override;                                       \
    }

PIXPOST_GENERATOR(CGetVersionHttpPacketGenerator, u"F196A3B7-0508-41dd-BE3B-6B52B2C00476");
PIXPOST_GENERATOR(CGetImageInfoHttpPacketGenerator, u"DD468DFE-7301-4715-BC5B-99AC32EDC9D6");
PIXPOST_GENERATOR(CGetGroupsHttpPacketGenerator, u"628A5168-A81E-4750-9F80-0369F39EC9E5");
PIXPOST_GENERATOR(CGetGroupsHttpPacketGeneratorEx, u"8FE28E90-2E29-4134-9D9D-9A94A65657FA");
PIXPOST_GENERATOR(CGetContactsHttpPacketGenerator, u"FCAA71DC-A09F-424b-B619-8D2A4CB33B2C");
PIXPOST_GENERATOR(CGetImageHttpPacketGenerator, u"79162035-C423-4a1c-B8DE-D540485785C2");
PIXPOST_GENERATOR(CAssignImageHttpPacketGenerator, u"8158CE18-4BCA-4d50-B372-42A8731EDE50");
PIXPOST_GENERATOR(CDeviceStatusHttpPacketGenerator, u"393DBE9D-E0BB-4075-A958-C476AE72D29A");

#undef PIXPOST_GENERATOR

// JSON helpers of the parsers: integers are 64-bit in the tree and taken
// as their low 32 bits; strings convert with the given decoder, an empty
// one leaving the target as it was.
bool IsJsonInteger(const Json::Value& value);
// The member of an object, or null (also for a value that is no object).
const Json::Value* Member(const Json::Value& object, const char* key);
std::int32_t LowWord(const Json::Value& value);
bool ReadJsonText(const Json::Value& value, std::u16string& target, bool ansi = false);
// A decimal number read the way atoi reads it.
std::int32_t AtoiOf(const std::u16string& text);
} // namespace Pixpost
