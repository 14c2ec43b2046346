/*
 * Fixes the binary contract between the store and its clients: identities, error numbers and
 * abstract interfaces, with no method bodies. IPimManagement is the front door, with calls to open
 * the database, choose a profile and fetch the access interfaces; those read and write records,
 * and IPimStorekeep underneath runs the SQL. Compiled clients call by slot, so the order of the
 * virtual methods is as binding as their signatures, and PlanwellDispatch.h repeats that order for
 * callers by number. IDispatch fills slots 0 to 6, so an interface's first method here has slot 7.
 */
#pragma once

// The PIM data store's COM interface as its clients compile against it: the
// type library PlanwellLib 1.0, its eleven classes and their dual
// interfaces. Every method returns an HRESULT and takes the caller's error
// id pointer first (null is accepted); on a failure the store hands the
// error id (PimErrorId) to the error-reporting library, which stores it
// there.

#include "platform/com/dispatch.h"
#include "server/pim/PlanwellRecords.h"

// The five arguments follow the groups of a GUID's text form, so this one reads
// 1C8B8166-E3F3-44BC-A1B1-CA7A08AF1E37 in the registry. The last argument holds the final twelve
// digits, so a leading zero there must be kept in the text form.
inline constexpr GUID LIBID_PlanwellLib =
    MakeGuid(0x1C8B8166, 0xE3F3, 0x44BC, 0xA1B1, 0xCA7A08AF1E37);
// An AppID identifies the server as a whole rather than a class in it; COM keeps the settings
// shared by a server's classes under it.
inline constexpr GUID APPID_Planwell = MakeGuid(0x7BBB08A3, 0xF5AE, 0x48EB, 0x974B, 0x674A28D61E0D);

// Each CLSID below is paired with its C++ class in the table of PlanwellClasses.cpp. Clients
// compile these values in and registries store them, so a changed value makes existing clients ask
// for a class that is no longer there. A CLSID names what to create; the iid inside each interface
// names how to talk to it, and the two are not interchangeable.
inline constexpr CLSID CLSID_PimManagement =
    MakeGuid(0x03518FE2, 0x3262, 0x4952, 0x9971, 0xB8076BBBAAE4);
inline constexpr CLSID CLSID_ProfileAccess =
    MakeGuid(0xF44AB457, 0x8896, 0x41DF, 0x8A35, 0x556518236554);
// The database object can be created on its own, apart from the management object. The access
// interfaces take it through SetPimStorekeep.
inline constexpr CLSID CLSID_PimStorekeep =
    MakeGuid(0x43BF351C, 0x5AAE, 0x475C, 0xAC32, 0x17692BB75338);
inline constexpr CLSID CLSID_ContactGroupAccess =
    MakeGuid(0x8AC84B2B, 0x3E74, 0x4B73, 0x9828, 0x737126703C88);
inline constexpr CLSID CLSID_ContactAccess =
    MakeGuid(0x6E9F51FB, 0xB747, 0x4BD5, 0x8669, 0x1CD03A7EBD65);
inline constexpr CLSID CLSID_EventCategoryAccess =
    MakeGuid(0x75EA41ED, 0x854A, 0x453C, 0x9ADE, 0x58CE7691A99E);
inline constexpr CLSID CLSID_EventAccess =
    MakeGuid(0xD5D1D41A, 0x43C3, 0x4F07, 0xB239, 0xCFF3EC5B4D97);
inline constexpr CLSID CLSID_TaskAccess =
    MakeGuid(0xE0115DAC, 0xC0CE, 0x4938, 0xA874, 0x12ECB69592DB);
inline constexpr CLSID CLSID_SyncOption =
    MakeGuid(0xF9734CDF, 0x2A51, 0x44E9, 0x978F, 0x0254208CD15D);
// Music and podcasts have separate classes, and their registrations differ: this one is entered
// with the threading model Both, the podcast class below with Apartment.
inline constexpr CLSID CLSID_MostFrequentlyPlayedMusic =
    MakeGuid(0x83873A43, 0xA9CD, 0x40E0, 0x8857, 0x79FFE99816DB);
inline constexpr CLSID CLSID_MostFrequentlyPlayedPodcast =
    MakeGuid(0x38D3FDE6, 0x36BA, 0x49C5, 0x9462, 0x5EC51A14390D);

// The error ids the store reports.
enum PimErrorId : LONG
{
    // Clients receive these as plain numbers in a LONG, so values already given out must keep
    // their meaning and a new error takes the next free number, 0x5009. They are not HRESULTs:
    // 0x5001 is positive and would pass a SUCCEEDED test, so success is judged by the returned
    // HRESULT and the id only tells the cause.
    PimErrorId_NotAvailable = 0x5001, // a row, result set or cached record is not there
    PimErrorId_InvalidArgument =
        0x5002, // a required pointer or text is missing, an index is out of range
    PimErrorId_CannotOpen = 0x5003, // the database file cannot be opened or brought up to date
    // Covers two states a caller may want to tell apart: a database object that has nothing open,
    // and an access object that was never given a database object.
    PimErrorId_NoDatabase = 0x5004, // no open database, or no database object
    PimErrorId_StatementFailed = 0x5005,
    PimErrorId_QueryFailed = 0x5006,
    PimErrorId_CannotRelease = 0x5007, // a result set cannot be released
    PimErrorId_CannotCreate = 0x5008,  // an access object cannot be created
};

