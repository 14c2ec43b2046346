// The VRK exports: client handles, their options and the commands.

#include "lib/agentclients/hostagent/Hostchat.h"

#include "lib/agentclients/hostagent/HostDeviceAgent.h"
#include "lib/agentclients/hostagent/Marshalers.h"
#include "lib/agentclients/hostagent/NDimWalk.h"
#include "platform/base/handle_table.h"
#include "platform/base/text.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <new>
#include <optional>

namespace
{
using Hostchat::NDimPath;
using platform::logging::GuardExport;

// What a handle stands for: the client's option record.
struct VrkClient
{
    // Owned by the client. Null when VRKCreate could not make the record, which is why the exports
    // test it before use.
    INDimRecord* options = nullptr;
    VrkClient() = default;
    // A copy would destroy the same record a second time.
    VrkClient(const VrkClient&) = delete;
    VrkClient& operator=(const VrkClient&) = delete;
    ~VrkClient() { NDimRecordDestroy(options); }
};

// A destroyed or foreign handle finds nothing; a client stays alive while a
// command on another thread still uses it.
platform::base::HandleTable<VRKHANDLE, VrkClient>& Clients()
{
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive together.
    static platform::base::HandleTable<VRKHANDLE, VrkClient> table(0x7A4000);
    return table;
}

struct RecordDeleter
{
    void operator()(INDimRecord* record) const { NDimRecordDestroy(record); }
};
using OwnedRecord = std::unique_ptr<INDimRecord, RecordDeleter>;

const std::int32_t kWifiScanDepth = 2;

// The name path of a map function's keys; null for a null key.
std::optional<NDimPath> MapPath(std::initializer_list<const WCHAR*> keys)
{
    // One null key rejects the whole path, because a shortened path would address an entry at
    // another level.
    NDimPath path;
    for (const WCHAR* key : keys)
    {
        if (!key)
        {
            return std::nullopt;
        }
        path.push_back(NDimName(key));
    }
    return path;
}

// Runs a record function on the keys' path, with the map functions' codes.
template <class Value, class Operation>
VrkResult OnMapPath(INDimRecord* record, Value* value, std::initializer_list<const WCHAR*> keys,
                    Operation operation)
{
    if (!record)
    {
        return VRK_E_NULL_HANDLE;
    }
    const std::optional<NDimPath> path = MapPath(keys);
    if (!path)
    {
        return VRK_E_BAD_ARGUMENT;
    }
    // Whatever makes the record function fail comes out as VRK_E_RECORD, so a caller cannot tell
    // the causes apart.
    return operation(record, value, static_cast<std::uint32_t>(path->size()), path->data())
               ? VRK_OK
               : VRK_E_RECORD;
}

// The handle's options with the command's own ["vrk:option"] over them.
OwnedRecord CommandOptions(INDimRecord* handleOptions, INDimRecord* parameters)
{
    // Merging into a fresh record keeps a command's own options from sticking to the handle. The
    // order decides who wins: with a time-out of 5000 on the handle and 500 in the command, this
    // command runs with 500 and the next one is back at 5000.
    OwnedRecord options(NDimRecordCreate());
    if (!options)
    {
        return nullptr;
    }
    NDimRecordMerge(options.get(), handleOptions, 0, nullptr, 0, nullptr);
    if (parameters)
    {
        const NDimSubscript own[] = {NDimName(u"vrk:option")};
        NDimRecordMerge(options.get(), parameters, 0, nullptr, 1, own);
    }
    return options;
}

// Everything of a command from its options on; the result record is made
// once the request is open and kept whatever happens after.
VrkResult Exchange(INDimRecord* handleOptions, INDimRecord* command, INDimRecord* parameters,
                   OwnedRecord& result)
{
    // Lives on the stack, so every return below closes the handles opened so far.
    Hostchat::CHostDeviceAgent agent;
    {
        // Needed only while connecting: the time-out is kept in the agent, so the record can go
        // before the request is opened.
        OwnedRecord options = CommandOptions(handleOptions, parameters);
        if (!options)
        {
            return VRK_E_BAD_ARGUMENT;
        }
        if (const VrkResult code = agent.Connect(options.get()); code != VRK_OK)
        {
            return code;
        }
    }
    if (const VrkResult code = agent.OpenRequest(command); code != VRK_OK)
    {
        return code;
    }
    result.reset(NDimRecordCreate());
    if (!result)
    {
        return VRK_E_SYSTEM;
    }
    // Has to come before Marshal, which makes the request body from the same parameters record.
    if (!Hostchat::CopyCommandFormFields(command, parameters))
    {
        return VRK_E_RECORD;
    }
    // Stays empty unless the command says REQUEST is FORM; the request then goes out without a
    // body.
    NDimBuffer body;
    if (Hostchat::FieldIs(command, u"REQUEST", u"FORM") &&
        !Hostchat::CFormMarshaler().Marshal(parameters, &body))
    {
        Hostchat::FreeBuffer(body);
        return VRK_E_BAD_ARGUMENT;
    }
    NDimBuffer reply;
    const VrkResult code = agent.HttpStreamExchange(result.get(), &body, &reply);
    Hostchat::FreeBuffer(body);
    // VRK_OK means that a whole reply arrived, not that the agent agreed: a 404 with a JSON body
    // is unpacked too, and only the stored status code shows the difference.
    if (code == VRK_OK && Hostchat::FieldIs(command, u"RESPONSE", u"JSON"))
    {
        INDimRecord* replyRecord = nullptr;
        Hostchat::CJsonUnmarshaler().Unmarshal(&reply, &replyRecord);
        if (replyRecord && Hostchat::FieldIs(command, u"CMD", u"WifiScan"))
        {
            // Gets the address of the pointer, so the merge and the destroy below work on whatever
            // record it leaves there.
            Hostchat::CTransposeTransformer().Transform(&replyRecord, &kWifiScanDepth);
        }
        // Merged at the root of the result, beside the "vrk:result" branch that already holds the
        // status code.
        NDimRecordMerge(result.get(), replyRecord, 0, nullptr, 0, nullptr);
        NDimRecordDestroy(replyRecord);
    }
    Hostchat::FreeBuffer(reply);
    return code;
}
} // namespace

