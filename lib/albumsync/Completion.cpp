// The transfer library's answers: each copied item is recorded in the album
// rows and in its target album, failures stay listed as failed files, and
// after the last answer the sync completes once.

#include "lib/albumsync/Tidewell.h"
#include "lib/common/PimValueForms.h"
#include "outside/Gearbox/Gearbox.h"
#include "platform/base/case.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/logging/export_guard.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <sys/stat.h>

namespace
{
constexpr std::int32_t kCopiedOld = 0x328B;
constexpr std::int32_t kFailedOld = 0x328D;
constexpr std::int32_t kExistsOld = 0x328E;
constexpr std::int32_t kCopied = 0x7101;
constexpr std::int32_t kFailed = 0x7102;
constexpr std::int32_t kStarted = 0x7103;
constexpr std::int32_t kExists = 0x7104;

// The PC file's modification time, as the database keeps it: its second,
// cut towards the epoch. One stat of the path's UTF-8 form.
DATE PcFileDate(const std::u16string& path)
{
    struct stat status
    {
    };
    if (::stat(platform::base::Utf16ToUtf8Escaped(path).c_str(), &status) != 0)
    {
        return 0;
    }
    const std::time_t seconds =
        status.st_mtim.tv_sec + (status.st_mtim.tv_sec < 0 && status.st_mtim.tv_nsec > 0 ? 1 : 0);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return DateFromParts(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                         parts.tm_min, parts.tm_sec);
}

// Dates past 1900 more than two seconds apart are never the same second,
// however each is rounded: no need to take both into their parts.
bool SurelyApart(DATE a, DATE b)
{
    constexpr DATE kTwoSeconds = 2.0 / 86400;
    return a > 1 && b > 1 && (a - b > kTwoSeconds || b - a > kTwoSeconds);
}

// The clock's time as a date to the second, in UTC or in local time (the
// sides give file times in either).
DATE ClockDate(std::chrono::system_clock::time_point time, bool local)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    if (local)
    {
        localtime_r(&seconds, &parts);
    }
    else
    {
        gmtime_r(&seconds, &parts);
    }
    return DateFromParts(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                         parts.tm_min, parts.tm_sec);
}

// A second of the clock as dates in UTC and in local time, worked out once
// a second per thread: each recorded copy compares its times with them.
struct ClockSecond
{
    std::time_t seconds = -1;
    DATE utc = 0;
    DATE local = 0;
};

const ClockSecond& SecondOf(std::chrono::system_clock::time_point time)
{
    // The two seconds asked together (now, and now less the slack) differ
    // in parity, so neither pushes the other out.
    thread_local std::array<ClockSecond, 2> kept{};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    ClockSecond& slot = kept[static_cast<std::size_t>(seconds & 1)];
    if (slot.seconds != seconds)
    {
        slot = ClockSecond{seconds, ClockDate(time, false), ClockDate(time, true)};
    }
    return slot;
}

// How far behind the clock a file system's time may run.
constexpr auto kClockSlack = std::chrono::milliseconds(50);
// The longest a sync waits for its recorded second to pass.
constexpr auto kLongestSecondWait = std::chrono::milliseconds(1500);

// A path field of the older answers (260 units); empty when it has no end.
std::u16string OlderPath(const BYTE* bytes, std::size_t offset)
{
    const auto* field = reinterpret_cast<const WCHAR*>(bytes + offset);
    const std::u16string path = FieldText(field, MAX_PATH);
    return path.size() < MAX_PATH ? path : std::u16string();
}
} // namespace

std::int64_t CTidewell::TransferCallback(std::int64_t userData, std::int64_t itemId,
                                         std::int32_t code, std::int32_t value1,
                                         std::int32_t value2, std::int64_t value3)
{
    auto* session = reinterpret_cast<CTidewell*>(userData);
    if (session == nullptr)
    {
        return 0;
    }
    CSyncCompletion::CBusy busy(session->m_completion);
    // The transfer library calls across a C interface: nothing may escape.
    return platform::logging::GuardExport(
        "fnFileCopy", std::int64_t{DAERR_TIDEWELL_FAILED},
        [&] { return session->OnTransfer(itemId, code, value1, value2, value3); });
}