// What OpenPimDatabase (and a statement or query of the database object)
// answers, beside its error id, for a file that is no database or is
// damaged; a file it refuses for another reason (held by another program,
// of a newer release, unreadable) gives E_FAIL and is left as it is.
inline constexpr HRESULT PIM_E_DAMAGEDFILE = HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT);

// Runs SQL for the rest of the store. A command goes through Execute; a SELECT goes through Query,
// whose result set is then read with IsEOF, NextRow and GetFieldValue and given back with
// FreeResultset. CPimTransaction sends its BEGIN, COMMIT and ROLLBACK through Execute, so these
// act on the same connection as the statements between them only if all use the same object.
struct IPimStorekeep : IDispatch
{
    // QueryInterface matches on this value. By COM's rules a published interface never changes, so
    // a method added or altered calls for a new interface with an iid of its own, not for an edit
    // under this one.
    static constexpr IID iid = MakeGuid(0x791B9939, 0xC23C, 0x4494, 0x8D99, 0x91DB95450332);

    // A failure is worth comparing with PIM_E_DAMAGEDFILE before it is treated like others.
    // HRESULT_FROM_WIN32 turns ERROR_FILE_CORRUPT (1392, hex 570) into 0x80070570, while E_FAIL is
    // 0x80004005; FAILED is true for both and cannot tell a damaged file from one that is merely
    // refused.
    [[nodiscard]] virtual HRESULT OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd,
                                                  BSTR bstrDbFile) = 0;
    [[nodiscard]] virtual HRESULT ClosePimDatabase(LONG* plErrorID) = 0;
    // The answer is in *pvbOpen, not in the HRESULT, which only says whether the question could be
    // answered. VARIANT_TRUE is -1, so test against VARIANT_FALSE and not against 1 or TRUE.
    [[nodiscard]] virtual HRESULT IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen) = 0;
    // A caller that wants no ID back passes null for pbstrID, as CPimTransaction::Run does. The
    // statement must be a real BSTR with its length prefix, not a plain wide string, which is why
    // Run wraps its literal in a Bstr first.
    [[nodiscard]] virtual HRESULT Execute(LONG* plErrorID, BSTR bstrSQL, BSTR* pbstrID) = 0;
    // Gives three results at once: the row count, the column count and, in *pVM, the value that
    // stands for the result set. The caller keeps that variable and passes its address to the
    // calls below, so several result sets can be told apart by it.
    [[nodiscard]] virtual HRESULT Query(LONG* plErrorID, BSTR bstrSQL, LONG* plRow, LONG* plColumn,
                                        LONGLONG* pVM) = 0;
    // Takes the result set, not the database: the statement stays the one given to Query.
    [[nodiscard]] virtual HRESULT Reset(LONG* plErrorID, LONGLONG* pVM) = 0;
    // As with IsOpenPimDatabase, a successful HRESULT does not mean that the end is reached; only
    // *pvbEOF tells.
    [[nodiscard]] virtual HRESULT IsEOF(LONG* plErrorID, LONGLONG* pVM, VARIANT_BOOL* pvbEOF) = 0;
    [[nodiscard]] virtual HRESULT NextRow(LONG* plErrorID, LONGLONG* pVM) = 0;
    // The text goes into a buffer the caller owns, with its size in lSize, so nothing has to be
    // freed afterwards. Other texts in this library come back as a BSTR that the caller frees.
    [[nodiscard]] virtual HRESULT GetFieldValue(LONG* plErrorID, LONGLONG* pVM, LONG lField,
                                                WCHAR* lpszFieldValue, ULONG lSize) = 0;
    // Each successful Query needs one such call, on the failure paths of the reading loop too,
    // since the result set is a bare number that no destructor releases.
    [[nodiscard]] virtual HRESULT FreeResultset(LONG* plErrorID, LONGLONG* pVM) = 0;
};

// Manages the profiles themselves, so it is not bound to one: it derives from IDispatch directly
// and lacks SetProfileID. A pointer to it therefore cannot be used where an IPimProfileBound is
// expected, although both have SetPimStorekeep in slot 7.
struct IProfileAccess : IDispatch
{
    static constexpr IID iid = MakeGuid(0xB1C060ED, 0xF1AD, 0x45FF, 0x82F1, 0xCD9663332AEF);

