/*
 * Defines the plain structs and enumerations in which contacts, events, tasks, profiles and sync
 * settings cross the COM interfaces. The structs have no constructors or destructors, so copying
 * one copies its BSTR pointers and not the text, and whoever holds a record has to manage its
 * strings. Larger records embed smaller ones by value: the four recurrence blocks sit in
 * tagRecurrence, which sits in both the event and the task record. Reordering, inserting or
 * resizing a field therefore shifts everything behind it, in the embedding records too, and breaks
 * clients already compiled against the layout.
 */
#pragma once

// The records and enumerations of the PIM data store's type library
// PlanwellLib 1.0, as its clients compile against them. Each record names
// the GUID by which arrays of it are described (its static member `guid`);
// fields keep their declared order and natural alignment.

#include "platform/com/variant.h"

// The fixed LONG base makes each value 4 bytes wide and lets the type hold numbers outside the
// list. There is no entry for "no title": a zeroed record reads as Mrs.
enum enumTitle : LONG
{
    enumTitle_Mrs = 0,
    enumTitle_Ms = 1,
    enumTitle_Dr = 2,
    enumTitle_Prof = 3,
    enumTitle_Miss = 4,
};

// As with the titles, 0 is a real value, so a zeroed record reads as Sr and not as having no
// suffix.
enum enumSuffix : LONG
{
    enumSuffix_Sr = 0,
    enumSuffix_Jr = 1,
    enumSuffix_I = 2,
    enumSuffix_II = 3,
    enumSuffix_III = 4,
};

// Shared by the address, phone, email, web and IM records, so a renumbering here would change the
// meaning of all five.
enum enumLocationType : LONG
{
    enumLocationType_Home = 0,
    enumLocationType_Work = 1,
    enumLocationType_Other = 2,
};

enum enumPhoneNumberType : LONG
{
    enumPhoneNumberType_Mobile = 0,
    enumPhoneNumberType_Fax = 1,
    enumPhoneNumberType_Pager = 2,
    enumPhoneNumberType_Other = 3,
};

// The numbers belong to this enumeration alone: Travel is 14 here but 7 in enumTaskCategory, so a
// category cannot be copied from an event to a task by number.
enum enumEventCategory : LONG
{
    enumEventCategory_None = 0,
    enumEventCategory_Personal = 1,
    enumEventCategory_Meeting = 2,
    enumEventCategory_Appointment = 3,
    enumEventCategory_Birthday = 4,
    enumEventCategory_Anniversary = 5,
    enumEventCategory_PhoneCall = 6,
    enumEventCategory_Vacation = 7,
    enumEventCategory_Holiday = 8,
    enumEventCategory_Entertainment = 9,
    enumEventCategory_Breakfast = 10,
    enumEventCategory_Lunch = 11,
    enumEventCategory_Dinner = 12,
    enumEventCategory_Education = 13,
    enumEventCategory_Travel = 14,
    enumEventCategory_Party = 15,
};

enum enumAvailability : LONG
{
    enumAvailability_Free = 0,
    enumAvailability_Tentative = 1,
    enumAvailability_Busy = 2,
    enumAvailability_OutOfOffice = 3,
};

// Zero is Low, not Normal, so a record that was merely zeroed has low priority; enumTaskPriority
// works the same way.
enum enumEventPriority : LONG
{
    enumEventPriority_Low = 0,
    enumEventPriority_Normal = 1,
    enumEventPriority_High = 2,
};

// Tentative is 2 here but 1 in enumAvailability, although an event carries both values.
enum enumEventStatus : LONG
{
    enumEventStatus_Confirmed = 0,
    enumEventStatus_Canceled = 1,
    enumEventStatus_Tentative = 2,
};

enum enumRecurrencePattern : LONG
{
    enumRecurrencePattern_None = 0,
    enumRecurrencePattern_Daily = 1,
    enumRecurrencePattern_Weekly = 2,
    enumRecurrencePattern_Monthly = 3,
    enumRecurrencePattern_Yearly = 4,
};

enum enumRecurrenceEnd : LONG
{
    enumRecurrenceEnd_None = 0,
    enumRecurrenceEnd_EndAfter = 1,
    enumRecurrenceEnd_EndBy = 2,
};