// Only stores the address and port; nothing is contacted until a command is sent, so an
// unreachable agent shows up there. A handle is issued even when the option record could not be
// made: the stores then return VRK_E_NULL_HANDLE unheeded, and later calls report VRK_E_SYSTEM.
VRKHANDLE VRKCreate(const WCHAR* ip, std::uint32_t port, std::uintptr_t)
{
    return GuardExport("VRKCreate", static_cast<VRKHANDLE>(nullptr),
                       [&]() -> VRKHANDLE
                       {
                           auto client = std::make_shared<VrkClient>();
                           client->options = NDimRecordCreate();
                           VARIANT value;
                           platform::com::VariantInit(&value);
                           value.vt = VT_BSTR;
                           // A null address stays a null string, and every command then fails.
                           value.bstrVal = ip ? platform::com::SysAllocString(ip) : nullptr;
                           // An option that cannot be stored is missing, and the
                           // client's commands are refused for the want of it.
                           static_cast<void>(VRKOneDimMapRecordModify(client->options, &value,
                                                                      u"vrk:option:ip", 0));
                           // Frees the address string and empties the variant, so reusing it for
                           // the port does not leak the string.
                           platform::com::VariantClear(&value);
                           value.vt = VT_UI4;
                           value.ulVal = port;
                           static_cast<void>(VRKOneDimMapRecordModify(client->options, &value,
                                                                      u"vrk:option:port", 0));
                           return Clients().Add(std::move(client));
                       });
}

void VRKDestroy(VRKHANDLE handle, std::uintptr_t)
{
    // Takes the handle out of the table. The client itself goes with its last shared pointer,
    // which may belong to a command still running on another thread.
    GuardExport("VRKDestroy", [&] { Clients().Take(handle); });
}

