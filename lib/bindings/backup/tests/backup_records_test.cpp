// The backup and restore records: backups, files, applications, results and
// the status and progress of a task.

#include "lib/bindings/records/tests/group_test_support.h"
#include "lib/bindings/records/tests/record_filler.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace ws;
using namespace Cirrobind::testing;

// Every record of the group.
const std::vector<int> kBackupRecords = {9,  10, 28, 29, 30, 31, 32, 33, 34, 35,
                                         36, 37, 38, 39, 40, 41, 42, 43, 44};

// The parameter is a record number from kBackupRecords, so a mismatch shows up as the failure of
// that one record's test.
class BackupReference : public testing::TestWithParam<int>
{
};

TEST_P(BackupReference, RecordMatchesTheReferenceSchema)
{
    ExpectMatchesReference("backup", GetParam());
}

INSTANTIATE_TEST_SUITE_P(BackupRecords, BackupReference, testing::ValuesIn(kBackupRecords));

// The check in the other direction: it starts from the schema's elements and needs the whole list
// at once, so it is a plain test and not one per number. A record added to the group has to be
// entered in kBackupRecords to take part in both.
TEST(BackupReferenceElements, EveryElementOfTheReferenceSchemaHasARecord)
{
    ExpectEveryReferenceElementHasARecord("backup", kBackupRecords);
}

TEST(BackupDocuments, FullInformationReadsItsWholeTree)
{
    // The document leaves out some members on purpose: progress has a max but no main, and
    // progressStatus has no step. The checks below use these gaps to tell a missing member from
    // one that was read.
    auto pResult = Load<CBackupRestoreFullInfoResultA>(Root(
        u"BackupRestoreFullInfoResult",
        u"<ws:status><ws:status><ws:progressStatus><ws:message>m</"
        u"ws:message><ws:progress><ws:max>10</ws:max>"
        u"</ws:progress><ws:rows><ws:current>4</ws:current></ws:rows></ws:progressStatus></"
        u"ws:status></ws:status>"
        u"<ws:backups><ws:BackupRestoreWebService.BackupRestoreFullInfoResult.BackupFullInfo><ws:"
        u"name>b1</ws:name>"
        u"<ws:backupInfo><ws:value><ws:timestamp>1300000000000</"
        u"ws:timestamp><ws:handlers><ws:String>contacts"
        u"</ws:String></ws:handlers></ws:value></ws:backupInfo><ws:applicationInfo><ws:value>"
        u"<ws:BackupRestoreWebService.AppInfo><ws:icon>AQI=</ws:icon><ws:isCopyProtected>false</"
        u"ws:isCopyProtected>"
        u"</ws:BackupRestoreWebService.AppInfo></ws:value></ws:applicationInfo>"
        u"</ws:BackupRestoreWebService.BackupRestoreFullInfoResult.BackupFullInfo></ws:backups>"));
    // Two calls of GetStatus are right here, as the document nests one status element inside
    // another.
    auto pStatus = pResult->GetStatus()->GetStatus()->GetProgressStatus();
    EXPECT_EQ(pStatus->GetMessageW(), u"m");
    EXPECT_EQ(pStatus->GetProgress()->GetMax(), 10);
    // A plain value that was not in the document has no default: its getter raises an error naming
    // the setter, so a missing number cannot pass for 0.
    EXPECT_EQ(MessageOf([&] { pStatus->GetProgress()->GetMain(); }),
              u"The Property GetMain is not valid. SetMain must be called first");
    EXPECT_EQ(pStatus->GetRows()->GetCurrent(), 4);
    // A missing member that is itself a record reads as a null pointer instead, without an error.
    EXPECT_FALSE(pStatus->GetStep());
    auto pBackup =
        pResult->GetBackups()->GetBackupRestoreWebService_nfoResult_BackupFullInfo()->Item(0);
    EXPECT_EQ(pBackup->GetName(), u"b1");
    // The value is above 4294967295, so it survives only if the timestamp stays 64 bits wide all
    // the way.
    EXPECT_EQ(pBackup->GetBackupInfo()->GetValue()->GetTimestamp(), 1300000000000LL);
    EXPECT_EQ(pBackup->GetBackupInfo()->GetValue()->GetHandlers()->GetString()->Item(0),
              u"contacts");
    auto pApp =
        pBackup->GetApplicationInfo()->GetValue()->GetBackupRestoreWebService_AppInfo()->Item(0);
    // Four base64 characters with one pad give 3 - 1 = 2 bytes, so the getter returns decoded data
    // and not the text.
    EXPECT_EQ(pApp->GetIcon().GetLength(), 2u);
    EXPECT_FALSE(pApp->GetIsCopyProtected());
}