enum enumTaskStatus : LONG
{
    enumTaskStatus_NotStarted = 0,
    enumTaskStatus_InProgress = 1,
    enumTaskStatus_Finished = 2,
    enumTaskStatus_WaitingForInformation = 3,
    enumTaskStatus_Deferred = 4,
};

enum enumTaskPriority : LONG
{
    enumTaskPriority_Low = 0,
    enumTaskPriority_Normal = 1,
    enumTaskPriority_High = 2,
};

enum enumTaskCategory : LONG
{
    enumTaskCategory_None = 0,
    enumTaskCategory_ToDo = 1,
    enumTaskCategory_Business = 2,
    enumTaskCategory_Gifts = 3,
    enumTaskCategory_Goals = 4,
    enumTaskCategory_Ideas = 5,
    enumTaskCategory_PhoneCalls = 6,
    enumTaskCategory_Travel = 7,
    enumTaskCategory_Education = 8,
    enumTaskCategory_Accounting = 9,
    enumTaskCategory_Miscellaneous = 10,
};

// Zero is None, which is what GetSyncOption hands back when no option row is stored.
enum enumSyncGroupOption : LONG
{
    enumSyncGroupOption_None = 0,
    enumSyncGroupOption_All = 1,
    enumSyncGroupOption_Groups = 2,
};

// CProfileAccess refuses to add or modify a profile whose bstrName is empty.
struct tagProfileInfo
{
    static constexpr GUID guid = MakeGuid(0x552E41C3, 0x6562, 0x4E37, 0xB183, 0xD0E25D31F582);

    BSTR bstrProfileID;
    BSTR bstrIMEI;
    BSTR bstrSN;
    BSTR bstrRKDID;
    BSTR bstrModel;
    BSTR bstrName;
};

struct tagContactGroupInfo
{
    static constexpr GUID guid = MakeGuid(0xED6A44BB, 0x5224, 0x4750, 0xA780, 0xBA66B428A813);

    BSTR bstrContactGroupID;
    BSTR bstrContactGroupName;
    BSTR bstrContactGroupPhoto;
    BSTR bstrContactGroupRingtone;
    // Flags in these records are 4-byte LONGs, not the 2-byte VARIANT_BOOL.
    LONG bToBeSynced;
    // A DATE is a double that counts days from 30 December 1899: 2.25 means 1 January 1900, 06:00.
    // A zeroed field is thus a valid date, not a mark for "no date". With 8-byte pointers this
    // field starts at offset 40, after 4 bytes of padding behind the LONG.
    DATE dtModified;
};

struct tagAddress
{
    static constexpr GUID guid = MakeGuid(0xE33EB3C8, 0xBEC6, 0x4504, 0x93E6, 0x99A06ADF9484);

    BSTR bstrAddressID;
    enumLocationType eLocationType;
    BSTR bstrCountry;
    BSTR bstrState;
    BSTR bstrCity;
    BSTR bstrStreet;
    BSTR bstrZipCode;
    LONG bPrimary;
};

// Holds no contact id, as is also true of the address, email, web and IM records, so the record
// alone does not tell which contact it belongs to.
struct tagPhoneNumber
{
    static constexpr GUID guid = MakeGuid(0x16F1DDD9, 0x2471, 0x426E, 0xAF93, 0x2009F9C1DCFA);

    BSTR bstrPhoneNumberID;
    enumLocationType eLocationType;
    enumPhoneNumberType ePhoneNumberType;
    BSTR bstrPhoneNumber;
    LONG bPrimary;
};

struct tagEmail
{
    static constexpr GUID guid = MakeGuid(0xAD151006, 0x7651, 0x4C9C, 0x8034, 0x929806583282);

    BSTR bstrEmailID;
    enumLocationType eLocationType;
    BSTR bstrEmail;
    LONG bPrimary;
};

struct tagWebUrl
{
    static constexpr GUID guid = MakeGuid(0xC2F171AE, 0x262E, 0x4DBB, 0x86FC, 0x0431F2BDC315);

    BSTR bstrWebUrlID;
    enumLocationType eLocationType;
    BSTR bstrWebUrl;
    LONG bPrimary;
};