    // The access object works through the database object given here, which ties it to that
    // object's open database and lock.
    [[nodiscard]] virtual HRESULT SetPimStorekeep(LONG* plErrorID,
                                                  IPimStorekeep* pPimStorekeep) = 0;
    [[nodiscard]] virtual HRESULT GetNumOfProfiles(LONG* plErrorID, LONG* plNumOfProfiles) = 0;
    // The record is the caller's own structure, filled in place. The index addresses a position
    // and not an identity; to modify or delete a profile the caller needs its ID.
    [[nodiscard]] virtual HRESULT GetProfileByIndex(LONG* plErrorID, LONG lIndex,
                                                    tagProfileInfo* pProfileInfo) = 0;
    // Under COM's rules for out parameters the array belongs to the caller, who destroys it with
    // SafeArrayDestroy. The number of elements comes separately in *plNum. The GetAll and GetBy
    // methods with a SAFEARRAY** in the interfaces below follow the same pattern.
    [[nodiscard]] virtual HRESULT GetAllProfiles(LONG* plErrorID, LONG* plNum,
                                                 SAFEARRAY** ppProfileInfo) = 0;
    // The new ID is returned as a BSTR that the caller frees with SysFreeString. It is the key
    // that the delete and modify calls expect.
    [[nodiscard]] virtual HRESULT AddProfile(LONG* plErrorID, tagProfileInfo* pProfileInfo,
                                             BSTR* pbstrProfileID) = 0;
    [[nodiscard]] virtual HRESULT DeleteProfileByID(LONG* plErrorID, BSTR bstrProfileID) = 0;
    // The ID argument says which profile is meant, and the record carries the new contents.
    [[nodiscard]] virtual HRESULT ModifyProfileByID(LONG* plErrorID, BSTR bstrProfileID,
                                                    tagProfileInfo* pProfileInfo) = 0;
};

// Slots 7 and 8 of every access interface but IProfileAccess.
struct IPimProfileBound : IDispatch
{
    // Stands first here as it does in IProfileAccess. This base declares no iid, so it cannot be
    // asked for by QueryInterface; code that treats access objects alike gets it by converting a
    // pointer to one of the derived interfaces. A method added here would move the slots of all
    // eight of them.
    [[nodiscard]] virtual HRESULT SetPimStorekeep(LONG* plErrorID,
                                                  IPimStorekeep* pPimStorekeep) = 0;
    // Chooses whose records the derived interface deals with. The profile belongs to the access
    // object and not to a single call, which is why the methods below take no profile ID.
    [[nodiscard]] virtual HRESULT SetProfileID(LONG* plErrorID, BSTR bstrProfileID) = 0;
};

// Slots 9 to 15 follow the two inherited ones. Only the groups themselves are handled here; which
// contacts belong to a group is read and changed through IContactAccess.
struct IContactGroupAccess : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0xCE370D5E, 0xC98A, 0x46C7, 0xB123, 0xE7F3EBB41DDA);

    [[nodiscard]] virtual HRESULT GetNumOfContactGroups(LONG* plErrorID,
                                                        LONG* plNumOfContactGroups) = 0;
    [[nodiscard]] virtual HRESULT
    GetContactGroupByIndex(LONG* plErrorID, LONG lIndex,
                           tagContactGroupInfo* pContactGroupInfo) = 0;
    [[nodiscard]] virtual HRESULT GetAllContactGroups(LONG* plErrorID, LONG* plNum,
                                                      SAFEARRAY** ppContactGroupInfo) = 0;
    [[nodiscard]] virtual HRESULT AddContactGroup(LONG* plErrorID,
                                                  tagContactGroupInfo* pContactGroupInfo,
                                                  BSTR* pbstrContactGroupID) = 0;
    // Takes one BSTR, while DeleteAllContactGroups in the next slot takes none; the narrower call
    // is the one with the ID.
    [[nodiscard]] virtual HRESULT DeleteContactGroupByID(LONG* plErrorID,
                                                         BSTR bstrContactGroupID) = 0;
    [[nodiscard]] virtual HRESULT DeleteAllContactGroups(LONG* plErrorID) = 0;
    [[nodiscard]] virtual HRESULT
    ModifyContactGroupByID(LONG* plErrorID, BSTR bstrContactGroupID,
                           tagContactGroupInfo* pContactGroupInfo) = 0;
};

