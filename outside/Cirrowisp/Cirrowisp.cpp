/*
 * Carries out the contact, group and pairing operations of a service as HTTP POSTs, with arguments
 * in the query string, an optional XML record as the body and an XML record as the answer. Most
 * operations go through Call, which writes the body, lets Post run the transfer on the client's
 * session and has Record parse and check the answer. Adding a contact can also be split into
 * prepare, send, receive and read, so that the caller works while the phone does. Failures come
 * back as null or false with the last error set. A client needs a successful Initialize before its
 * first call.
 */
#include "outside/Cirrowisp/Cirrowisp.h"

#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/net/capped_body.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace Cirrowisp
{
// libcurl keeps what one transfer set up (its buffers, its state) for the
// next: a first sync makes thousands of calls.
struct ServiceClient::Session
{
    // Post holds this for a whole transfer, so blocking calls on one client run one after another.
    // Sending a contact ahead holds it just for the set-up, since that transfer has a handle of
    // its own.
    std::mutex lock;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{nullptr, &curl_easy_cleanup};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr,
                                                                        &curl_slist_free_all};
    // The contact sent ahead (one at a time): its handle, and what drives
    // it while the caller does other work.
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{nullptr, &curl_multi_cleanup};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> sentCurl{nullptr, &curl_easy_cleanup};
    // True from the moment the sent contact joins the multi handle until its Release; it keeps a
    // second contact from taking sentCurl meanwhile.
    bool bSending = false;
};