struct tagIM
{
    static constexpr GUID guid = MakeGuid(0xDF298677, 0xDAF8, 0x4E9D, 0xB9F2, 0x97CB3EE99CCA);

    BSTR bstrIMID;
    enumLocationType eLocationType;
    BSTR bstrAddress;
    BSTR bstrProtocol;
    LONG bPrimary;
};

struct tagContactInfo
{
    static constexpr GUID guid = MakeGuid(0xF5E5AE0E, 0xAAA4, 0x4826, 0xB98C, 0xE1406AA91B93);

    BSTR bstrContactID;
    enumTitle eTitle;
    enumSuffix eSuffix;
    BSTR bstrLastName;
    BSTR bstrFirstName;
    BSTR bstrMiddleName;
    BSTR bstrNickName;
    BSTR bstrSpouseName;
    DATE dtBirthday;
    DATE dtAnniversary;
    BSTR bstrCompanyName;
    BSTR bstrDepartment;
    BSTR bstrJobTitle;
    BSTR bstrDescription;
    BSTR bstrRingtone;
    BSTR bstrPhoto;
    BSTR bstrMessageAlert;
    DATE dtModified;
};

struct tagEventCategoryInfo
{
    static constexpr GUID guid = MakeGuid(0xE0FD2DEC, 0x2935, 0x423E, 0x8281, 0xF1D39B4DBB36);

    BSTR bstrEventCategoryID;
    BSTR bstrEventCategoryName;
    // Signed despite its prefix: a colour with the top bit set, such as 0xFF000000, reads as
    // -16777216. Convert it to an unsigned type before comparing or shifting.
    LONG ulColor;
    LONG bToBeSynced;
    LONG bIsSelected;
    DATE dtModified;
};

struct tagDailyRecurrence
{
    static constexpr GUID guid = MakeGuid(0xB1C7BBDE, 0xE925, 0x438E, 0xAF5D, 0x3C5CF5FAC688);

    LONG lOption;
    LONG lEveryXDays;
    LONG lXUnitOfNewTask;
};

struct tagWeeklyRecurrence
{
    static constexpr GUID guid = MakeGuid(0xEED40C27, 0x8B27, 0x46EF, 0x99DB, 0x713A4C4E7B64);

    LONG lOption;
    LONG lEveryXWeeks;
    LONG lDays;
    LONG lXUnitOfNewTask;
};

struct tagMonthlyRecurrence
{
    static constexpr GUID guid = MakeGuid(0xC0BCDA96, 0xE2D6, 0x4F00, 0xB980, 0x0C12A44E6F1A);

    LONG lOption;
    LONG lDayM;
    LONG lEveryXMonths;
    LONG lTheNth;
    LONG lDayN;
    LONG lEveryYMonths;
    LONG lXUnitOfNewTask;
};

struct tagYearlyRecurrence
{
    static constexpr GUID guid = MakeGuid(0xF32845A6, 0x099D, 0x46AB, 0x98A3, 0xFD55C6A68E4F);

    LONG lOption;
    LONG lEveryXYears;
    LONG lEveryMonthM;
    LONG lDayM;
    LONG lTheNth;
    LONG lDayN;
    LONG lOfMonthN;
    LONG lXUnitOfNewTask;
};

// The four pattern blocks lie side by side and not in a union, so the record keeps one size
// whatever ePattern says. They take 12, 16, 28 and 32 bytes after the 4 of ePattern, ending at 92;
// with DATE aligned to 8 bytes, dtStart follows at 96 and the whole record is 120 bytes.
struct tagRecurrence
{
    static constexpr GUID guid = MakeGuid(0x2C922C22, 0xE7E4, 0x483A, 0x85EE, 0xAA89549B1613);

    enumRecurrencePattern ePattern;
    tagDailyRecurrence Daily;
    tagWeeklyRecurrence Weekly;
    tagMonthlyRecurrence Monthly;
    tagYearlyRecurrence Yearly;
    DATE dtStart;
    enumRecurrenceEnd eEnd;
    LONG lEndAfter;
    // A DATE despite its prefix, unlike lEndAfter, which is a plain LONG.
    DATE lEndBy;
};

struct tagEventInfo
{
    static constexpr GUID guid = MakeGuid(0x820583E7, 0xE886, 0x49CE, 0xA0C3, 0xD976C6852BDB);