// Covers contacts, their group memberships and five kinds of detail record. Slots 9 to 19 deal
// with contacts and groups, 20 to 44 with the details in five blocks of five methods, and 45 and
// 46 look up one contact by ID. Blocks start at 20, 25, 30, 35 and 40, so ModifyEmailByID, the
// fifth method of the third block, has slot 30 + 4 = 34.
struct IContactAccess : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0xB70174D7, 0x93C9, 0x4842, 0x96CC, 0xF0FF001AB636);

    [[nodiscard]] virtual HRESULT GetNumOfContacts(LONG* plErrorID, LONG* plNumOfContacts) = 0;
    [[nodiscard]] virtual HRESULT GetContactByIndex(LONG* plErrorID, LONG lIndex,
                                                    tagContactInfo* pContactInfo) = 0;
    [[nodiscard]] virtual HRESULT GetAllContacts(LONG* plErrorID, LONG* plNum,
                                                 SAFEARRAY** ppContactInfo) = 0;
    // The two membership queries mirror each other: this one takes a group's ID and gives contact
    // records, the next takes a contact's ID and gives group records. The elements of the two
    // arrays differ in type though both arrive as SAFEARRAY**, so the compiler does not notice a
    // mix-up.
    [[nodiscard]] virtual HRESULT GetContactsByContactGroupID(LONG* plErrorID,
                                                              BSTR bstrContactGroupID, LONG* plNum,
                                                              SAFEARRAY** ppContactInfo) = 0;
    [[nodiscard]] virtual HRESULT GetContactGroupsByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                              LONG* plNum,
                                                              SAFEARRAY** ppContactGroupInfo) = 0;
    // The contact's ID comes before the group's, here and in the removal below. Both are BSTRs, so
    // exchanged arguments compile. bMultiple is a VARIANT_BOOL, for which true is VARIANT_TRUE
    // (-1), not 1.
    [[nodiscard]] virtual HRESULT AddContactToContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                                           BSTR bstrContactGroupID,
                                                           VARIANT_BOOL bMultiple) = 0;
    [[nodiscard]] virtual HRESULT RemoveContactFromContactGroup(LONG* plErrorID, BSTR bstrContactID,
                                                                BSTR bstrContactGroupID) = 0;
    [[nodiscard]] virtual HRESULT AddContact(LONG* plErrorID, tagContactInfo* pContactInfo,
                                             BSTR* pbstrContactID) = 0;
    [[nodiscard]] virtual HRESULT DeleteContactByID(LONG* plErrorID, BSTR bstrContactID) = 0;
    [[nodiscard]] virtual HRESULT DeleteAllContacts(LONG* plErrorID) = 0;
    [[nodiscard]] virtual HRESULT ModifyContactByID(LONG* plErrorID, BSTR bstrContactID,
                                                    tagContactInfo* pContactInfo) = 0;
    // First of the address block, and the model for the four blocks after it. Getting and adding
    // go by the contact's ID, while changing or deleting a single record goes by that record's own
    // ID.
    [[nodiscard]] virtual HRESULT GetAddressesByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                          LONG* plNum, SAFEARRAY** ppAddresses) = 0;
    [[nodiscard]] virtual HRESULT AddAddressToContact(LONG* plErrorID, BSTR bstrContactID,
                                                      tagAddress* pAddress,
                                                      BSTR* pbstrAddressID) = 0;
    // This and the next method have the same signature but different keys: an address's ID here, a
    // contact's ID there. Passing the wrong one compiles, so check which ID is at hand; the same
    // holds in the four other blocks.
    [[nodiscard]] virtual HRESULT DeleteAddressByID(LONG* plErrorID, BSTR bstrAddressID) = 0;
    [[nodiscard]] virtual HRESULT DeleteAddressesByContactID(LONG* plErrorID,
                                                             BSTR bstrContactID) = 0;
    [[nodiscard]] virtual HRESULT ModifyAddressByID(LONG* plErrorID, BSTR bstrAddressID,
                                                    tagAddress* pAddress) = 0;
    [[nodiscard]] virtual HRESULT GetPhoneNumbersByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                             LONG* plNum,
                                                             SAFEARRAY** ppPhoneNumber) = 0;
    // The ID handed back is the phone number's own, not the contact's, and is what
    // ModifyPhoneNumberByID and DeletePhoneNumberByID take.
    [[nodiscard]] virtual HRESULT AddPhoneNumberToContact(LONG* plErrorID, BSTR bstrContactID,
                                                          tagPhoneNumber* pPhoneNumber,
                                                          BSTR* pbstrPhoneNumberID) = 0;
    [[nodiscard]] virtual HRESULT DeletePhoneNumberByID(LONG* plErrorID,
                                                        BSTR bstrPhoneNumberID) = 0;
    [[nodiscard]] virtual HRESULT DeletePhoneNumbersByContactID(LONG* plErrorID,
                                                                BSTR bstrContactID) = 0;
    [[nodiscard]] virtual HRESULT ModifyPhoneNumberByID(LONG* plErrorID, BSTR bstrPhoneNumberID,
                                                        tagPhoneNumber* pPhoneNumber) = 0;
    [[nodiscard]] virtual HRESULT GetEmailsByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                       LONG* plNum, SAFEARRAY** ppEmail) = 0;
    [[nodiscard]] virtual HRESULT AddEmailToContact(LONG* plErrorID, BSTR bstrContactID,
                                                    tagEmail* pEmail, BSTR* pbstrEmailID) = 0;
    [[nodiscard]] virtual HRESULT DeleteEmailByID(LONG* plErrorID, BSTR bstrEmailID) = 0;
    [[nodiscard]] virtual HRESULT DeleteEmailsByContactID(LONG* plErrorID, BSTR bstrContactID) = 0;
    // No contact ID is passed, so the email's ID alone has to identify the record.
    [[nodiscard]] virtual HRESULT ModifyEmailByID(LONG* plErrorID, BSTR bstrEmailID,
                                                  tagEmail* pEmail) = 0;
    [[nodiscard]] virtual HRESULT GetWebUrlsByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                        LONG* plNum, SAFEARRAY** ppWebUrl) = 0;
    [[nodiscard]] virtual HRESULT AddWebUrlToContact(LONG* plErrorID, BSTR bstrContactID,
                                                     tagWebUrl* pWebUrl, BSTR* pbstrWebUrlID) = 0;
    [[nodiscard]] virtual HRESULT DeleteWebUrlByID(LONG* plErrorID, BSTR bstrWebUrlID) = 0;
    [[nodiscard]] virtual HRESULT DeleteWebUrlsByContactID(LONG* plErrorID, BSTR bstrContactID) = 0;
    [[nodiscard]] virtual HRESULT ModifyWebUrlByID(LONG* plErrorID, BSTR bstrWebUrlID,
                                                   tagWebUrl* pWebUrl) = 0;
    [[nodiscard]] virtual HRESULT GetIMsByContactID(LONG* plErrorID, BSTR bstrContactID,
                                                    LONG* plNum, SAFEARRAY** ppIM) = 0;
    [[nodiscard]] virtual HRESULT AddIMToContact(LONG* plErrorID, BSTR bstrContactID, tagIM* pIM,
                                                 BSTR* pbstrIMID) = 0;
    [[nodiscard]] virtual HRESULT DeleteIMByID(LONG* plErrorID, BSTR bstrIMID) = 0;
    [[nodiscard]] virtual HRESULT DeleteIMsByContactID(LONG* plErrorID, BSTR bstrContactID) = 0;
    [[nodiscard]] virtual HRESULT ModifyIMByID(LONG* plErrorID, BSTR bstrIMID, tagIM* pIM) = 0;
    // Placed after the detail blocks, far from GetContactByIndex in slot 10. Moving it beside its
    // relatives would shift each slot between them and break compiled clients.
    [[nodiscard]] virtual HRESULT GetContactByID(LONG* plErrorID, BSTR bstrContactID,
                                                 tagContactInfo* pContactInfo) = 0;
    // Answers through *pvbFound, so a missing contact can be told from a failed lookup. With
    // GetContactByID both would show up only as a failing HRESULT and its error id.
    [[nodiscard]] virtual HRESULT ExistContact(LONG* plErrorID, BSTR bstrContactID,
                                               VARIANT_BOOL* pvbFound) = 0;
};