namespace
{
using Query = std::vector<std::pair<const char*, std::string>>;

// A null text becomes an empty one, so a null account name is sent as an empty parameter
// ("accountName=") and a null address is refused by Initialize.
std::string Utf8(const char16_t* text)
{
    return text ? platform::base::Utf16ToUtf8(text) : std::string();
}

// Answers are records of a few contacts or lists of ids; one larger than
// this is no answer of the service, and reading on would only fill memory.
constexpr std::size_t kMaxAnswer = 64 * 1024 * 1024;

// An address curl cannot use counts as a client that was not set up. Whatever is not listed, such
// as a refused connection or an unknown host, reads as a connection error.
DWORD ErrorOf(CURLcode code)
{
    switch (code)
    {
    case CURLE_OPERATION_TIMEDOUT:
        return kErrorTimeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kErrorNotInitialized;
    default:
        return kErrorConnection;
    }
}

// A client with an address to call; the last error says so when not.
bool Usable(ServiceClient* client)
{
    // The null test comes first, since the address is read through the pointer. The address is
    // empty before Initialize and after one that failed.
    if (!client || client->Address().empty())
    {
        platform::base::SetLastError(kErrorNotInitialized);
        return false;
    }
    return true;
}

// A handle and the header list of the session, made at their first call.
CURL* HandleOf(ServiceClient::Session& session,
               std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>& handle)
{
    // The caller holds the session's lock. What could not be allocated stays null, so the next
    // call tries again.
    if (!handle)
    {
        handle.reset(curl_easy_init());
    }
    if (!session.headers)
    {
        // Replaces the form content type that curl would otherwise send with a POST.
        session.headers.reset(curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8"));
    }
    if (!handle || !session.headers)
    {
        platform::base::SetLastError(kErrorRequest);
        return nullptr;
    }
    return handle.get();
}

// The handle set for one call. Every call sets every option it relies on,
// so nothing of the handle's last call carries over; the body and the
// answer must outlive the transfer.
bool Prepare(CURL* curl, curl_slist* headers, ServiceClient* client, const char* operation,
             const Query& query, const std::string& body, platform::net::CCappedBody& answer)
{
    // Initialize made the address end in a slash, so the operation is appended as it is. The first
    // parameter follows '?', later ones '&': accountName A, accountType B and id 5 give
    // "ContactsService/GetMapping?accountName=A&accountType=B&id=5".
    std::string url = client->Address() + operation;
    char separator = '?';
    for (const auto& [name, value] : query)
    {
        // Given a length of 0, curl measures the text itself; the string's terminator makes that 0
        // again, so an empty value stays empty. The names are not escaped, so they have to be
        // plain literals.
        char* escaped = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
        if (!escaped)
        {
            platform::base::SetLastError(kErrorRequest);
            return false;
        }
        url += separator;
        url += name;
        url += '=';
        url += escaped;
        curl_free(escaped);
        separator = '&';
    }
    // Curl copies the URL, so the local string may go when this returns. It copies neither the
    // header list nor the post data: those stay with the session and the caller until the transfer
    // is over.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // A string's data pointer is not null even when the body is empty, so curl sends an empty
    // POST; with a null pointer it would ask a read callback for the data. The explicit size lets
    // the body hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // Limits the whole transfer, connecting included; curl takes 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client->Timeout()));
    // Keeps curl from using signals for its time-outs, which does not go together with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Every host bypasses the proxy, one set by environment variables included.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // A connection per call, as with a handle per call: on a kept one, a
    // service that writes an answer's head and its body apart meets the
    // delayed acknowledgement (40 ms a call).
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    answer.Attach(curl);
    return true;
}

// What a transfer that ended with `code` answered: its body, or nullopt
// with the last error set.
std::optional<std::string> Answered(CURL* curl, CURLcode code, platform::net::CCappedBody& answer)
{
    const CURLcode result = answer.Result(code);
    // Handled ahead of the other failures, because ErrorOf would report an answer over the cap as
    // a connection error.
    if (result == CURLE_FILESIZE_EXCEEDED)
    {
        platform::base::SetLastError(kErrorMalformed);
        return std::nullopt;
    }
    if (result != CURLE_OK)
    {
        platform::base::SetLastError(ErrorOf(result));
        return std::nullopt;
    }
    // Stays 0 when no status arrived, which fails the range test below. Redirects are not
    // followed, so a 302 ends as a server error; a 204 passes here, but its empty body is refused
    // later by Record.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
    {
        platform::base::SetLastError(kErrorServer);
        return std::nullopt;
    }
    // Moves the text out, so an answer can be read this way once.
    return std::move(answer.Text());
}

// One call: the answer's body, or nullopt with the last error set.
std::optional<std::string> Post(ServiceClient* client, const char* operation, const Query& query,
                                const std::string& body)
{
    // Comes before the session is fetched, which needs a client that is not null.
    if (!Usable(client))
    {
        return std::nullopt;
    }
    ServiceClient::Session& session = client->CallSession();
    // Held past the transfer until Answered has read the status, because that is read from the
    // shared handle and another call would overwrite it.
    std::lock_guard guard(session.lock);
    CURL* curl = HandleOf(session, session.curl);
    platform::net::CCappedBody answer(kMaxAnswer);
    if (!curl || !Prepare(curl, session.headers.get(), client, operation, query, body, answer))
    {
        return std::nullopt;
    }
    return Answered(curl, curl_easy_perform(curl), answer);
}

// A null record gives an empty body, which is how the operations without an argument send theirs.
// Writing the record may throw; RequestBody turns that into a request error.
std::string BodyOf(LtXmlLib9::CXmlGeneratedClass* record)
{
    if (!record)
    {
        return {};
    }
    const LtXmlLib9::CBinaryData data = record->ToXmlStream();
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
}

// Any record the operation answers with will do.
struct AnyRecord
{
    template <class Result>
    bool operator()(Result&) const
    {
        return true;
    }
};

// The answer read as the result record. Every operation called here answers
// with a record, so an empty answer is a malformed one: taken for "nothing",
// an empty contact list or pairing list would make every contact look
// deleted or new. An operation that stores something answers with what it
// stored; an answer that does not confirm it is malformed too, since taken
// for a confirmation, a pairing or contact the phone never stored would be
// taken for one it holds.
template <class Result, class Confirms = AnyRecord>
CSmartPtr<Result> Record(std::optional<std::string> answer, const char16_t* element,
                         Confirms confirms = {})
{
    // Whoever gave no answer has already set the last error, so it is left as it is.
    if (!answer)
    {
        return nullptr;
    }
    if (answer->empty())
    {
        platform::base::SetLastError(kErrorMalformed);
        return nullptr;
    }
    // The confirmation runs inside the try as well, so an exception from a record's getter ends as
    // a malformed answer just like one from the parser.
    try
    {
        CSmartPtr<Result> result = Result::CreateInstance(element);
        result->FromXmlStream(LtXmlLib9::CBinaryData(
            reinterpret_cast<const std::uint8_t*>(answer->data()), answer->size()));
        if (!confirms(*result))
        {
            platform::base::SetLastError(kErrorMalformed);
            return nullptr;
        }
        // Clears what an earlier failure left, so the last error is 0 after a success.
        platform::base::SetLastError(0);
        return result;
    }
    catch (const std::exception&)
    {
        platform::base::SetLastError(kErrorMalformed);
        return nullptr;
    }
}

// The record argument as the call's body; nullopt, with the last error
// set, when it cannot be written.
std::optional<std::string> RequestBody(LtXmlLib9::CXmlGeneratedClass* argument)
{
    try
    {
        return BodyOf(argument);
    }
    catch (const std::exception&)
    {
        platform::base::SetLastError(kErrorRequest);
        return std::nullopt;
    }
}

// The argument is written before anything is sent, so a record that cannot be written costs no
// network call. `element` is the name the result record is created with, and `confirms` decides
// whether a parsed answer counts as success.
template <class Result, class Confirms = AnyRecord>
CSmartPtr<Result> Call(ServiceClient* client, const char* operation, const Query& query,
                       LtXmlLib9::CXmlGeneratedClass* argument, const char16_t* element,
                       Confirms confirms = {})
{
    const std::optional<std::string> body = RequestBody(argument);
    if (!body)
    {
        return nullptr;
    }
    return Record<Result>(Post(client, operation, query, *body), element, confirms);
}

// A number as the service writes one: decimal digits after an optional sign.
std::optional<std::int64_t> NumberOf(const std::u16string& text)
{
    std::size_t at = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    // Refuses an empty text and a lone sign, and bounds the length. Since "" returns here, text[0]
    // can be read at the end.
    if (at == text.size() || text.size() > 20)
    {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (std::size_t i = at; i < text.size(); ++i)
    {
        // The bound keeps value * 10 + 9 within 64 bits: the largest value let through,
        // 922337203685477579, grows to at most 9223372036854775799. For "-42" the loop makes 4,
        // then 42, and the sign is applied last.
        if (text[i] < u'0' || text[i] > u'9' || value > (INT64_MAX - 9) / 10)
        {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - u'0');
    }
    return text[0] == u'-' ? -value : value;
}

// A text record that holds a number (a new version or id).
struct IsNumber
{
    template <class Result>
    bool operator()(Result& result) const
    {
        // "12", "0" and "-1" confirm; an empty text or "ok" does not, and Record then reports a
        // malformed answer.
        return NumberOf(result.GetText()).has_value();
    }
};

// A text record that counts what was removed: one at least.
struct CountsOne
{
    template <class Result>
    bool operator()(Result& result) const
    {
        // "1" confirms; "0", a negative number or a text that is no number does not.
        const std::optional<std::int64_t> count = NumberOf(result.GetText());
        return count && *count > 0;
    }
};

// A stored contact or group: the service gave it its row id.
struct HasRowId
{
    template <class Result>
    bool operator()(Result& result) const
    {
        // The id is read only when the record says it has one, and 0 does not count as an id.
        return result.IsValidLID() && result.GetLID() != 0;
    }
};

using PairKey = std::pair<std::u16string, std::u16string>;
using ItemKey = std::tuple<std::u16string, std::u16string, std::int64_t, std::int64_t, std::int64_t,
                           std::int64_t>;

// All four versions belong to the key, so a pairing returned with an older version does not
// confirm the one sent: sent with local read version 3 and returned with 2, it is missing. A
// record lacking one of the six fields has no key.
std::optional<ItemKey> KeyOf(ws::CSyncControlItemA& item)
{
    if (!item.IsValidLocalEntryID() || !item.IsValidRemoteEntryID() ||
        !item.IsValidLocalVersionR() || !item.IsValidLocalVersionW() ||
        !item.IsValidRemoteVersionR() || !item.IsValidRemoteVersionW())
    {
        return std::nullopt;
    }
    return ItemKey{item.GetLocalEntryID(),  item.GetRemoteEntryID(),  item.GetLocalVersionR(),
                   item.GetLocalVersionW(), item.GetRemoteVersionR(), item.GetRemoteVersionW()};
}

// An id record carries no versions, so the pair of entry ids is the whole key.
std::optional<PairKey> KeyOf(ws::CControlIDA& id)
{
    if (!id.IsValidLocalEntryID() || !id.IsValidRemoteEntryID())
    {
        return std::nullopt;
    }
    return PairKey{id.GetLocalEntryID(), id.GetRemoteEntryID()};
}

// Every record sent is among those the answer names.
template <class Sent, class Answered>
bool NamesEach(const Sent* sent, const Answered* answered)
{
    using Key = typename decltype(KeyOf(**sent->begin()))::value_type;
    // The answer may name more than was sent, and records sent twice match the same entry. With
    // nothing sent the result is true; with something sent and no list in the answer it is false.
    std::set<Key> named;
    if (answered)
    {
        for (auto it = answered->begin(); it != answered->end(); ++it)
        {
            // An incomplete record in the answer is passed over, as it can confirm nothing. An
            // incomplete one among those sent fails the whole check below.
            if (std::optional<Key> key = KeyOf(**it))
            {
                named.insert(*key);
            }
        }
    }
    if (sent)
    {
        for (auto it = sent->begin(); it != sent->end(); ++it)
        {
            const std::optional<Key> key = KeyOf(**it);
            if (!key || !named.count(*key))
            {
                return false;
            }
        }
    }
    return true;
}

// The sync-control operations answer with the pairings as the service now
// holds them ("SyncControlItems"), or with the ids of the pairings it no
// longer holds ("controlIDs"): true when that names every record sent.
bool StoredPairings(ServiceClient* client, const char* operation, const Query& query,
                    ws::CControlItems* items)
{
    // False does not mean that nothing was stored: the request has gone out by the time the answer
    // is checked, and nothing is taken back.
    return Call<ws::CSyncControlItems>(client, operation, query, items, u"SyncControlItems",
                                       [&](ws::CSyncControlItems& stored)
                                       {
                                           // The pointers returned by the getters live until this
                                           // whole expression ends, so the raw pointers hold for
                                           // the comparison. Null items send an empty body and
                                           // accept any answer that parses.
                                           return NamesEach(
                                               items ? items->GetSyncControlItem().get() : nullptr,
                                               stored.GetSyncControlItem().get());
                                       }) != nullptr;
}

bool DroppedPairings(ServiceClient* client, const char* operation, const Query& query,
                     ws::CControlIDs* ids)
{
    return Call<ws::CControlIDs>(client, operation, query, ids, u"controlIDs",
                                 [&](ws::CControlIDs& dropped) {
                                     // One id sent but not named in the answer makes the whole
                                     // operation fail, even if the others were dropped.
                                     return NamesEach(ids ? ids->GetControlID().get() : nullptr,
                                                      dropped.GetControlID().get());
                                 }) != nullptr;
}

// The two parameters that begin the query of each per-account operation; some callers append their
// own after them. Escaping is left to Prepare.
Query Account(const char16_t* name, const char16_t* type)
{
    return {{"accountName", Utf8(name)}, {"accountType", Utf8(type)}};
}

// Converts to the base type; a null record stays null and so ends as an empty body.
LtXmlLib9::CXmlGeneratedClass* Base(LtXmlLib9::CXmlGeneratedClass* record)
{
    return record;
}
} // namespace

// How long one wait for the sent contact's socket may last before curl
// looks at its time-out again.
constexpr int kPollSliceMs = 100;

// Goes through prepared (no session), sent (session and handle set), ended (result set) and
// received. Curl keeps pointers to body and answer during the transfer, so this object has to stay
// at one address; ContactCall holds it on the heap.
struct ContactCall::Transfer
{
    // Not owned: the client, and with it the session, has to outlive the call, since Release still
    // uses it.
    ServiceClient::Session* session = nullptr; // once sent
    CURL* curl = nullptr;
    std::string body;
    platform::net::CCappedBody answer{kMaxAnswer};
    std::optional<CURLcode> result; // once the transfer ended
    bool bReceived = false;
    std::optional<std::string> received; // the answer's body, once received
    DWORD receiveError = 0;              // why there is none

    // A round of curl's work on the transfer, waiting first when asked.
    void Step(bool wait)
    {
        CURLM* multi = session->multi.get();
        // Returns at the first activity or when the slice is over; the perform below then moves
        // the data and notices a time-out.
        if (wait && curl_multi_poll(multi, nullptr, 0, kPollSliceMs, nullptr) != CURLM_OK)
        {
            // A failure of the multi handle is recorded as the transfer's result, here and below,
            // because the loops that call Step end on a result and would otherwise go on.
            result = CURLE_RECV_ERROR;
            return;
        }
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
        {
            result = CURLE_SEND_ERROR;
            return;
        }
        int queued = 0;
        // Curl reports the end of a transfer only through these messages. One transfer at a time
        // is in the multi handle, so a finished one is this one.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        {
            if (message->msg == CURLMSG_DONE)
            {
                result = message->data.result;
            }
        }
    }

    // The request and the whole body are written to the connection.
    bool Sent() const
    {
        curl_off_t request = 0;
        curl_off_t uploaded = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &request);
        curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        // An empty body is uploaded in full from the start, so the request size has to be above 0
        // as well before the call counts as written.
        return request > 0 && uploaded >= static_cast<curl_off_t>(body.size());
    }