    BSTR bstrEventID;
    BSTR bstrSubject;
    BSTR bstrDescription;
    BSTR bstrLocation;
    enumEventCategory eCategory;
    enumEventStatus eStatus;
    // Text that stands beside the number in eCategory; tagEventCategoryInfo has a field of the
    // same name. Setting one of the two does not change the other.
    BSTR bstrEventCategoryID;
    enumAvailability eAvailability;
    DATE dtStartDateTime;
    DATE dtEndDateTime;
    LONG bAllDayEvent;
    LONG bPrivate;
    enumEventPriority ePriority;
    LONG lReminderTime;
    BSTR bstrReminderAudio;
    LONG ulTimeZone;
    tagRecurrence stRecurrence;
    DATE dtOriginalStartTime;
    DATE dtModified;
};

struct tagTaskInfo
{
    static constexpr GUID guid = MakeGuid(0xA8670F43, 0xEFBB, 0x48CD, 0xAC93, 0xEDBDCBA9073E);

    BSTR bstrTaskID;
    BSTR bstrSubject;
    enumTaskStatus eTaskStatus;
    LONG ulCompletePercent;
    DATE dtStartDate;
    DATE dtEndDate;
    enumTaskPriority eTaskPriority;
    LONG bPrivate;
    enumTaskCategory eTaskCategory;
    BSTR bstrDescription;
    LONG lReminderTime;
    BSTR bstrReminderAudio;
    DATE dtDateCompleted;
    tagRecurrence stRecurrence;
    DATE dtCreated;
    DATE dtModified;
};

// Ten 4-byte fields without pointers or padding, 40 bytes in all, so clearing it releases nothing.
struct tagSyncOptions
{
    static constexpr GUID guid = MakeGuid(0xC548201A, 0xC35F, 0x4DBA, 0xB360, 0xFA8096A0BDFA);

    LONG lType;
    enumSyncGroupOption eGroupOption;
    LONG lOptionEx0;
    LONG lOptionEx1;
    LONG lOptionEx2;
    LONG lOptionEx3;
    LONG lOptionEx4;
    LONG lOptionEx5;
    LONG lOptionEx6;
    LONG lOptionEx7;
};

// AddSyncAlbum stores the name and lOption but takes the type from its own argument, so lType in
// this record has no effect there.
struct tagSyncAlbumItem
{
    static constexpr GUID guid = MakeGuid(0x44750C6A, 0x93FF, 0x4901, 0xA5FD, 0x81C7D51B4CD6);

    LONG lType;
    BSTR bstrAlbumName;
    LONG lOption;
};

// Filled from two tables: GetSyncedAlbums reads rows of tAlbum into it, GetSyncedPodcasts rows of
// tFile.
struct tagSyncedAlbumItem
{
    static constexpr GUID guid = MakeGuid(0xF4E20CA3, 0x4AEB, 0x405F, 0xA825, 0x5E458CA632AF);

    BSTR bstrName;
    BSTR bstrPathOnPC;
    BSTR bstrPathOnDevice;
    BSTR bstrLocationOnPC;
    BSTR bstrLocationOnDevice;
    BSTR bstrFilter;
    LONG bRecursive;
    LONG lType;
    DATE dtSyncAnchor;
};

struct tagMostFrequentlyPlayedMusic
{
    static constexpr GUID guid = MakeGuid(0xD438A414, 0xECEB, 0x494E, 0xAFB5, 0x2B34759B5384);

    BSTR bstrEntryID;
    BSTR bstrAlbum;
    BSTR bstrTitle;
    BSTR bstrArtist;
    BSTR bstrFullPath;
    LONG lCounter;
    DATE dtLastPlayed;
};

struct tagMostFrequentlyPlayedPodcast
{
    static constexpr GUID guid = MakeGuid(0x21404CC3, 0x9FEC, 0x47D9, 0x900F, 0x0D024ECA5273);

    BSTR bstrEntryID;
    BSTR bstrAlbum;
    BSTR bstrEpisode;
    BSTR bstrTime;
    BSTR bstrReleaseDate;
    BSTR bstrDescription;
    BSTR bstrFullPath;
    LONG lCounter;
    DATE dtLastPlayed;
};