// The smallest of the profile-bound interfaces, slots 9 to 14. It has the shape of
// IContactGroupAccess without a call that deletes everything, so the modify method is one slot
// earlier here: 14 instead of 15.
struct IEventCategoryAccess : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0x34B67549, 0xDE2F, 0x475F, 0xA8DB, 0x8F9D3A1CF6FD);

    [[nodiscard]] virtual HRESULT GetNumOfEventCategories(LONG* plErrorID,
                                                          LONG* plNumOfEventCategories) = 0;
    [[nodiscard]] virtual HRESULT
    GetEventCategoryByIndex(LONG* plErrorID, LONG lIndex,
                            tagEventCategoryInfo* pEventCategoryInfo) = 0;
    [[nodiscard]] virtual HRESULT GetAllEventCategories(LONG* plErrorID, LONG* plNum,
                                                        SAFEARRAY** ppEventCategoryInfo) = 0;
    [[nodiscard]] virtual HRESULT AddEventCategory(LONG* plErrorID,
                                                   tagEventCategoryInfo* pEventCategoryInfo,
                                                   BSTR* pbstrEventCategoryID) = 0;
    [[nodiscard]] virtual HRESULT DeleteEventCategoryByID(LONG* plErrorID,
                                                          BSTR bstrEventCategoryID) = 0;
    [[nodiscard]] virtual HRESULT
    ModifyEventCategoryByID(LONG* plErrorID, BSTR bstrEventCategoryID,
                            tagEventCategoryInfo* pEventCategoryInfo) = 0;
};

