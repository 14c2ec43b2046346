#include "server/pim/PlanwellRecordInfo.h"

#include "server/pim/PlanwellLib.h"

#include <array>
#include <mutex>

namespace
{
using platform::com::RecordDescriptor;
using platform::com::RecordField;

#define FIELD(Record, Member, Vt) PLATFORM_COM_FIELD(Record, Member, Vt)
#define NESTED(Record, Member, Descriptor) PLATFORM_COM_NESTED(Record, Member, Descriptor)
#define DESCRIPTOR(Record, Fields)                                                                 \
    RecordDescriptor                                                                               \
    {                                                                                              \
        Record::guid, u## #Record, sizeof(Record), Fields                                          \
    }

constexpr std::array kProfileInfo{
    FIELD(tagProfileInfo, bstrProfileID, VT_BSTR), FIELD(tagProfileInfo, bstrIMEI, VT_BSTR),
    FIELD(tagProfileInfo, bstrSN, VT_BSTR),        FIELD(tagProfileInfo, bstrRKDID, VT_BSTR),
    FIELD(tagProfileInfo, bstrModel, VT_BSTR),     FIELD(tagProfileInfo, bstrName, VT_BSTR),
};
constexpr std::array kContactGroupInfo{
    FIELD(tagContactGroupInfo, bstrContactGroupID, VT_BSTR),
    FIELD(tagContactGroupInfo, bstrContactGroupName, VT_BSTR),
    FIELD(tagContactGroupInfo, bstrContactGroupPhoto, VT_BSTR),
    FIELD(tagContactGroupInfo, bstrContactGroupRingtone, VT_BSTR),
    FIELD(tagContactGroupInfo, bToBeSynced, VT_I4),
    FIELD(tagContactGroupInfo, dtModified, VT_DATE),
};
constexpr std::array kAddress{
    FIELD(tagAddress, bstrAddressID, VT_BSTR), FIELD(tagAddress, eLocationType, VT_I4),
    FIELD(tagAddress, bstrCountry, VT_BSTR),   FIELD(tagAddress, bstrState, VT_BSTR),
    FIELD(tagAddress, bstrCity, VT_BSTR),      FIELD(tagAddress, bstrStreet, VT_BSTR),
    FIELD(tagAddress, bstrZipCode, VT_BSTR),   FIELD(tagAddress, bPrimary, VT_I4),
};
constexpr std::array kPhoneNumber{
    FIELD(tagPhoneNumber, bstrPhoneNumberID, VT_BSTR),
    FIELD(tagPhoneNumber, eLocationType, VT_I4),
    FIELD(tagPhoneNumber, ePhoneNumberType, VT_I4),
    FIELD(tagPhoneNumber, bstrPhoneNumber, VT_BSTR),
    FIELD(tagPhoneNumber, bPrimary, VT_I4),
};
constexpr std::array kEmail{
    FIELD(tagEmail, bstrEmailID, VT_BSTR),
    FIELD(tagEmail, eLocationType, VT_I4),
    FIELD(tagEmail, bstrEmail, VT_BSTR),
    FIELD(tagEmail, bPrimary, VT_I4),
};
constexpr std::array kWebUrl{
    FIELD(tagWebUrl, bstrWebUrlID, VT_BSTR),
    FIELD(tagWebUrl, eLocationType, VT_I4),
    FIELD(tagWebUrl, bstrWebUrl, VT_BSTR),
    FIELD(tagWebUrl, bPrimary, VT_I4),
};
constexpr std::array kIM{
    FIELD(tagIM, bstrIMID, VT_BSTR),    FIELD(tagIM, eLocationType, VT_I4),
    FIELD(tagIM, bstrAddress, VT_BSTR), FIELD(tagIM, bstrProtocol, VT_BSTR),
    FIELD(tagIM, bPrimary, VT_I4),
};
constexpr std::array kContactInfo{
    FIELD(tagContactInfo, bstrContactID, VT_BSTR),
    FIELD(tagContactInfo, eTitle, VT_I4),
    FIELD(tagContactInfo, eSuffix, VT_I4),
    FIELD(tagContactInfo, bstrLastName, VT_BSTR),
    FIELD(tagContactInfo, bstrFirstName, VT_BSTR),
    FIELD(tagContactInfo, bstrMiddleName, VT_BSTR),
    FIELD(tagContactInfo, bstrNickName, VT_BSTR),
    FIELD(tagContactInfo, bstrSpouseName, VT_BSTR),
    FIELD(tagContactInfo, dtBirthday, VT_DATE),
    FIELD(tagContactInfo, dtAnniversary, VT_DATE),
    FIELD(tagContactInfo, bstrCompanyName, VT_BSTR),
    FIELD(tagContactInfo, bstrDepartment, VT_BSTR),
    FIELD(tagContactInfo, bstrJobTitle, VT_BSTR),
    FIELD(tagContactInfo, bstrDescription, VT_BSTR),
    FIELD(tagContactInfo, bstrRingtone, VT_BSTR),
    FIELD(tagContactInfo, bstrPhoto, VT_BSTR),
    FIELD(tagContactInfo, bstrMessageAlert, VT_BSTR),
    FIELD(tagContactInfo, dtModified, VT_DATE),
};
constexpr std::array kEventCategoryInfo{
    FIELD(tagEventCategoryInfo, bstrEventCategoryID, VT_BSTR),
    FIELD(tagEventCategoryInfo, bstrEventCategoryName, VT_BSTR),
    FIELD(tagEventCategoryInfo, ulColor, VT_I4),
    FIELD(tagEventCategoryInfo, bToBeSynced, VT_I4),
    FIELD(tagEventCategoryInfo, bIsSelected, VT_I4),
    FIELD(tagEventCategoryInfo, dtModified, VT_DATE),
};
constexpr std::array kDailyRecurrence{
    FIELD(tagDailyRecurrence, lOption, VT_I4),
    FIELD(tagDailyRecurrence, lEveryXDays, VT_I4),
    FIELD(tagDailyRecurrence, lXUnitOfNewTask, VT_I4),
};
constexpr std::array kWeeklyRecurrence{
    FIELD(tagWeeklyRecurrence, lOption, VT_I4),
    FIELD(tagWeeklyRecurrence, lEveryXWeeks, VT_I4),
    FIELD(tagWeeklyRecurrence, lDays, VT_I4),
    FIELD(tagWeeklyRecurrence, lXUnitOfNewTask, VT_I4),
};
constexpr std::array kMonthlyRecurrence{
    FIELD(tagMonthlyRecurrence, lOption, VT_I4),
    FIELD(tagMonthlyRecurrence, lDayM, VT_I4),
    FIELD(tagMonthlyRecurrence, lEveryXMonths, VT_I4),
    FIELD(tagMonthlyRecurrence, lTheNth, VT_I4),
    FIELD(tagMonthlyRecurrence, lDayN, VT_I4),
    FIELD(tagMonthlyRecurrence, lEveryYMonths, VT_I4),
    FIELD(tagMonthlyRecurrence, lXUnitOfNewTask, VT_I4),
};
constexpr std::array kYearlyRecurrence{
    FIELD(tagYearlyRecurrence, lOption, VT_I4),
    FIELD(tagYearlyRecurrence, lEveryXYears, VT_I4),
    FIELD(tagYearlyRecurrence, lEveryMonthM, VT_I4),
    FIELD(tagYearlyRecurrence, lDayM, VT_I4),
    FIELD(tagYearlyRecurrence, lTheNth, VT_I4),
    FIELD(tagYearlyRecurrence, lDayN, VT_I4),
    FIELD(tagYearlyRecurrence, lOfMonthN, VT_I4),
    FIELD(tagYearlyRecurrence, lXUnitOfNewTask, VT_I4),
};
constexpr RecordDescriptor kDaily = DESCRIPTOR(tagDailyRecurrence, kDailyRecurrence);
constexpr RecordDescriptor kWeekly = DESCRIPTOR(tagWeeklyRecurrence, kWeeklyRecurrence);
constexpr RecordDescriptor kMonthly = DESCRIPTOR(tagMonthlyRecurrence, kMonthlyRecurrence);
constexpr RecordDescriptor kYearly = DESCRIPTOR(tagYearlyRecurrence, kYearlyRecurrence);
constexpr std::array kRecurrenceFields{
    FIELD(tagRecurrence, ePattern, VT_I4),  NESTED(tagRecurrence, Daily, kDaily),
    NESTED(tagRecurrence, Weekly, kWeekly), NESTED(tagRecurrence, Monthly, kMonthly),
    NESTED(tagRecurrence, Yearly, kYearly), FIELD(tagRecurrence, dtStart, VT_DATE),
    FIELD(tagRecurrence, eEnd, VT_I4),      FIELD(tagRecurrence, lEndAfter, VT_I4),
    FIELD(tagRecurrence, lEndBy, VT_DATE),
};
constexpr RecordDescriptor kRecurrence = DESCRIPTOR(tagRecurrence, kRecurrenceFields);
constexpr std::array kEventInfo{
    FIELD(tagEventInfo, bstrEventID, VT_BSTR),
    FIELD(tagEventInfo, bstrSubject, VT_BSTR),
    FIELD(tagEventInfo, bstrDescription, VT_BSTR),
    FIELD(tagEventInfo, bstrLocation, VT_BSTR),
    FIELD(tagEventInfo, eCategory, VT_I4),
    FIELD(tagEventInfo, eStatus, VT_I4),
    FIELD(tagEventInfo, bstrEventCategoryID, VT_BSTR),
    FIELD(tagEventInfo, eAvailability, VT_I4),
    FIELD(tagEventInfo, dtStartDateTime, VT_DATE),
    FIELD(tagEventInfo, dtEndDateTime, VT_DATE),
    FIELD(tagEventInfo, bAllDayEvent, VT_I4),
    FIELD(tagEventInfo, bPrivate, VT_I4),
    FIELD(tagEventInfo, ePriority, VT_I4),
    FIELD(tagEventInfo, lReminderTime, VT_I4),
    FIELD(tagEventInfo, bstrReminderAudio, VT_BSTR),
    FIELD(tagEventInfo, ulTimeZone, VT_I4),
    NESTED(tagEventInfo, stRecurrence, kRecurrence),
    FIELD(tagEventInfo, dtOriginalStartTime, VT_DATE),
    FIELD(tagEventInfo, dtModified, VT_DATE),
};
constexpr std::array kTaskInfo{
    FIELD(tagTaskInfo, bstrTaskID, VT_BSTR),      FIELD(tagTaskInfo, bstrSubject, VT_BSTR),
    FIELD(tagTaskInfo, eTaskStatus, VT_I4),       FIELD(tagTaskInfo, ulCompletePercent, VT_I4),
    FIELD(tagTaskInfo, dtStartDate, VT_DATE),     FIELD(tagTaskInfo, dtEndDate, VT_DATE),
    FIELD(tagTaskInfo, eTaskPriority, VT_I4),     FIELD(tagTaskInfo, bPrivate, VT_I4),
    FIELD(tagTaskInfo, eTaskCategory, VT_I4),     FIELD(tagTaskInfo, bstrDescription, VT_BSTR),
    FIELD(tagTaskInfo, lReminderTime, VT_I4),     FIELD(tagTaskInfo, bstrReminderAudio, VT_BSTR),
    FIELD(tagTaskInfo, dtDateCompleted, VT_DATE), NESTED(tagTaskInfo, stRecurrence, kRecurrence),
    FIELD(tagTaskInfo, dtCreated, VT_DATE),       FIELD(tagTaskInfo, dtModified, VT_DATE),
};
constexpr std::array kSyncOptions{
    FIELD(tagSyncOptions, lType, VT_I4),      FIELD(tagSyncOptions, eGroupOption, VT_I4),
    FIELD(tagSyncOptions, lOptionEx0, VT_I4), FIELD(tagSyncOptions, lOptionEx1, VT_I4),
    FIELD(tagSyncOptions, lOptionEx2, VT_I4), FIELD(tagSyncOptions, lOptionEx3, VT_I4),
    FIELD(tagSyncOptions, lOptionEx4, VT_I4), FIELD(tagSyncOptions, lOptionEx5, VT_I4),
    FIELD(tagSyncOptions, lOptionEx6, VT_I4), FIELD(tagSyncOptions, lOptionEx7, VT_I4),
};
constexpr std::array kSyncAlbumItem{
    FIELD(tagSyncAlbumItem, lType, VT_I4),
    FIELD(tagSyncAlbumItem, bstrAlbumName, VT_BSTR),
    FIELD(tagSyncAlbumItem, lOption, VT_I4),
};
constexpr std::array kSyncedAlbumItem{
    FIELD(tagSyncedAlbumItem, bstrName, VT_BSTR),
    FIELD(tagSyncedAlbumItem, bstrPathOnPC, VT_BSTR),
    FIELD(tagSyncedAlbumItem, bstrPathOnDevice, VT_BSTR),
    FIELD(tagSyncedAlbumItem, bstrLocationOnPC, VT_BSTR),
    FIELD(tagSyncedAlbumItem, bstrLocationOnDevice, VT_BSTR),
    FIELD(tagSyncedAlbumItem, bstrFilter, VT_BSTR),
    FIELD(tagSyncedAlbumItem, bRecursive, VT_I4),
    FIELD(tagSyncedAlbumItem, lType, VT_I4),
    FIELD(tagSyncedAlbumItem, dtSyncAnchor, VT_DATE),
};
constexpr std::array kMostFrequentlyPlayedMusic{
    FIELD(tagMostFrequentlyPlayedMusic, bstrEntryID, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedMusic, bstrAlbum, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedMusic, bstrTitle, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedMusic, bstrArtist, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedMusic, bstrFullPath, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedMusic, lCounter, VT_I4),
    FIELD(tagMostFrequentlyPlayedMusic, dtLastPlayed, VT_DATE),
};
constexpr std::array kMostFrequentlyPlayedPodcast{
    FIELD(tagMostFrequentlyPlayedPodcast, bstrEntryID, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, bstrAlbum, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, bstrEpisode, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, bstrTime, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, bstrReleaseDate, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, bstrDescription, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, bstrFullPath, VT_BSTR),
    FIELD(tagMostFrequentlyPlayedPodcast, lCounter, VT_I4),
    FIELD(tagMostFrequentlyPlayedPodcast, dtLastPlayed, VT_DATE),
};

constexpr RecordDescriptor kRecords[] = {
    DESCRIPTOR(tagProfileInfo, kProfileInfo),
    DESCRIPTOR(tagContactGroupInfo, kContactGroupInfo),
    DESCRIPTOR(tagAddress, kAddress),
    DESCRIPTOR(tagPhoneNumber, kPhoneNumber),
    DESCRIPTOR(tagEmail, kEmail),
    DESCRIPTOR(tagWebUrl, kWebUrl),
    DESCRIPTOR(tagIM, kIM),
    DESCRIPTOR(tagContactInfo, kContactInfo),
    DESCRIPTOR(tagEventCategoryInfo, kEventCategoryInfo),
    DESCRIPTOR(tagEventInfo, kEventInfo),
    DESCRIPTOR(tagTaskInfo, kTaskInfo),
    DESCRIPTOR(tagSyncOptions, kSyncOptions),
    DESCRIPTOR(tagSyncAlbumItem, kSyncAlbumItem),
    DESCRIPTOR(tagSyncedAlbumItem, kSyncedAlbumItem),
    DESCRIPTOR(tagMostFrequentlyPlayedMusic, kMostFrequentlyPlayedMusic),
    DESCRIPTOR(tagMostFrequentlyPlayedPodcast, kMostFrequentlyPlayedPodcast),
};

constexpr const RecordDescriptor* kLibraryRecords[] = {
    &kRecords[0],  &kRecords[1],  &kRecords[2],  &kRecords[3],  &kRecords[4],  &kRecords[5],
    &kRecords[6],  &kRecords[7],  &kRecords[8],  &kRecords[9],  &kRecords[10], &kRecords[11],
    &kRecords[12], &kRecords[13], &kRecords[14], &kRecords[15], &kDaily,       &kWeekly,
    &kMonthly,     &kYearly,      &kRecurrence,
};
} // namespace

void RegisterPlanwellRecords()
{
    static std::once_flag once;
    std::call_once(
        once,
        [] {
            platform::com::RegisterRecordLibrary({LIBID_PlanwellLib, 1, 0, kLibraryRecords});
        });
}

IRecordInfo* PlanwellRecordInfo(const GUID& recordGuid)
{
    RegisterPlanwellRecords();
    IRecordInfo* info = nullptr;
    platform::com::GetRecordInfoFromGuids(LIBID_PlanwellLib, 1, 0, 0, recordGuid, &info);
    return info;
}