std::int64_t CTidewell::OnTransfer(std::int64_t itemId, std::int32_t code, std::int32_t value1,
                                   std::int32_t value2, std::int64_t value3)
{
    // The value travels as two words; the caller reads the low one.
    (void)value2;
    if (Cancelled() || m_pfnCallback == nullptr)
    {
        return 0;
    }
    Raise(code, static_cast<std::intptr_t>(static_cast<std::uint32_t>(itemId)),
          static_cast<std::intptr_t>(value1), static_cast<std::intptr_t>(value3));
    const auto* bytes = reinterpret_cast<const BYTE*>(static_cast<std::intptr_t>(value3));
    // The older answers carry the source at 8 and the target at 528.
    AlbumSyncProgress converted{};
    const AlbumSyncProgress* record = reinterpret_cast<const AlbumSyncProgress*>(bytes);
    if ((code == kCopiedOld || code == kExistsOld) && bytes != nullptr)
    {
        const std::u16string source = OlderPath(bytes, 8);
        const std::u16string target = OlderPath(bytes, 528);
        // Both fit: each comes from a field of the same size.
        (void)platform::base::CopyWhole(converted.wszSourcePath, MAX_PATH, source);
        (void)platform::base::CopyWhole(converted.wszTargetPath, MAX_PATH, target);
        (void)platform::base::CopyWhole(converted.wszWrittenTargetPath, MAX_PATH, target);
        converted.lOperation = enumAlbumSyncOperation_ToPc;
        record = &converted;
    }
    std::int32_t answer = 0;
    bool done = false;
    {
        std::unique_lock lock(m_lock);
        TransferDesc* found = m_plan.Find(itemId);
        if (found == nullptr)
        {
            return DAERR_TIDEWELL_FAILED;
        }
        TransferDesc& desc = *found;
        switch (code)
        {
        case kCopied:
        case kCopiedOld:
            answer = RecordItem(itemId, record, true);
            break;
        case kFailed:
        case kFailedOld:
        {
            std::int32_t failure = 0;
            if (bytes != nullptr)
            {
                std::memcpy(&failure, bytes + (code == kFailed ? 0 : 4), sizeof failure);
            }
            if (code == kFailed && (failure == 0x700E || failure == 0x7014 || failure == 0x7027) &&
                m_device.NDevice_IsInvalidDevice(m_hDevice, m_strWorkDrive.c_str(), 0) != 0)
            {
                failure = DAERR_TIDEWELL_DEVICEINVALID;
            }
            desc.lResult = failure;
            if (failure == DAERR_TIDEWELL_DISKFULL)
            {
                DA_WriteLog(0, u"fnFileCopy - copy error: Not enough free space!");
                std::int32_t detail = 1;
                if (code == kFailed && bytes != nullptr)
                {
                    std::memcpy(&detail, bytes + 1044, sizeof detail);
                }
                std::int32_t reply = 0;
                lock.unlock();
                Raise(DA_EVENT_TIDEWELL_ERROE, DAERR_TIDEWELL_DISKFULL,
                      reinterpret_cast<std::intptr_t>(&detail),
                      reinterpret_cast<std::intptr_t>(&reply));
                return reply != 0 ? DAERR_TIDEWELL_DISKFULL : DAERR_TIDEWELL_CANCELLED;
            }
            // Counted under the lock, so the last answer always completes.
            AlbumSyncProgress progress{};
            progress.lDoneCount = m_completion.CountAnswered();
            std::int32_t reply = 0;
            Raise(DA_EVENT_TIDEWELL_PROGRESS, desc.pAlbum->stRequest.Type,
                  reinterpret_cast<std::intptr_t>(&progress),
                  reinterpret_cast<std::intptr_t>(&reply));
            answer = reply == 1 ? DAERR_TIDEWELL_CANCELLED : 0;
            break;
        }
        case kExists:
        case kExistsOld:
        {
            if (!SyncedBefore(desc))
            {
                std::int32_t reply = 1;
                Raise(DA_EVENT_TIDEWELL_CONFIRMOVERWRITE, 0, static_cast<std::intptr_t>(value3),
                      reinterpret_cast<std::intptr_t>(&reply));
                if (reply != 0)
                {
                    return reply;
                }
            }
            if (RecordItem(itemId, record, false) != DAERR_TIDEWELL_CANCELLED)
            {
                Raise(DA_EVENT_TIDEWELL_ITEMSKIPPED, 0, static_cast<std::intptr_t>(value3));
            }
            answer = 0;
            break;
        }
        case kStarted:
            Raise(DA_EVENT_TIDEWELL_ITEMSTARTED, desc.pAlbum->stRequest.Type,
                  static_cast<std::intptr_t>(value1), static_cast<std::intptr_t>(value3));
            break;
        default:
            break;
        }
        done = m_completion.AllAnswered();
    }
    if (done)
    {
        CompleteOnce();
    }
    return answer;
}