// Handles events and their exceptions, which share the record type tagEventInfo. Neither the
// record type nor the BSTR ID shows which of the two a value belongs to, so the caller has to keep
// event IDs and exception IDs apart. Events have no count or access by index; a caller takes the
// whole array or narrows it by time or category.
struct IEventAccess : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0x2A553BE1, 0xDED0, 0x4ADB, 0x9D4A, 0x939F1B5EDAF4);

    [[nodiscard]] virtual HRESULT GetAllEvents(LONG* plErrorID, LONG* plNum,
                                               SAFEARRAY** ppEventInfo) = 0;
    [[nodiscard]] virtual HRESULT AddEvent(LONG* plErrorID, tagEventInfo* pEventInfo,
                                           BSTR* pbstrEventID) = 0;
    [[nodiscard]] virtual HRESULT DeleteEventByID(LONG* plErrorID, BSTR bstrEventID) = 0;
    [[nodiscard]] virtual HRESULT DeleteAllEvents(LONG* plErrorID) = 0;
    [[nodiscard]] virtual HRESULT ModifyEventByID(LONG* plErrorID, BSTR bstrEventID,
                                                  tagEventInfo* pEventInfo) = 0;
    // A DATE is a double that counts days, with the time of day as the fraction: six hours are
    // 0.25, so a window of 36 hours has an end 1.5 above its start. Both limits are passed by
    // value, start first.
    [[nodiscard]] virtual HRESULT
    GetEventsByEventCategoryID(LONG* plErrorID, BSTR bstrEventCategoryID, DATE dtStartDateTime,
                               DATE dtEndDateTime, LONG* plNum, SAFEARRAY** ppEventInfo) = 0;
    // Has no time window, unlike the query by category above, so it is not the deletion of what
    // that query returned.
    [[nodiscard]] virtual HRESULT DeleteEventsByEventCategoryID(LONG* plErrorID,
                                                                BSTR bstrEventCategoryID) = 0;
    // The same window as in GetEventsByEventCategoryID, but without a category to narrow it.
    [[nodiscard]] virtual HRESULT GetAllSelectedEvents(LONG* plErrorID, DATE dtStartDateTime,
                                                       DATE dtEndDateTime, LONG* plNum,
                                                       SAFEARRAY** ppEventInfo) = 0;
    [[nodiscard]] virtual HRESULT GetEventByID(LONG* plErrorID, BSTR bstrEventID,
                                               tagEventInfo* pEventInfo) = 0;
    [[nodiscard]] virtual HRESULT ExistEvent(LONG* plErrorID, BSTR bstrEventID,
                                             VARIANT_BOOL* pvbFound) = 0;
    // Takes the ID of the event whose exceptions are wanted; the IDs of the exceptions themselves
    // are what the delete, modify and get calls below need.
    [[nodiscard]] virtual HRESULT GetAllExceptions(LONG* plErrorID, BSTR bstrEventID, LONG* plNum,
                                                   SAFEARRAY** ppEventInfo) = 0;
    // Two IDs are in play: bstrEventID goes in and names the event the exception belongs to, and
    // the exception's own ID comes out.
    [[nodiscard]] virtual HRESULT AddException(LONG* plErrorID, BSTR bstrEventID,
                                               tagEventInfo* pEventInfo,
                                               BSTR* pbstrExceptionID) = 0;
    [[nodiscard]] virtual HRESULT DeleteExceptionByID(LONG* plErrorID, BSTR bstrExceptionID) = 0;
    [[nodiscard]] virtual HRESULT ModifyExceptionByID(LONG* plErrorID, BSTR bstrExceptionID,
                                                      tagEventInfo* pEventInfo) = 0;
    [[nodiscard]] virtual HRESULT GetExceptionByID(LONG* plErrorID, BSTR bstrExceptionID,
                                                   tagEventInfo* pEventInfo) = 0;
};

// Slots 9 to 17. The order is that of contact groups up to ModifyTaskByID in slot 15, followed by
// the lookup by ID and the existence test that groups do not have.
struct ITaskAccess : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0x3C81AA96, 0x40A7, 0x46F0, 0xAE4A, 0x7A2899BBB445);

    [[nodiscard]] virtual HRESULT GetNumOfTasks(LONG* plErrorID, LONG* plNumOfTasks) = 0;
    [[nodiscard]] virtual HRESULT GetTaskByIndex(LONG* plErrorID, LONG lIndex,
                                                 tagTaskInfo* pTaskInfo) = 0;
    // Fetches everything in one call, which spares a caller the pairing of GetNumOfTasks with
    // GetTaskByIndex, where the list could change between the calls.
    [[nodiscard]] virtual HRESULT GetAllTasks(LONG* plErrorID, LONG* plNum,
                                              SAFEARRAY** ppTaskInfo) = 0;
    [[nodiscard]] virtual HRESULT AddTask(LONG* plErrorID, tagTaskInfo* pTaskInfo,
                                          BSTR* pbstrTaskID) = 0;
    [[nodiscard]] virtual HRESULT DeleteTaskByID(LONG* plErrorID, BSTR bstrTaskID) = 0;
    [[nodiscard]] virtual HRESULT DeleteAllTasks(LONG* plErrorID) = 0;
    [[nodiscard]] virtual HRESULT ModifyTaskByID(LONG* plErrorID, BSTR bstrTaskID,
                                                 tagTaskInfo* pTaskInfo) = 0;
    [[nodiscard]] virtual HRESULT GetTaskByID(LONG* plErrorID, BSTR bstrTaskID,
                                              tagTaskInfo* pTaskInfo) = 0;
    [[nodiscard]] virtual HRESULT ExistTask(LONG* plErrorID, BSTR bstrTaskID,
                                            VARIANT_BOOL* pvbFound) = 0;
};