    // The handle back to the session, for the next contact sent.
    void Release()
    {
        // Runs after receiving and again from the destructor. The second run must do nothing,
        // since by then the handle may carry the next contact, which it would cut off.
        if (!session || bReceived)
        {
            return;
        }
        // Ends a transfer that is still running. It precedes the flag, because a sender that sees
        // the flag down adds the same handle again, and curl refuses one that is still in a multi
        // handle.
        curl_multi_remove_handle(session->multi.get(), curl);
        std::lock_guard guard(session->lock);
        session->bSending = false;
    }
};

ContactCall::ContactCall(std::unique_ptr<Transfer> transfer) : m_pTransfer(std::move(transfer)) {}

// Dropping a sent call before its answer was received gives the transfer up; whether the phone
// stored the contact then stays unknown.
ContactCall::~ContactCall()
{
    m_pTransfer->Release();
}

// First of the four steps. It needs neither client nor network, so the next contact can be written
// while the previous one is under way.
std::unique_ptr<ContactCall> ContactsService::PrepareAddRawContact(ws::CPSRawContact* contact)
{
    std::optional<std::string> body = RequestBody(Base(contact));
    if (!body)
    {
        return nullptr;
    }
    auto transfer = std::make_unique<ContactCall::Transfer>();
    transfer->body = std::move(*body);
    platform::base::SetLastError(0);
    return std::make_unique<ContactCall>(std::move(transfer));
}

