/*
 * Gives late-bound callers, who know a method by number, a way to the same virtual methods that
 * compiled clients call directly. An entry carries no number of its own: its position, counted
 * from one, is the DISPID. The order must therefore match the declarations in PlanwellLib.h line
 * for line, and inserting, removing or swapping an entry renumbers methods for clients that have
 * stored the numbers. Methods inherited from IPimProfileBound are listed too, because they fill
 * the first two slots after IDispatch.
 */
#pragma once

// The dispatch tables of the store's dual interfaces: each interface's own
// methods in slot order, so that DISPID n calls slot 6 + n.

#include "server/pim/PlanwellLib.h"

// The entries of all eleven tables pass through this one name. It is not undefined at the end, so
// it is visible in whatever includes this header.
#define PIM_DISPATCH(Itf, Method) PLATFORM_COM_DISPATCH(Itf, Method)

// DISPIDs 1 to 14, slots 7 to 20. For example GetAccessInterface is the fourth entry, so it has
// DISPID 4 and slot 10. Its void** result has no Automation type, so scripts are better served by
// the typed getters after it.
inline constexpr platform::com::DispatchMethod kPimManagementDispatch[] = {
    PIM_DISPATCH(IPimManagement, OpenPimDatabase),
    PIM_DISPATCH(IPimManagement, ClosePimDatabase),
    PIM_DISPATCH(IPimManagement, IsOpenPimDatabase),
    PIM_DISPATCH(IPimManagement, GetAccessInterface),
    PIM_DISPATCH(IPimManagement, SetCurrentProfile),
    PIM_DISPATCH(IPimManagement, GetProfileAccess),
    PIM_DISPATCH(IPimManagement, GetSyncOption),
    PIM_DISPATCH(IPimManagement, GetMostFrequentlyPlayedMusic),
    PIM_DISPATCH(IPimManagement, GetMostFrequentlyPlayedPodcast),
    PIM_DISPATCH(IPimManagement, GetContactGroupAccess),
    PIM_DISPATCH(IPimManagement, GetContactAccess),
    PIM_DISPATCH(IPimManagement, GetEventCategoryAccess),
    PIM_DISPATCH(IPimManagement, GetEventAccess),
    PIM_DISPATCH(IPimManagement, GetTaskAccess),
};

// DISPIDs 1 to 10, slots 7 to 16. The first three entries have the numbers of their namesakes in
// the table above; from DISPID 4 on the two part, Execute here and GetAccessInterface there.
inline constexpr platform::com::DispatchMethod kPimStorekeepDispatch[] = {
    PIM_DISPATCH(IPimStorekeep, OpenPimDatabase),
    PIM_DISPATCH(IPimStorekeep, ClosePimDatabase),
    PIM_DISPATCH(IPimStorekeep, IsOpenPimDatabase),
    PIM_DISPATCH(IPimStorekeep, Execute),
    PIM_DISPATCH(IPimStorekeep, Query),
    PIM_DISPATCH(IPimStorekeep, Reset),
    PIM_DISPATCH(IPimStorekeep, IsEOF),
    PIM_DISPATCH(IPimStorekeep, NextRow),
    PIM_DISPATCH(IPimStorekeep, GetFieldValue),
    PIM_DISPATCH(IPimStorekeep, FreeResultset),
};

// DISPIDs 1 to 7. There is no SetProfileID, so DISPID 2 is GetNumOfProfiles here, while in the
// other access tables 2 sets the profile. A caller must not reuse numbers from one access
// interface on this one.
inline constexpr platform::com::DispatchMethod kProfileAccessDispatch[] = {
    PIM_DISPATCH(IProfileAccess, SetPimStorekeep),
    PIM_DISPATCH(IProfileAccess, GetNumOfProfiles),
    PIM_DISPATCH(IProfileAccess, GetProfileByIndex),
    PIM_DISPATCH(IProfileAccess, GetAllProfiles),
    PIM_DISPATCH(IProfileAccess, AddProfile),
    PIM_DISPATCH(IProfileAccess, DeleteProfileByID),
    PIM_DISPATCH(IProfileAccess, ModifyProfileByID),
};

// DISPIDs 1 to 9. DeleteAllContactGroups sits between the delete by ID and the modify, so
// ModifyContactGroupByID is 9, whereas the shorter event category table has its modify at 8.
inline constexpr platform::com::DispatchMethod kContactGroupAccessDispatch[] = {
    PIM_DISPATCH(IContactGroupAccess, SetPimStorekeep),
    PIM_DISPATCH(IContactGroupAccess, SetProfileID),
    PIM_DISPATCH(IContactGroupAccess, GetNumOfContactGroups),
    PIM_DISPATCH(IContactGroupAccess, GetContactGroupByIndex),
    PIM_DISPATCH(IContactGroupAccess, GetAllContactGroups),
    PIM_DISPATCH(IContactGroupAccess, AddContactGroup),
    PIM_DISPATCH(IContactGroupAccess, DeleteContactGroupByID),
    PIM_DISPATCH(IContactGroupAccess, DeleteAllContactGroups),
    PIM_DISPATCH(IContactGroupAccess, ModifyContactGroupByID),
};