// Keeps two sorts of data. The six methods with lType read or change the settings and the album
// list of one type; the last two take no type and only read. Albums chosen for syncing and albums
// already synced are separate lists, despite the near-identical names GetSyncAlbums and
// GetSyncedAlbums.
struct ISyncOption : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0xCA6E4700, 0x23DB, 0x462D, 0xAEA0, 0x8FE9BAB6BF75);

    [[nodiscard]] virtual HRESULT GetSyncOption(LONG* plErrorID, LONG lType,
                                                tagSyncOptions* pSyncOptions) = 0;
    // Has the same parameters as GetSyncOption, but the record travels the other way. Reading the
    // options first, changing the fields in question and passing the whole record back avoids
    // handing over fields that were never set.
    [[nodiscard]] virtual HRESULT UpdateSyncOption(LONG* plErrorID, LONG lType,
                                                   tagSyncOptions* pSyncOptions) = 0;
    [[nodiscard]] virtual HRESULT GetSyncAlbums(LONG* plErrorID, LONG lType, LONG* plNum,
                                                SAFEARRAY** ppSyncAlbums) = 0;
    [[nodiscard]] virtual HRESULT AddSyncAlbum(LONG* plErrorID, LONG lType,
                                               tagSyncAlbumItem* pSyncAlbum) = 0;
    // Unlike AddSyncAlbum, which takes a whole record, this takes only a text for the album. The
    // type has to be passed as well, because each type has its own list.
    [[nodiscard]] virtual HRESULT RemoveSyncAlbum(LONG* plErrorID, LONG lType, BSTR bstrAlbum) = 0;
    [[nodiscard]] virtual HRESULT ClearSyncAlbums(LONG* plErrorID, LONG lType) = 0;
    [[nodiscard]] virtual HRESULT GetSyncedAlbums(LONG* plErrorID, LONG* plNum,
                                                  SAFEARRAY** ppSyncedAlbums) = 0;
    [[nodiscard]] virtual HRESULT GetSyncedPodcasts(LONG* plErrorID, LONG* plNum,
                                                    SAFEARRAY** ppSyncedPodcasts) = 0;
};

// Works on play entries in two ways: by entry ID (add, modify, delete) and by the record's
// contents (query and update, which take no ID). Slots 9 to 15; the podcast interface below
// repeats them in the same order with its own record type.
struct IMostFrequentlyPlayedMusic : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0xD3B5941E, 0x1B40, 0x4768, 0xB736, 0x9DA6E15A3E0D);

    // The record is passed by pointer and existence is reported in *pvbExist, so a successful
    // HRESULT alone does not mean that there is an entry.
    [[nodiscard]] virtual HRESULT QueryMfpmEntry(LONG* plErrorID,
                                                 tagMostFrequentlyPlayedMusic* pEntry,
                                                 VARIANT_BOOL* pvbExist) = 0;
    [[nodiscard]] virtual HRESULT
    AddMfpmEntry(LONG* plErrorID, tagMostFrequentlyPlayedMusic* pEntry, BSTR* pbstrEntryID) = 0;
    [[nodiscard]] virtual HRESULT DeleteMfpmEntryByID(LONG* plErrorID, BSTR bstrEntryID) = 0;
    [[nodiscard]] virtual HRESULT ModifyMfpmEntryByID(LONG* plErrorID, BSTR bstrEntryID,
                                                      tagMostFrequentlyPlayedMusic* pEntry) = 0;
    // Same signature as ModifyMfpmEntryByID, one slot later: 13 against 12. The compiler cannot
    // catch a call to the wrong one, so a change from one to the other has to be deliberate.
    [[nodiscard]] virtual HRESULT ModifyMfpmEntryByIDEx(LONG* plErrorID, BSTR bstrEntryID,
                                                        tagMostFrequentlyPlayedMusic* pEntry) = 0;
    // lCnt is the number the caller asks for and *plNum the number it gets. Loop over *plNum,
    // since a profile with three entries cannot fill a request for ten.
    [[nodiscard]] virtual HRESULT GetMostFrequentlyPlayedMusics(LONG* plErrorID, LONG lCnt,
                                                                LONG* plNum,
                                                                SAFEARRAY** ppEntries) = 0;
    [[nodiscard]] virtual HRESULT
    UpdateMostFrequentlyPlayedMusic(LONG* plErrorID, tagMostFrequentlyPlayedMusic* pEntry) = 0;
};

// The layout equals that of the music interface, but the iid and the record type differ. A pointer
// must be obtained with this iid; a cast from the music interface would reach the right slots with
// the wrong records.
struct IMostFrequentlyPlayedPodcast : IPimProfileBound
{
    static constexpr IID iid = MakeGuid(0x347B7C37, 0xF6C5, 0x47AD, 0xA662, 0xCB74C712D063);