// Second step. True means that the request was written or that the transfer has already ended,
// even in failure; such a failure is reported by ReceiveAddRawContact. False means that nothing
// was started.
bool ContactsService::SendAddRawContact(ServiceClient* client, ContactCall& call)
{
    ContactCall::Transfer& pending = call.Pending();
    if (!Usable(client))
    {
        return false;
    }
    ServiceClient::Session& session = client->CallSession();
    {
        std::lock_guard guard(session.lock);
        if (!session.multi)
        {
            session.multi.reset(curl_multi_init());
        }
        CURL* curl = HandleOf(session, session.sentCurl);
        // A call can be sent once, and a session carries one sent contact at a time: the previous
        // one has to be received or destroyed first.
        if (!curl || !session.multi || session.bSending || pending.session)
        {
            platform::base::SetLastError(kErrorRequest);
            return false;
        }
        if (!Prepare(curl, session.headers.get(), client, "ContactsService/AddRawContact", {},
                     pending.body, pending.answer))
        {
            return false;
        }
        if (curl_multi_add_handle(session.multi.get(), curl) != CURLM_OK)
        {
            platform::base::SetLastError(kErrorRequest);
            return false;
        }
        // Set only after the handle has joined the multi handle. On the failures above the call
        // keeps a null session, so its Release has nothing to undo.
        session.bSending = true;
        pending.session = &session;
        pending.curl = curl;
    }
    // Until the request is written: the phone then takes it while the
    // caller goes on.
    pending.Step(false);
    // A connection that fails before the body is written sets the result, which ends the loop
    // although Sent stays false.
    while (!pending.result && !pending.Sent())
    {
        pending.Step(true);
    }
    platform::base::SetLastError(0);
    return true;
}