// DISPIDs 1 to 40, slots 7 to 46. From 14 on come five blocks of five in one fixed order (get,
// add, delete one, delete all of a contact, modify): addresses at 14, phone numbers at 19, emails
// at 24, web URLs at 29 and IMs at 34. DeleteEmailByID, the third of its block, is thus 24 + 2 =
// 26. GetContactByID and ExistContact follow at 39 and 40.
inline constexpr platform::com::DispatchMethod kContactAccessDispatch[] = {
    PIM_DISPATCH(IContactAccess, SetPimStorekeep),
    PIM_DISPATCH(IContactAccess, SetProfileID),
    PIM_DISPATCH(IContactAccess, GetNumOfContacts),
    PIM_DISPATCH(IContactAccess, GetContactByIndex),
    PIM_DISPATCH(IContactAccess, GetAllContacts),
    PIM_DISPATCH(IContactAccess, GetContactsByContactGroupID),
    PIM_DISPATCH(IContactAccess, GetContactGroupsByContactID),
    PIM_DISPATCH(IContactAccess, AddContactToContactGroup),
    PIM_DISPATCH(IContactAccess, RemoveContactFromContactGroup),
    PIM_DISPATCH(IContactAccess, AddContact),
    PIM_DISPATCH(IContactAccess, DeleteContactByID),
    PIM_DISPATCH(IContactAccess, DeleteAllContacts),
    PIM_DISPATCH(IContactAccess, ModifyContactByID),
    PIM_DISPATCH(IContactAccess, GetAddressesByContactID),
    PIM_DISPATCH(IContactAccess, AddAddressToContact),
    PIM_DISPATCH(IContactAccess, DeleteAddressByID),
    PIM_DISPATCH(IContactAccess, DeleteAddressesByContactID),
    PIM_DISPATCH(IContactAccess, ModifyAddressByID),
    PIM_DISPATCH(IContactAccess, GetPhoneNumbersByContactID),
    PIM_DISPATCH(IContactAccess, AddPhoneNumberToContact),
    PIM_DISPATCH(IContactAccess, DeletePhoneNumberByID),
    PIM_DISPATCH(IContactAccess, DeletePhoneNumbersByContactID),
    PIM_DISPATCH(IContactAccess, ModifyPhoneNumberByID),
    PIM_DISPATCH(IContactAccess, GetEmailsByContactID),
    PIM_DISPATCH(IContactAccess, AddEmailToContact),
    PIM_DISPATCH(IContactAccess, DeleteEmailByID),
    PIM_DISPATCH(IContactAccess, DeleteEmailsByContactID),
    PIM_DISPATCH(IContactAccess, ModifyEmailByID),
    PIM_DISPATCH(IContactAccess, GetWebUrlsByContactID),
    PIM_DISPATCH(IContactAccess, AddWebUrlToContact),
    PIM_DISPATCH(IContactAccess, DeleteWebUrlByID),
    PIM_DISPATCH(IContactAccess, DeleteWebUrlsByContactID),
    PIM_DISPATCH(IContactAccess, ModifyWebUrlByID),
    PIM_DISPATCH(IContactAccess, GetIMsByContactID),
    PIM_DISPATCH(IContactAccess, AddIMToContact),
    PIM_DISPATCH(IContactAccess, DeleteIMByID),
    PIM_DISPATCH(IContactAccess, DeleteIMsByContactID),
    PIM_DISPATCH(IContactAccess, ModifyIMByID),
    PIM_DISPATCH(IContactAccess, GetContactByID),
    PIM_DISPATCH(IContactAccess, ExistContact),
};

// DISPIDs 1 to 8. No entry deletes all categories at once, so the numbers agree with the contact
// group table only up to 7.
inline constexpr platform::com::DispatchMethod kEventCategoryAccessDispatch[] = {
    PIM_DISPATCH(IEventCategoryAccess, SetPimStorekeep),
    PIM_DISPATCH(IEventCategoryAccess, SetProfileID),
    PIM_DISPATCH(IEventCategoryAccess, GetNumOfEventCategories),
    PIM_DISPATCH(IEventCategoryAccess, GetEventCategoryByIndex),
    PIM_DISPATCH(IEventCategoryAccess, GetAllEventCategories),
    PIM_DISPATCH(IEventCategoryAccess, AddEventCategory),
    PIM_DISPATCH(IEventCategoryAccess, DeleteEventCategoryByID),
    PIM_DISPATCH(IEventCategoryAccess, ModifyEventCategoryByID),
};

