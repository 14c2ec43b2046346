#pragma once

// How a backup or restore ended, as Packhold's finish record and its file
// results tell it, and the words the progress window and the sync history
// give it: a failed, cancelled or never-started run says so, with the
// percentage where it stopped and why, and a restore says which files it
// restored and which it kept.

#include "outside/Packhold/PackholdRecords.h"

#include <cstdint>
#include <string>
#include <vector>

class CResModule;

struct BRRunEnd
{
    std::int32_t lMode = enumBROperation_Backup;
    bool bFinished = false; // Packhold's finish arrived (else the run never started)
    // A restore a kill interrupted in its renames, which Packhold finished
    // (Done) or undid at the start of a later run.
    bool bInterrupted = false;
    std::int32_t lStatus = enumBRRunStatus_Failed;
    std::int32_t lError = 0;
    float fPercent = 0;
    std::uint32_t ulFilesDone = 0;
    std::uint32_t ulFilesTotal = 0;
    // A restore's file results, as the phone names them.
    std::vector<std::u16string> restored;
    std::vector<std::u16string> kept;

    // Packhold's record of the end.
    void TakeEnd(const BRProgressRecord& record);
    bool Done() const { return bFinished && lStatus == enumBRRunStatus_Done; }
    // Where the bar stays: full after a whole run, else where it stopped.
    int Position() const;
};

struct BRRunEndTexts
{
    std::u16string title;    // the operation line
    std::u16string progress; // the progress line: the percentage and why it stopped
    std::u16string result;   // what became of the backup or the phone's files
};

// The texts of a run that did not end whole (a whole run keeps the usual
// "100% done - 0 s left").
BRRunEndTexts DescribeRunEnd(CResModule* pResModule, const BRRunEnd& end);

// The sync history's block of a restore: its time and outcome; when some
// files were restored and others kept, each of them; how many of the
// backup's files were restored (all others kept as they were); its end line.
std::u16string RestoreHistoryBlock(CResModule* pResModule, const BRRunEnd& end,
                                   const std::u16string& time);

// Appends a restore's block to the current phone's sync history log.
void WriteRestoreHistory(CResModule* pResModule, const BRRunEnd& end);