// Third step: waits until the transfer ends and keeps the outcome. Called again, it returns the
// same result and the same last error without touching the network.
bool ContactsService::ReceiveAddRawContact(ContactCall& call)
{
    ContactCall::Transfer& pending = call.Pending();
    if (!pending.session)
    {
        platform::base::SetLastError(kErrorRequest);
        return false;
    }
    if (!pending.bReceived)
    {
        while (!pending.result)
        {
            pending.Step(true);
        }
        // Read before Release, because the status comes from the handle, which the next contact
        // may take over as soon as it is released.
        pending.received = Answered(pending.curl, *pending.result, pending.answer);
        pending.receiveError = pending.received ? 0 : platform::base::GetLastError();
        pending.Release();
        // Set after Release, which returns at once when it finds this flag.
        pending.bReceived = true;
    }
    // Restored from the stored value, as other calls may have changed the last error since the
    // answer came.
    platform::base::SetLastError(pending.receiveError);
    return pending.received.has_value();
}

// Last step. It takes the call over and destroys it on return, and it waits for the answer itself
// if ReceiveAddRawContact was not called before.
CSmartPtr<ws::CPSRawContactMetaData>
ContactsService::AnswerOfAddRawContact(std::unique_ptr<ContactCall> call)
{
    if (!call)
    {
        platform::base::SetLastError(kErrorRequest);
        return nullptr;
    }
    if (!ReceiveAddRawContact(*call))
    {
        return nullptr;
    }
    // The body can be moved out because the call ends here. The check is that of AddRawContact, so
    // both ways of adding a contact accept the same answers.
    return Record<ws::CPSRawContactMetaData>(std::move(call->Pending().received),
                                             u"PSRawContactMetaData", HasRowId{});
}

