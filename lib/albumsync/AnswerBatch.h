#pragma once

// The album-file rows of the transfer answers, written in batches: the rows
// of up to kAnswersPerBatch answers, or of the answers within kBatchTime of
// the batch's first, go in one transaction of the row store (its burst), and
// what is open is committed at the sync's end. A batch whose commit fails is
// written again row by row, so one refused row costs only itself.
//
// Guarantees: a row is stored once its batch commits; a process that ends
// before that loses the batch's rows only, and the next traverse finds
// their files on the target like any other file there. Not guaranteed: a
// batch of another writer of the store that joins this one shares its end.
// The caller serialises every use (the session's answer lock).

#include "lib/albumsync/FileRecord.h"

#include <chrono>
#include <map>
#include <string>

class CRowStore;

class CAnswerBatch
{
public:
    static constexpr int kAnswersPerBatch = 100;
    static constexpr std::chrono::milliseconds kBatchTime{200};

    explicit CAnswerBatch(CRowStore& rows) : m_rows(rows) {}
    CAnswerBatch(const CAnswerBatch&) = delete;
    CAnswerBatch& operator=(const CAnswerBatch&) = delete;

    // Before the rows of one answer: opens a batch unless one is open (or
    // the store is in a burst of its own, which the rows then join).
    void Begin();
    // A row of the answer, written in the batch; the store's answer.
    [[nodiscard]] std::int32_t Write(const FileRecord& row);
    // After the rows of one answer: a full or old batch is committed.
    void Answered();
    // Commits the open batch.
    void Flush();

private:
    CRowStore& m_rows;
    bool m_bOpen = false;
    int m_nAnswers = 0;
    std::chrono::steady_clock::time_point m_start{};
    std::map<std::u16string, FileRecord> m_written; // the last state, by FileID
};