    [[nodiscard]] virtual HRESULT QueryMfppEntry(LONG* plErrorID,
                                                 tagMostFrequentlyPlayedPodcast* pEntry,
                                                 VARIANT_BOOL* pvbExist) = 0;
    [[nodiscard]] virtual HRESULT
    AddMfppEntry(LONG* plErrorID, tagMostFrequentlyPlayedPodcast* pEntry, BSTR* pbstrEntryID) = 0;
    [[nodiscard]] virtual HRESULT DeleteMfppEntryByID(LONG* plErrorID, BSTR bstrEntryID) = 0;
    [[nodiscard]] virtual HRESULT ModifyMfppEntryByID(LONG* plErrorID, BSTR bstrEntryID,
                                                      tagMostFrequentlyPlayedPodcast* pEntry) = 0;
    [[nodiscard]] virtual HRESULT ModifyMfppEntryByIDEx(LONG* plErrorID, BSTR bstrEntryID,
                                                        tagMostFrequentlyPlayedPodcast* pEntry) = 0;
    [[nodiscard]] virtual HRESULT GetMostFrequentlyPlayedPodcasts(LONG* plErrorID, LONG lCnt,
                                                                  LONG* plNum,
                                                                  SAFEARRAY** ppEntries) = 0;
    // Takes no entry ID and returns none, so a caller that needs the ID has to get it through the
    // other methods.
    [[nodiscard]] virtual HRESULT
    UpdateMostFrequentlyPlayedPodcast(LONG* plErrorID, tagMostFrequentlyPlayedPodcast* pEntry) = 0;
};

// Brings the pieces together for a client: slots 7 to 9 repeat the open, close and state calls of
// IPimStorekeep, 10 and 12 to 20 hand out access interfaces, and 11 sets the profile. The
// interface is not derived from IPimStorekeep, so despite the matching first slots one cannot
// stand in for the other; Execute and Query are not offered here.
struct IPimManagement : IDispatch
{
    static constexpr IID iid = MakeGuid(0x90D66ADC, 0xE2CD, 0x4638, 0x861F, 0x9380A0DCECC6);

    [[nodiscard]] virtual HRESULT OpenPimDatabase(LONG* plErrorID, BSTR bstrUser, BSTR bstrPwd,
                                                  BSTR bstrDbFile) = 0;
    [[nodiscard]] virtual HRESULT ClosePimDatabase(LONG* plErrorID) = 0;
    [[nodiscard]] virtual HRESULT IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen) = 0;
    // The general form of the nine typed getters below. The interface is named by a pointer to its
    // iid, not by reference as in QueryInterface, and the result is untyped, so the variable
    // behind ppvObject must be a pointer to the very interface that riid names.
    [[nodiscard]] virtual HRESULT GetAccessInterface(LONG* plErrorID, GUID* riid,
                                                     void** ppvObject) = 0;
    // Sets the profile in one place for the management object, where SetProfileID does so for a
    // single access object.
    [[nodiscard]] virtual HRESULT SetCurrentProfile(LONG* plErrorID, BSTR bstrProfileID) = 0;
    // As with the getters after it, the pointer handed out carries a reference under COM's rules,
    // and the caller releases it when done.
    [[nodiscard]] virtual HRESULT GetProfileAccess(LONG* plErrorID,
                                                   IProfileAccess** ppIProfileAccess) = 0;
    [[nodiscard]] virtual HRESULT GetSyncOption(LONG* plErrorID, ISyncOption** ppISyncOption) = 0;
    [[nodiscard]] virtual HRESULT
    GetMostFrequentlyPlayedMusic(LONG* plErrorID,
                                 IMostFrequentlyPlayedMusic** ppIMostFrequentlyPlayedMusic) = 0;
    [[nodiscard]] virtual HRESULT GetMostFrequentlyPlayedPodcast(
        LONG* plErrorID, IMostFrequentlyPlayedPodcast** ppIMostFrequentlyPlayedPodcast) = 0;
    [[nodiscard]] virtual HRESULT
    GetContactGroupAccess(LONG* plErrorID, IContactGroupAccess** ppIContactGroupAccess) = 0;
    [[nodiscard]] virtual HRESULT GetContactAccess(LONG* plErrorID,
                                                   IContactAccess** ppIContactAccess) = 0;
    [[nodiscard]] virtual HRESULT
    GetEventCategoryAccess(LONG* plErrorID, IEventCategoryAccess** ppIEventCategoryAccess) = 0;
    [[nodiscard]] virtual HRESULT GetEventAccess(LONG* plErrorID,
                                                 IEventAccess** ppIEventAccess) = 0;
    // Slot 20, the last one.
    [[nodiscard]] virtual HRESULT GetTaskAccess(LONG* plErrorID, ITaskAccess** ppITaskAccess) = 0;
};