ServiceClient::ServiceClient() : m_pSession(std::make_unique<Session>()) {}
// Defined here, where Session is a complete type, as its owning pointer needs to delete it.
ServiceClient::~ServiceClient() = default;

// The old address goes first, so a client given a bad one refuses further calls instead of using
// the previous one. No lock is taken, so it must not run beside a call.
std::int32_t ServiceClient::Initialize(const char16_t* address, std::uint32_t timeoutMs)
{
    m_address.clear();
    m_timeoutMs = timeoutMs;
    std::string text = Utf8(address);
    // The prefix has 7 characters and at least one has to follow. The test is case-sensitive, and
    // other schemes, https among them, are refused. The last error is not set here; the next call
    // sets it.
    if (text.rfind("http://", 0) != 0 || text.size() <= 7)
    {
        return -1;
    }
    if (text.back() != '/')
    {
        text += '/';
    }
    m_address = std::move(text);
    return 0;
}

CSmartPtr<ws::CPSApkInfo> PlatformService::GetApkVersion(ServiceClient* client,
                                                         IReadyStateListener*)
{
    return Call<ws::CPSApkInfo>(client, "PlatformService/GetApkVersion", {}, nullptr, u"PSApkInfo");
}

CSmartPtr<ws::CSyncAccountType> ContactsService::GetSyncAccountType(ServiceClient* client,
                                                                    IReadyStateListener*)
{
    return Call<ws::CSyncAccountType>(client, "ContactsService/GetSyncAccountType", {}, nullptr,
                                      u"syncAccountType");
}

// Null means a failure; an account without pairings has to come as a record with an empty list.
CSmartPtr<ws::CSyncControlItems> ContactsService::GetSyncControl(ServiceClient* client,
                                                                 Text accountName, Text accountType,
                                                                 IReadyStateListener*)
{
    return Call<ws::CSyncControlItems>(client, "ContactsService/GetSyncControl",
                                       Account(accountName, accountType), nullptr,
                                       u"SyncControlItems");
}