std::int32_t CTidewell::RecordItem(std::int64_t itemId, const AlbumSyncProgress* record,
                                   bool copied)
{
    TransferDesc* first = m_plan.Find(itemId);
    if (first == nullptr)
    {
        return DAERR_TIDEWELL_FAILED;
    }
    m_completion.CountAnswered();
    m_answers.Begin();
    const std::vector<TransferDesc*> list = first->List();
    for (TransferDesc* desc : list)
    {
        UpdateTargetAlbum(*desc, record, copied);
        UpdateRowAfterCopy(*desc, record);
    }
    if (copied)
    {
        AddToImportCategory(list, record);
        for (TransferDesc* desc : list)
        {
            if (desc->nSourceSide == enumSide_Device && desc->bRemoveSource)
            {
                RemoveDeviceCopies(*desc->pAlbum, desc->strSource,
                                   desc->stRow.alRepeatNum[enumSide_Device], enumSide_Device,
                                   enumAlbumSyncRemoval_Imported, false);
            }
        }
    }
    m_answers.Answered();
    DA_WriteLog(0, u"Erase iterMap(ThreadId:%u)", platform::sync::GetCurrentThreadId());
    m_plan.Erase(itemId);
    return 0;
}

void CTidewell::UpdateTargetAlbum(TransferDesc& desc, const AlbumSyncProgress* record, bool copied)
{
    AlbumRecord& album = *desc.pAlbum;
    const std::int32_t kind = album.stRequest.Type;
    const std::int32_t mode = album.stRequest.SyncMode;
    std::int32_t operation = desc.nSourceSide == enumSide_Device ? enumAlbumSyncOperation_ToPc
                                                                 : enumAlbumSyncOperation_ToDevice;
    // Both-ways library albums: the copies between the PC and the library
    // are the library's own operation.
    if (mode == 14 || mode == 15)
    {
        operation = desc.nTargetSide == enumSide_Device ? enumAlbumSyncOperation_ToDevice
                    : desc.nSourceSide == enumSide_Device && desc.nTargetSide == enumSide_Pc
                        ? enumAlbumSyncOperation_ToPc
                        : enumAlbumSyncOperation_Library;
    }
    const LONG count = desc.lCopies != 0 ? desc.lCopies : desc.stRow.alRepeatNum[desc.nSourceSide];
    desc.stRow.alLastNum.fill(desc.stRow.alRepeatNum[desc.nSourceSide]);
    m_completion.Count(kind,
                       desc.nSourceSide == enumSide_Device ? enumAlbumSyncReport_MissedToPc
                                                           : enumAlbumSyncReport_MissedToDevice,
                       -1);
    void* target = SessionOf(album, desc.nTargetSide);
    const UINT64 targetAlbum = IdOf(album, desc.nTargetSide);
    std::u16string written = record ? FieldText(record->wszWrittenTargetPath) : std::u16string();
    const std::u16string second =
        record ? FieldText(record->wszSecondTargetPath) : std::u16string();
    if (!written.empty() && !second.empty())
    {
        LogUndone(u"NShelver_ReplaceItem", targetAlbum,
                  m_category.NShelver_ReplaceItem(target, second.c_str(), written.c_str()));
    }
    if (written.empty())
    {
        written = second;
    }
    // A playlist's entry names the file wherever it was taken from: one
    // taken as synced (already in its place) is entered as a copy is. A
    // playlist gets only the entries of the file it lacks: one whose rows a
    // sync cut short never stored lists the file already, and an entry more
    // for it would be a second one.
    const bool playlist = album.stRequest.AlbumStyle == 2;
    const LONG entries = playlist ? desc.lCopies : std::max<LONG>(count, 1);
    if ((copied || playlist) && !written.empty() && target != nullptr &&
        m_category.NShelver_CheckValidID(target, targetAlbum, 1))
    {
        for (LONG copy = 0; copy < entries; ++copy)
        {
            LogUndone(u"NShelver_InsertMedia", targetAlbum,
                      m_category.NShelver_InsertMedia(target, targetAlbum, written.c_str()) != 0);
        }
    }
    if (copied)
    {
        AlbumSyncProgress progress{};
        if (record != nullptr)
        {
            progress = *record;
        }
        progress.lSucceeded = 1;
        progress.lOperation = operation;
        for (LONG copy = 0; copy < std::max<LONG>(count, 1); ++copy)
        {
            WriteReport(progress, kind, 1);
        }
    }
    desc.stRow.astrObjectId[desc.nTargetSide] =
        written.empty() ? desc.stRow.astrObjectId[desc.nTargetSide] : written;
}

