#pragma once

// Cirrowisp, the makers' client of the web service that the phone's
// companion app serves (http://<phone>:8088/), as its callers link it.
// Each call is an HTTP POST of the operation ("<Service>/<Operation>", its
// plain arguments in the query, a record argument as the XML body) whose
// answer is the result record as XML; each runs synchronously, but for a
// contact added in parts (sent, then answered). An
// operation that stores something answers with what it stored (the
// sync-control operations with the pairings held, or dropped, of those
// sent); an answer that does not confirm it fails the call as malformed.
// Results are null when nothing came back. After every call the calling
// thread's last error says how it went: 0, or one of the failure codes below.

#include "lib/bindings/contacts/ContactsRecords.h"
#include "lib/bindings/core/CoreRecords.h"
#include "lib/bindings/packages/PackagesRecords.h"
#include "platform/base/export.h"
#include "platform/base/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Cirrowisp
{
constexpr DWORD kErrorNotInitialized = 0x10000100; // no address, or an unusable one
constexpr DWORD kErrorConnection = 0x10000200;     // no connection, or it broke off
constexpr DWORD kErrorTimeout = 0x10000300;        // no complete answer in time
constexpr DWORD kErrorServer = 0x10000400;         // the service answered with an error status
constexpr DWORD kErrorMalformed = 0x10000500;      // the answer is not the record expected
constexpr DWORD kErrorRequest = 0x10000600;        // the request could not be made

// Not used by these calls: readiness is not reported while a call runs.
class IReadyStateListener;

class CORVANA_VISIBLE ServiceClient
{
public:
    ServiceClient();
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // The service's address ("http://host:port/") and the time-out of each
    // call; negative for an address that is no http address.
    [[nodiscard]] std::int32_t Initialize(const char16_t* address, std::uint32_t timeoutMs);

    const std::string& Address() const { return m_address; }
    std::uint32_t Timeout() const { return m_timeoutMs; }

    // The handle the calls are made with, kept from one call to the next
    // (a connection is still made for each call); calls of one client take
    // turns on it.
    struct Session;
    Session& CallSession() { return *m_pSession; }

private:
    std::string m_address;
    std::uint32_t m_timeoutMs = 0;
    std::unique_ptr<Session> m_pSession;
};

class CORVANA_VISIBLE PlatformService
{
public:
    static CSmartPtr<ws::CPSApkInfo> GetApkVersion(ServiceClient* client,
                                                   IReadyStateListener* listener);
};

// A contact's AddRawContact call in parts: written, sent, received, read.
// One dropped before its answer is cut off, as a call is: the phone may
// hold the contact or not. It must not outlive its client.
class CORVANA_VISIBLE ContactCall
{
public:
    struct Transfer;
    explicit ContactCall(std::unique_ptr<Transfer> transfer);
    ~ContactCall();
    ContactCall(const ContactCall&) = delete;
    ContactCall& operator=(const ContactCall&) = delete;

    Transfer& Pending() { return *m_pTransfer; }

private:
    std::unique_ptr<Transfer> m_pTransfer;
};

class CORVANA_VISIBLE ContactsService
{
public:
    using Text = const char16_t*;

    static CSmartPtr<ws::CSyncAccountType> GetSyncAccountType(ServiceClient* client,
                                                              IReadyStateListener* listener);
    static CSmartPtr<ws::CSyncControlItems> GetSyncControl(ServiceClient* client, Text accountName,
                                                           Text accountType,
                                                           IReadyStateListener* listener);
    static CSmartPtr<ws::CPreparationResult> PrepareForSyncing(ServiceClient* client,
                                                               Text accountName, Text accountType,
                                                               bool bFullSync,
                                                               IReadyStateListener* listener);
    static CSmartPtr<ws::CRawContactsMetaData>
    GetMetaDataOfRawContacts(ServiceClient* client, Text accountName, Text accountType,
                             IReadyStateListener* listener);
    static CSmartPtr<ws::CPSRawContact> GetRawContact(ServiceClient* client, std::int64_t lid,
                                                      bool bWithData,
                                                      IReadyStateListener* listener);
    // The stored contact's LID and iVersion.
    static CSmartPtr<ws::CPSRawContactMetaData>
    AddRawContact(ServiceClient* client, ws::CPSRawContact* contact, IReadyStateListener* listener);
    // AddRawContact in parts, so that the caller makes its next contact
    // ready while the phone stores this one: the contact written (null
    // when it cannot be), sent (false when the request could not be made;
    // a transfer that fails later says so on receiving), its answer
    // received (false when none came, or an error status: the handle is
    // then free for the next contact), then read as AddRawContact's result
    // (receiving it first where that was left out); each sets the last
    // error. One contact at a time is sent per client.
    static std::unique_ptr<ContactCall> PrepareAddRawContact(ws::CPSRawContact* contact);
    [[nodiscard]] static bool SendAddRawContact(ServiceClient* client, ContactCall& call);
    [[nodiscard]] static bool ReceiveAddRawContact(ContactCall& call);
    static CSmartPtr<ws::CPSRawContactMetaData>
    AnswerOfAddRawContact(std::unique_ptr<ContactCall> call);
    static CSmartPtr<ws::CLastVersionOfContact> UpdateRawContact(ServiceClient* client,
                                                                 bool bWithData,
                                                                 ws::CPSRawContact* contact,
                                                                 IReadyStateListener* listener);
    static CSmartPtr<ws::CRemoveRawContactRetval>
    RemoveRawContact(ServiceClient* client, std::int64_t lid, IReadyStateListener* listener);
    static bool AddSyncControl(ServiceClient* client, Text accountName, Text accountType,
                               ws::CControlItems* items, IReadyStateListener* listener);
    static bool UpdateSyncControl(ServiceClient* client, Text accountName, Text accountType,
                                  ws::CControlItems* items, IReadyStateListener* listener);
    static bool DeleteSyncControl(ServiceClient* client, Text accountName, Text accountType,
                                  ws::CControlIDs* ids, IReadyStateListener* listener);
    static CSmartPtr<ws::CLongIDs> GetAllContactGroupIDs(ServiceClient* client, Text accountName,
                                                         Text accountType,
                                                         IReadyStateListener* listener);
    static CSmartPtr<ws::CPSContactGroup> GetContactGroup(ServiceClient* client, std::int64_t id,
                                                          IReadyStateListener* listener);
    static CSmartPtr<ws::CLastVersionOfContactGroup>
    RemoveContactGroup(ServiceClient* client, std::int64_t id, IReadyStateListener* listener);
    // The stored group, with its LID.
    static CSmartPtr<ws::CPSContactGroup> AddContactGroup(ServiceClient* client,
                                                          ws::CPSContactGroup* group,
                                                          IReadyStateListener* listener);
    static CSmartPtr<ws::CRawContactsMetaData>
    GetRawContactMetaDatasInGroup(ServiceClient* client, std::int64_t id,
                                  IReadyStateListener* listener);
    static CSmartPtr<ws::CLongIDs> GetAllMapping(ServiceClient* client, Text accountName,
                                                 Text accountType, IReadyStateListener* listener);
    static CSmartPtr<ws::CGroupInfo> GetMapping(ServiceClient* client, Text accountName,
                                                Text accountType, std::int64_t id,
                                                IReadyStateListener* listener);
    static CSmartPtr<ws::CNewMappingId> CreateMapping(ServiceClient* client, Text accountName,
                                                      Text accountType, Text groupName,
                                                      IReadyStateListener* listener);
    static CSmartPtr<ws::CRemoveMappingResult> RemoveMapping(ServiceClient* client,
                                                             Text accountName, Text accountType,
                                                             std::int64_t id,
                                                             IReadyStateListener* listener);
};
} // namespace Cirrowisp