// Appends "full=true" or "full=false" after the account's two parameters.
CSmartPtr<ws::CPreparationResult>
ContactsService::PrepareForSyncing(ServiceClient* client, Text accountName, Text accountType,
                                   bool bFullSync, IReadyStateListener*)
{
    Query query = Account(accountName, accountType);
    query.emplace_back("full", bFullSync ? "true" : "false");
    return Call<ws::CPreparationResult>(client, "ContactsService/PrepareForSyncing", query, nullptr,
                                        u"preparationResult");
}

CSmartPtr<ws::CRawContactsMetaData> ContactsService::GetMetaDataOfRawContacts(ServiceClient* client,
                                                                              Text accountName,
                                                                              Text accountType,
                                                                              IReadyStateListener*)
{
    return Call<ws::CRawContactsMetaData>(client, "ContactsService/GetMetaDataOfRawContacts",
                                          Account(accountName, accountType), nullptr,
                                          u"RawContactsMetaData");
}

// For lid 42 without data the query is "?lid=42&withData=false".
CSmartPtr<ws::CPSRawContact> ContactsService::GetRawContact(ServiceClient* client, std::int64_t lid,
                                                            bool bWithData, IReadyStateListener*)
{
    return Call<ws::CPSRawContact>(
        client, "ContactsService/GetRawContact",
        {{"lid", std::to_string(lid)}, {"withData", bWithData ? "true" : "false"}}, nullptr,
        u"PSRawContact");
}

// The one-step form, which blocks until the answer is read. It runs on the session's other handle,
// so it may be used while a contact sent ahead is still under way.
CSmartPtr<ws::CPSRawContactMetaData> ContactsService::AddRawContact(ServiceClient* client,
                                                                    ws::CPSRawContact* contact,
                                                                    IReadyStateListener*)
{
    return Call<ws::CPSRawContactMetaData>(client, "ContactsService/AddRawContact", {},
                                           Base(contact), u"PSRawContactMetaData", HasRowId{});
}

// The flag travels in the query and the contact in the body. The answer's text has to be a number,
// as it is the contact's new version.
CSmartPtr<ws::CLastVersionOfContact> ContactsService::UpdateRawContact(ServiceClient* client,
                                                                       bool bWithData,
                                                                       ws::CPSRawContact* contact,
                                                                       IReadyStateListener*)
{
    return Call<ws::CLastVersionOfContact>(client, "ContactsService/UpdateRawContact",
                                           {{"withData", bWithData ? "true" : "false"}},
                                           Base(contact), u"lastVersionOfContact", IsNumber{});
}

// An answer of "0" returns null with a malformed-answer error, so removing a contact the phone no
// longer has can look like a failure.
CSmartPtr<ws::CRemoveRawContactRetval>
ContactsService::RemoveRawContact(ServiceClient* client, std::int64_t lid, IReadyStateListener*)
{
    return Call<ws::CRemoveRawContactRetval>(client, "ContactsService/RemoveRawContact",
                                             {{"lid", std::to_string(lid)}}, nullptr,
                                             u"removeRawContactRetval", CountsOne{});
}

bool ContactsService::AddSyncControl(ServiceClient* client, Text accountName, Text accountType,
                                     ws::CControlItems* items, IReadyStateListener*)
{
    return StoredPairings(client, "ContactsService/AddSyncControl",
                          Account(accountName, accountType), items);
}

// The answer has to return each pairing with the versions just sent; one that still shows the old
// versions makes this false.
bool ContactsService::UpdateSyncControl(ServiceClient* client, Text accountName, Text accountType,
                                        ws::CControlItems* items, IReadyStateListener*)
{
    return StoredPairings(client, "ContactsService/UpdateSyncControl",
                          Account(accountName, accountType), items);
}

// Takes ids rather than whole pairings, so versions play no part in the check.
bool ContactsService::DeleteSyncControl(ServiceClient* client, Text accountName, Text accountType,
                                        ws::CControlIDs* ids, IReadyStateListener*)
{
    return DroppedPairings(client, "ContactsService/DeleteSyncControl",
                           Account(accountName, accountType), ids);
}