void CTidewell::UpdateRowAfterCopy(TransferDesc& desc, const AlbumSyncProgress* record)
{
    FileRecord& row = desc.stRow;
    const std::int32_t mode = desc.pAlbum->stRequest.SyncMode;
    if (IsLibraryMode(mode))
    {
        // One file may go to two sides: the row as the first copy left it.
        ReadBackRow(row, desc.nTargetSide);
    }
    if (desc.nSourceSide == enumSide_Device && (mode == 8 || mode == 9) && desc.bRemoveSource)
    {
        row.lForbidden = 1;
    }
    row.lSynced = 1;
    // The file's times now, on the sides where it is.
    std::array<DATE, kSideCount> times{};
    std::array<bool, kSideCount> known{};
    times[enumSide_Pc] = PcFileDate(row.astrObjectId[enumSide_Pc]);
    known[enumSide_Pc] = !row.astrObjectId[enumSide_Pc].empty();
    DeviceFileInfo info{};
    if (!row.astrObjectId[enumSide_Device].empty() &&
        m_device.NDevice_GetFileById(m_hDevice, row.astrObjectId[enumSide_Device].c_str(), &info) ==
            0)
    {
        // The device reports its time as an automation date; it is kept to
        // the second like every stored date.
        times[enumSide_Device] = DateAsStored(info.dLastWriteTime);
        known[enumSide_Device] = true;
    }
    if (!row.astrObjectId[enumSide_3rd].empty())
    {
        times[enumSide_3rd] = PcFileDate(row.astrObjectId[enumSide_3rd]);
        known[enumSide_3rd] = true;
    }
    for (int side = 0; side < kSideCount; ++side)
    {
        if (known[side] || side == enumSide_Pc)
        {
            row.adSyncAnchor[side] = row.adLastModified[side] = times[side];
        }
    }
    NoteRecordedTimes(times, known);
    if (known[enumSide_3rd])
    {
        row.alChangeFlag[enumSide_3rd] = 0;
    }
    row.alChangeFlag[enumSide_Pc] = row.alChangeFlag[enumSide_Device] = 0;
    // The file is on the target side now, as the next traverse will find it,
    // so an unchanged re-sync finds the row as it left it.
    row.alTraversed[desc.nTargetSide] = 1;
    row.alRepeatNum[desc.nTargetSide] = row.alRepeatNum[desc.nSourceSide];
    if (m_answers.Write(row) != 0)
    {
        // The next sync finds the file changed and copies it again.
        DA_WriteLog(0, u"fnFileCopy - the row of %s is not written.", row.strName.c_str());
    }
    // A copy over an earlier one may give the file a new object id.
    const std::u16string replaced =
        record ? FieldText(record->wszSecondTargetPath) : std::u16string();
    ShareTimes(row, desc.nTargetSide, replaced, times, known);
}