VrkResult VRKSetOption(VRKHANDLE handle, const WCHAR* name, const VARIANT* value, std::uintptr_t)
{
    return GuardExport("VRKSetOption", VRK_E_SYSTEM,
                       [&]
                       {
                           const std::shared_ptr<VrkClient> client = Clients().Find(handle);
                           if (!client)
                           {
                               return VRK_E_NULL_HANDLE;
                           }
                           if (!name || !value)
                           {
                               return VRK_E_BAD_ARGUMENT;
                           }
                           // Without this test the map function would answer VRK_E_NULL_HANDLE,
                           // blaming a handle that is valid.
                           if (!client->options)
                           {
                               return VRK_E_SYSTEM;
                           }
                           // The name is stored as given, so it must be spelled in full as Connect
                           // reads it, for example "vrk:option:timeout", with a VT_UI4 value for
                           // numbers. It counts from the next command on, since options are
                           // gathered anew for each one.
                           return VRKOneDimMapRecordModify(client->options, value, name, 0);
                       });
}

VrkResult VRKSendCommand(VRKHANDLE handle, const WCHAR* command, INDimRecord* parameters,
                         INDimRecord** result, std::uintptr_t)
{
    return GuardExport("VRKSendCommand", VRK_E_SYSTEM,
                       [&]
                       {
                           const std::shared_ptr<VrkClient> client = Clients().Find(handle);
                           if (!client)
                           {
                               return VRK_E_NULL_HANDLE;
                           }
                           if (!command)
                           {
                               return VRK_E_BAD_ARGUMENT;
                           }
                           if (!client->options)
                           {
                               return VRK_E_SYSTEM;
                           }
                           // The command is JSON text that describes the request. With METHOD
                           // "POST", REQUEST "FORM" and RESPONSE "JSON", the parameters go out as
                           // a form body and the reply is unpacked into the result; METHOD and URI
                           // are required.
                           const std::string text = platform::base::Utf16ToUtf8(command);
                           OwnedRecord commandRecord(NDimRecordCreateEx(
                               1, text.data(), static_cast<std::uint32_t>(text.size())));
                           if (!commandRecord)
                           {
                               return VRK_E_NOT_JSON;
                           }
                           OwnedRecord resultRecord;
                           const VrkResult code = Exchange(client->options, commandRecord.get(),
                                                           parameters, resultRecord);
                           // Ownership passes to the caller, who frees the record with
                           // VRKRecordDestroy. It can be filled although the code is an error, and
                           // is null when the failure came before the request was open. The early
                           // returns above do not touch *result, so callers should set it to null
                           // beforehand. Without a result pointer the record is freed here.
                           if (result)
                           {
                               *result = resultRecord.release();
                           }
                           return code;
                       });
}

// The caller owns the new record and gives it back through VRKRecordDestroy.
INDimRecord* VRKRecordCreate(std::uintptr_t)
{
    return NDimRecordCreate();
}

void VRKRecordDestroy(INDimRecord* record, std::uintptr_t)
{
    NDimRecordDestroy(record);
}

VrkResult VRKTwoDimMapRecordQuery(INDimRecord* record, VARIANT* out, const WCHAR* key1,
                                  const WCHAR* key2, std::uintptr_t)
{
    // The keys lead from the outer level inwards: "vrk:result" and then
    // "vrk:result:http_status_code" reads the status code of a command's result.
    return OnMapPath(record, out, {key1, key2}, NDimRecordQuery);
}

VrkResult VRKTwoDimMapRecordModify(INDimRecord* record, const VARIANT* value, const WCHAR* key1,
                                   const WCHAR* key2, std::uintptr_t)
{
    return OnMapPath(record, value, {key1, key2}, NDimRecordModify);
}

VrkResult VRKOneDimMapRecordQuery(INDimRecord* record, VARIANT* out, const WCHAR* key,
                                  std::uintptr_t)
{
    return OnMapPath(record, out, {key}, NDimRecordQuery);
}

// Writes at the top level of the record. VRKCreate and VRKSetOption store options this way, which
// is where the one-name lookups in Connect expect them.
VrkResult VRKOneDimMapRecordModify(INDimRecord* record, const VARIANT* value, const WCHAR* key,
                                   std::uintptr_t)
{
    return OnMapPath(record, value, {key}, NDimRecordModify);
}