// DISPIDs 1 to 17, slots 7 to 23. Events have no count or index methods, so DISPID 3 is
// GetAllEvents here, where contacts, groups, categories and tasks have their count.
inline constexpr platform::com::DispatchMethod kEventAccessDispatch[] = {
    PIM_DISPATCH(IEventAccess, SetPimStorekeep),
    PIM_DISPATCH(IEventAccess, SetProfileID),
    PIM_DISPATCH(IEventAccess, GetAllEvents),
    PIM_DISPATCH(IEventAccess, AddEvent),
    PIM_DISPATCH(IEventAccess, DeleteEventByID),
    PIM_DISPATCH(IEventAccess, DeleteAllEvents),
    PIM_DISPATCH(IEventAccess, ModifyEventByID),
    PIM_DISPATCH(IEventAccess, GetEventsByEventCategoryID),
    PIM_DISPATCH(IEventAccess, DeleteEventsByEventCategoryID),
    PIM_DISPATCH(IEventAccess, GetAllSelectedEvents),
    PIM_DISPATCH(IEventAccess, GetEventByID),
    PIM_DISPATCH(IEventAccess, ExistEvent),
    PIM_DISPATCH(IEventAccess, GetAllExceptions),
    PIM_DISPATCH(IEventAccess, AddException),
    PIM_DISPATCH(IEventAccess, DeleteExceptionByID),
    PIM_DISPATCH(IEventAccess, ModifyExceptionByID),
    PIM_DISPATCH(IEventAccess, GetExceptionByID),
};

// DISPIDs 1 to 11. Two entries share a line, so the order reads left to right and then down:
// GetTaskByIndex is 4 and GetAllTasks is 5.
inline constexpr platform::com::DispatchMethod kTaskAccessDispatch[] = {
    PIM_DISPATCH(ITaskAccess, SetPimStorekeep), PIM_DISPATCH(ITaskAccess, SetProfileID),
    PIM_DISPATCH(ITaskAccess, GetNumOfTasks),   PIM_DISPATCH(ITaskAccess, GetTaskByIndex),
    PIM_DISPATCH(ITaskAccess, GetAllTasks),     PIM_DISPATCH(ITaskAccess, AddTask),
    PIM_DISPATCH(ITaskAccess, DeleteTaskByID),  PIM_DISPATCH(ITaskAccess, DeleteAllTasks),
    PIM_DISPATCH(ITaskAccess, ModifyTaskByID),  PIM_DISPATCH(ITaskAccess, GetTaskByID),
    PIM_DISPATCH(ITaskAccess, ExistTask),
};

// DISPIDs 1 to 10, read left to right and then down: UpdateSyncOption is 4, GetSyncAlbums is 5.
inline constexpr platform::com::DispatchMethod kSyncOptionDispatch[] = {
    PIM_DISPATCH(ISyncOption, SetPimStorekeep), PIM_DISPATCH(ISyncOption, SetProfileID),
    PIM_DISPATCH(ISyncOption, GetSyncOption),   PIM_DISPATCH(ISyncOption, UpdateSyncOption),
    PIM_DISPATCH(ISyncOption, GetSyncAlbums),   PIM_DISPATCH(ISyncOption, AddSyncAlbum),
    PIM_DISPATCH(ISyncOption, RemoveSyncAlbum), PIM_DISPATCH(ISyncOption, ClearSyncAlbums),
    PIM_DISPATCH(ISyncOption, GetSyncedAlbums), PIM_DISPATCH(ISyncOption, GetSyncedPodcasts),
};

// DISPIDs 1 to 9. ModifyMfpmEntryByID is 6 and its Ex form 7; both take the same arguments, so a
// swap of the two would go unnoticed by the caller.
inline constexpr platform::com::DispatchMethod kMostFrequentlyPlayedMusicDispatch[] = {
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, SetPimStorekeep),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, SetProfileID),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, QueryMfpmEntry),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, AddMfpmEntry),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, DeleteMfpmEntryByID),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, ModifyMfpmEntryByID),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, ModifyMfpmEntryByIDEx),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, GetMostFrequentlyPlayedMusics),
    PIM_DISPATCH(IMostFrequentlyPlayedMusic, UpdateMostFrequentlyPlayedMusic),
};

// Same numbering as the music table, entry for entry, so a change to one interface alone ends that
// match.
inline constexpr platform::com::DispatchMethod kMostFrequentlyPlayedPodcastDispatch[] = {
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, SetPimStorekeep),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, SetProfileID),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, QueryMfppEntry),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, AddMfppEntry),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, DeleteMfppEntryByID),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, ModifyMfppEntryByID),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, ModifyMfppEntryByIDEx),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, GetMostFrequentlyPlayedPodcasts),
    PIM_DISPATCH(IMostFrequentlyPlayedPodcast, UpdateMostFrequentlyPlayedPodcast),
};