void CTidewell::ShareTimes(const FileRecord& row, int target, const std::u16string& replaced,
                           const std::array<DATE, kSideCount>& times,
                           const std::array<bool, kSideCount>& known)
{
    // Other albums' rows of the same file (a file in a folder album and in a
    // playlist) would otherwise find it changed and copy it again. Paths are
    // matched here, never in a statement.
    std::map<std::u16string, FileRecord> changed; // by FileID
    const auto take = [&](const FileRecord& other, int side)
    {
        FileRecord& copy = changed.try_emplace(other.strFileID, other).first->second;
        copy.adSyncAnchor[side] = copy.adLastModified[side] = times[side];
        return &copy;
    };
    const auto others = [&](int side, bool anyProfile)
    {
        std::vector<FileRecord> found;
        for (FileRecord& other : m_rows.RowsNaming(side, row.astrObjectId[side]))
        {
            if (other.strFileID != row.strFileID &&
                (anyProfile || (other.lItemID >> 4) == m_lProfileNumber))
            {
                found.push_back(std::move(other));
            }
        }
        return found;
    };
    if (known[enumSide_Pc])
    {
        for (const FileRecord& other : others(enumSide_Pc, false))
        {
            take(other, enumSide_Pc);
            if (target != enumSide_Device || !known[enumSide_Device])
            {
                continue;
            }
            FileRecord* copy = take(other, enumSide_Device);
            // The row named the device copy this one replaced.
            const std::u16string& object = row.astrObjectId[enumSide_Device];
            if (!replaced.empty() &&
                platform::base::EqualsNoCase(copy->astrObjectId[enumSide_Device], replaced) &&
                !platform::base::EqualsNoCase(replaced, object))
            {
                copy->astrObjectId[enumSide_Device] = object;
            }
        }
    }
    if (known[enumSide_Device])
    {
        for (const FileRecord& other : others(enumSide_Device, false))
        {
            FileRecord* copy = take(other, enumSide_Device);
            if (row.lForbidden == 1)
            {
                copy->lForbidden = 1;
            }
        }
    }
    if (known[enumSide_3rd])
    {
        for (const FileRecord& other : others(enumSide_3rd, true))
        {
            take(other, enumSide_3rd);
        }
    }
    for (const auto& [fileId, other] : changed)
    {
        if (m_answers.Write(other) != 0)
        {
            DA_WriteLog(0, u"fnFileCopy - the row %s of the same file is not written.",
                        fileId.c_str());
        }
    }
}

bool CTidewell::SyncedBefore(const TransferDesc& desc)
{
    const int side = desc.nSourceSide;
    const std::u16string& object = desc.stRow.astrObjectId[side];
    DATE current = 0;
    if (side == enumSide_3rd)
    {
        return LibrarySyncedBefore(desc, PcFileDate(object));
    }
    if (side == enumSide_Pc)
    {
        current = PcFileDate(object);
    }
    else
    {
        DeviceFileInfo info{};
        if (m_device.NDevice_GetFileById(m_hDevice, object.c_str(), &info) != 0)
        {
            return false;
        }
        current = info.dLastWriteTime;
    }
    const CRecordIndex& synced = side == enumSide_Device ? m_syncedDevice : m_syncedPc;
    const FileRecord* earlier = synced.Find(object);
    return earlier != nullptr && earlier->strFileID != desc.stRow.strFileID &&
           DatesEqualToSecond(earlier->adSyncAnchor[side], current);
}

void CTidewell::NoteRecordedTimes(const std::array<DATE, kSideCount>& times,
                                  const std::array<bool, kSideCount>& known)
{
    using std::chrono::system_clock;
    const system_clock::time_point now = system_clock::now();
    const ClockSecond& current = SecondOf(now);
    const ClockSecond& slack = SecondOf(now - kClockSlack);
    const DATE seconds[] = {current.utc, current.local, slack.utc, slack.local};
    for (int side = 0; side < kSideCount; ++side)
    {
        if (known[side] && std::any_of(std::begin(seconds), std::end(seconds),
                                       [&](DATE second) {
                                           return !SurelyApart(times[side], second) &&
                                                  DatesEqualToSecond(times[side], second);
                                       }))
        {
            std::lock_guard guard(m_lock);
            m_completion.NoteRecordedUntil(std::chrono::floor<std::chrono::seconds>(now) +
                                           std::chrono::seconds(1) + kClockSlack);
            return;
        }
    }
}

void CTidewell::WaitForRecordedSecond()
{
    std::chrono::system_clock::time_point until;
    {
        std::lock_guard guard(m_lock);
        until = m_completion.RecordedUntil();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto now = std::chrono::system_clock::now();
         !Cancelled() && now < until &&
         std::chrono::steady_clock::now() - start < kLongestSecondWait;
         now = std::chrono::system_clock::now())
    {
        // Up to the second's end, not past it; a cancel is seen within 20 ms.
        std::this_thread::sleep_for(std::min<std::chrono::system_clock::duration>(
            until - now, std::chrono::milliseconds(20)));
    }
}