TEST(BackupRecords, MessageKeepsItsTextAndMembersTakeTheAForm)
{
    auto pStatus =
        CBackupRestoreWebService_Status::CreateInstance(u"BackupRestoreWebService.Status");
    // The accessor is called GetMessageW, yet the error text must say GetMessage, without the W.
    EXPECT_EQ(MessageOf([&] { pStatus->GetMessageW(); }),
              u"The Property GetMessage is not valid. SetMessage must be called first");
    auto pRows = CBackupRestoreWebService_LocalProgress::CreateInstance(
        u"BackupRestoreWebService.LocalProgress");
    // Setting a record as a member renames it: pRows was created under its type's name and takes
    // the member's element name, which the next check reads from the same object.
    pStatus->SetRows(pRows);
    EXPECT_EQ(pRows->GetElementName(), u"rows");
    LtXmlLib9::LtVariant v;
    v.SetXmlObject(pRows.get());
    // Access takes its value in a variant, so the compiler cannot check the record's type. The
    // wrong type has to be turned away at run time, which leaves the member null.
    LtXmlLib9Data::CClassMetaData::Access(*pStatus, 3, false, v);
    EXPECT_FALSE(pStatus->GetProgress()) << "a local progress is no progress";

    auto pFull =
        CBackupRestoreWebService_BackupRestoreFullInfoResult_BackupFullInfo::CreateInstance(
            u"BackupRestoreWebService.BackupRestoreFullInfoResult.BackupFullInfo");
    v.SetXmlObject(CBackupFileInfoResult::CreateInstance(u"BackupFileInfoResult").get());
    LtXmlLib9Data::CClassMetaData::Access(*pFull, 2, false, v);
    EXPECT_FALSE(pFull->GetBackupInfo()) << "the member holds the A form only";
}

// Clone and assignment differ: a clone gets its own copies of the child records, while an assigned
// record shares them with its source.
TEST(BackupRecords, CloneOfATaskCopiesItsWholeTree)
{
    auto pTask =
        CBackupRestoreWebService_TaskStatus::CreateInstance(u"BackupRestoreWebService.TaskStatus");
    auto pStatus = CBackupRestoreWebService_Status::CreateInstance(u"s");
    pStatus->SetProgress(CBackupRestoreWebService_Progress::CreateInstance(u"p"));
    pStatus->GetProgress()->SetMain(1);
    pTask->SetProgressStatus(pStatus);
    auto pClone = pTask->Clone();
    // The source changes from 1 to 2 after the cloning; a clone that shared the progress record
    // would now read 2.
    pStatus->GetProgress()->SetMain(2);
    EXPECT_EQ(pClone->GetProgressStatus()->GetProgress()->GetMain(), 1);
    auto pCopy = CBackupRestoreWebService_TaskStatus::CreateInstance(u"t");
    *pCopy = *pTask;
    // Compares the pointers and not the contents: after an assignment, a change made through one
    // task's status is seen through the other.
    EXPECT_EQ(pCopy->GetProgressStatus().get(), pStatus.get());
}

class BackupRefusals : public testing::TestWithParam<CRefusalCase>
{
};

TEST_P(BackupRefusals, BadBackupDocumentsAreRefused)
{
    ExpectRefused(GetParam());
}

// Each case breaks one rule. A list item needs its full dotted name, so AppInfo alone is
// unexpected; the timestamp has 20 digits, while the largest xs:long, 9223372036854775807, has 19;
// and main is a member element of a progress, not an attribute. The case names become test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRefusals,
    testing::Values(CRefusalCase{"WrongItemName",
                                 Root(u"ArrayOfBackupRestoreWebService.AppInfo", u"<ws:AppInfo/>"),
                                 u"Unexpected Element [AppInfo]"},
                    CRefusalCase{"TimestampTooLarge",
                                 Root(u"BackupRestoreWebService.FileInfo",
                                      u"<ws:timestamp>99999999999999999999</ws:timestamp>"),
                                 u"is not a valid xs:long"},
                    CRefusalCase{"UnknownAttribute",
                                 Root(u"BackupRestoreWebService.Progress", u"", u" main=\"1\""),
                                 u"Unexpected Attribute [main] found."}),
    [](const auto& info) { return std::string(info.param.lpszName); });
} // namespace