CSmartPtr<ws::CLongIDs> ContactsService::GetAllContactGroupIDs(ServiceClient* client,
                                                               Text accountName, Text accountType,
                                                               IReadyStateListener*)
{
    return Call<ws::CLongIDs>(client, "ContactsService/GetAllContactGroupIDs",
                              Account(accountName, accountType), nullptr, u"LongIDs");
}

CSmartPtr<ws::CPSContactGroup>
ContactsService::GetContactGroup(ServiceClient* client, std::int64_t id, IReadyStateListener*)
{
    return Call<ws::CPSContactGroup>(client, "ContactsService/GetContactGroup",
                                     {{"id", std::to_string(id)}}, nullptr, u"PSContactGroup");
}

// The answer is a version, not a count as with RemoveRawContact, so "0" is accepted here.
CSmartPtr<ws::CLastVersionOfContactGroup>
ContactsService::RemoveContactGroup(ServiceClient* client, std::int64_t id, IReadyStateListener*)
{
    return Call<ws::CLastVersionOfContactGroup>(client, "ContactsService/RemoveContactGroup",
                                                {{"id", std::to_string(id)}}, nullptr,
                                                u"lastVersionOfContactGroup", IsNumber{});
}

// Returns the group as the service stored it; its non-zero row id is the proof and what later
// calls name it by.
CSmartPtr<ws::CPSContactGroup> ContactsService::AddContactGroup(ServiceClient* client,
                                                                ws::CPSContactGroup* group,
                                                                IReadyStateListener*)
{
    return Call<ws::CPSContactGroup>(client, "ContactsService/AddContactGroup", {}, Base(group),
                                     u"PSContactGroup", HasRowId{});
}

CSmartPtr<ws::CRawContactsMetaData>
ContactsService::GetRawContactMetaDatasInGroup(ServiceClient* client, std::int64_t id,
                                               IReadyStateListener*)
{
    return Call<ws::CRawContactsMetaData>(client, "ContactsService/GetRawContactMetaDatasInGroup",
                                          {{"id", std::to_string(id)}}, nullptr,
                                          u"RawContactsMetaData");
}

CSmartPtr<ws::CLongIDs> ContactsService::GetAllMapping(ServiceClient* client, Text accountName,
                                                       Text accountType, IReadyStateListener*)
{
    return Call<ws::CLongIDs>(client, "ContactsService/GetAllMapping",
                              Account(accountName, accountType), nullptr, u"LongIDs");
}

CSmartPtr<ws::CGroupInfo> ContactsService::GetMapping(ServiceClient* client, Text accountName,
                                                      Text accountType, std::int64_t id,
                                                      IReadyStateListener*)
{
    Query query = Account(accountName, accountType);
    query.emplace_back("id", std::to_string(id));
    return Call<ws::CGroupInfo>(client, "ContactsService/GetMapping", query, nullptr, u"GroupInfo");
}

// The answer's text is the new mapping's id and has to be a number.
CSmartPtr<ws::CNewMappingId> ContactsService::CreateMapping(ServiceClient* client, Text accountName,
                                                            Text accountType, Text groupName,
                                                            IReadyStateListener*)
{
    Query query = Account(accountName, accountType);
    query.emplace_back("name", Utf8(groupName));
    return Call<ws::CNewMappingId>(client, "ContactsService/CreateMapping", query, nullptr,
                                   u"NewMappingId", IsNumber{});
}

// Confirmed by a count: "1" succeeds, while "0" gives null and a malformed-answer error.
CSmartPtr<ws::CRemoveMappingResult>
ContactsService::RemoveMapping(ServiceClient* client, Text accountName, Text accountType,
                               std::int64_t id, IReadyStateListener*)
{
    Query query = Account(accountName, accountType);
    query.emplace_back("id", std::to_string(id));
    return Call<ws::CRemoveMappingResult>(client, "ContactsService/RemoveMapping", query, nullptr,
                                          u"RemoveMappingResult", CountsOne{});
}
} // namespace Cirrowisp