void CTidewell::CompleteOnce()
{
    {
        std::lock_guard guard(m_lock);
        m_answers.Flush();
        if (!m_completion.TakeCompletion())
        {
            return;
        }
    }
    // Ordered before the device playlists are saved, so that their files
    // take the PC's order.
    ReorgPlaylistIndex(false);
    for (auto& album : m_albums)
    {
        void* device = SessionOf(*album, enumSide_Device);
        if (device == nullptr ||
            !m_category.NShelver_CheckValidID(device, album->stRequest.IdInDevice, 1))
        {
            continue;
        }
        SaveDevicePlaylist(device, album->stRequest.IdInDevice);
        if (album->stRequest.bDeleteAlbum)
        {
            RemoveDeviceAlbum(*album);
        }
    }
    Raise(DA_EVENT_TIDEWELL_TRANSFERDONE);
    UpdatePhotoRoots();
    RefreshLastImported();
    m_rows.ForgetRowsByFile();
    WaitForRecordedSecond();
    DA_WriteLog(0, u"TIDEWELL COMPLETED!!!!!!!!!!!!!!!\r\n");
    Raise(DA_EVENT_TIDEWELL_COMPLETED);
}

void CTidewell::WriteReport(AlbumSyncProgress& record, std::int32_t kind, LONG count)
{
    {
        std::lock_guard guard(m_lock);
        record.lDoneCount = m_completion.Answered();
    }
    Raise(DA_EVENT_TIDEWELL_PROGRESS, kind, reinterpret_cast<std::intptr_t>(&record));
    if (count < 0)
    {
        DA_WriteLog(0, u"Count Error in WriteReport:%d", count);
        return;
    }
    std::lock_guard guard(m_lock);
    m_completion.CountProgress(kind, record.lOperation, record.lSucceeded != 0, count);
}

void CTidewell::FillFailedFile(const TransferDesc& desc, AlbumSyncFailedFile* out) const
{
    const std::u16string file =
        desc.nSourceSide == enumSide_Device ? DisplayPath(desc.strSource) : desc.strSource;
    // A path the record cannot hold whole is left out rather than cut.
    if (!platform::base::CopyWhole(out->wszFile, MAX_PATH, file) ||
        !platform::base::CopyWhole(out->wszSecondPath, MAX_PATH, desc.strTargetFolder))
    {
        DA_WriteLog(0, u"GetProperty: a failed file's path is too long: %s", file.c_str());
    }
    out->lMediaKind = desc.pAlbum->stRequest.Type;
    out->lSide = desc.nSourceSide == enumSide_Pc ? 2 : 3;
    out->lResult = desc.lResult;
    // One per description; for a playlist album the copies still missing.
    const auto missing = [](const TransferDesc& d) -> LONG
    {
        if (d.pAlbum->stRequest.AlbumStyle != 2 || d.pAlbum->stRequest.Type == 0)
        {
            return 1;
        }
        return std::max<LONG>(0, d.stRow.alRepeatNum[d.nSourceSide] -
                                     d.stRow.alRepeatNum[d.nTargetSide]);
    };
    LONG copies = missing(desc);
    for (const auto& more : desc.more)
    {
        copies += missing(*more);
    }
    out->lCopies = copies;
}

void CTidewell::SaveDevicePlaylist(void* device, ItemID album)
{
    LogUndone(u"NShelver_UpdatePlaylistFile", album,
              m_category.NShelver_UpdatePlaylistFile(device, album) == 1);
}

void CTidewell::UpdatePhotoRoots()
{
    const CategorySides& photo = m_sides[0];
    void* pc = photo.stInfo.hPcSession;
    void* device = photo.stInfo.hCategorySessionOnDevice;
    if (!photo.bSet || pc == nullptr || device == nullptr)
    {
        return;
    }
    for (const auto& [module, session] :
         {std::pair{photo.stInfo.hPcModule, pc}, std::pair{photo.stInfo.hDeviceModule, device}})
    {
        if (m_category.Bind(module))
        {
            m_category.NShelver_Update(session, m_category.NShelver_GetRootID(session), 0);
        }
    }
}
