/*
 * Rows reach the store as soon as they are written, inside one burst, while a copy of each is kept
 * until Flush ends the burst and, if that fails, replays them.
 */
#include "lib/albumsync/AnswerBatch.h"

#include "lib/albumsync/RowStore.h"
#include "outside/Gearbox/Gearbox.h"

void CAnswerBatch::Begin()
{
    // In a burst begun elsewhere m_bOpen stays false, so Flush never ends that burst.
    if (m_bOpen || m_rows.InBurst())
    {
        return;
    }
    m_rows.BeginBurst();
    m_bOpen = true;
    m_nAnswers = 0;
    m_start = std::chrono::steady_clock::now();
}

std::int32_t CAnswerBatch::Write(const FileRecord& row)
{
    const std::int32_t written = m_rows.ModifyRow(row);
    if (m_bOpen)
    {
        m_written.insert_or_assign(row.strFileID, row);
    }
    return written;
}

void CAnswerBatch::Answered()
{
    // The 100th answer flushes, or an earlier one ending 200 ms after Begin; no timer runs, so an
    // idle batch stays open.
    if (m_bOpen && (++m_nAnswers >= kAnswersPerBatch ||
                    std::chrono::steady_clock::now() - m_start >= kBatchTime))
    {
        Flush();
    }
}

void CAnswerBatch::Flush()
{
    if (!m_bOpen)
    {
        return;
    }
    m_bOpen = false;
    const std::int32_t committed = m_rows.EndBurst();
    const std::map<std::u16string, FileRecord> written = std::move(m_written);
    // A moved-from map has no promised content; the next batch must start empty.
    m_written.clear();
    if (committed == 0)
    {
        return;
    }
    DA_WriteLog(0, u"fnFileCopy - the rows of %u answers are written again (%x).",
                static_cast<unsigned>(written.size()), committed);
    for (const auto& [fileId, row] : written)
    {
        if (m_rows.ModifyRow(row) != 0)
        {
            // The next sync finds the file changed and copies it again.
            DA_WriteLog(0, u"fnFileCopy - the row of %s is not written.", row.strName.c_str());
        }
    }
}
