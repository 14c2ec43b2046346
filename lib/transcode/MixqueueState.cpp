/*
 * Keeps the logger, the session count and the speed statistics of the process in one structure
 * behind one mutex. Configured speeds come in from the speed file when the session count leaves
 * zero, measurements are folded in beside them as jobs end, and the current values go back to the
 * file when the count returns to zero. The helpers that take a ProcessState expect the lock to be
 * held, because the mutex is not recursive. ReadItemSettings stands apart: it keeps nothing and
 * reads another file on each call.
 */
#include "lib/transcode/MixqueueState.h"

#include "lib/common/PathHelpers.h"
#include "platform/base/format.h"
#include "platform/config/profile.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/logging/ledgerline_client.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

namespace mixqueue
{
namespace
{
// Leaves room for the terminator: a path of 259 characters is accepted and one of 260 is refused.
constexpr std::size_t kMaxPath = 260;
constexpr char16_t kSection[] = u"Transcoding";

// A measured value of 0 means that nothing was measured yet, and Current then uses the configured
// one. Reading the speed file changes only configured, Fold only measured.
struct Speeds
{
    ULONG configured;
    ULONG measured;
};

struct ProcessState
{
    std::mutex lock;
    Ledgerline::ILogger* logger = nullptr;
    int loggerUsers = 0;
    int sessions = 0;
    // Empty means that the speed file lies under the user's local application data.
    std::u16string dataFolder;
    Speeds picture{kDefaultPictureSpeed, 0};
    Speeds audio{kDefaultAudioSpeed, 0};
    Speeds video{kDefaultVideoSpeed, 0};
};

// One for the process: the library stays loaded once a thread manager or a
// transfer session has loaded it.
ProcessState& State()
{
    static ProcessState state;
    return state;
}

// The rows of the speed file, in the order they are written.
struct SpeedKey
{
    const char16_t* key;
    // A pointer to member, so that the same table drives reading and writing: state.*row.speeds
    // picks the picture, audio or video pair.
    Speeds ProcessState::*speeds;
    ULONG fallback;
};
constexpr SpeedKey kSpeedKeys[] = {
    {u"Image", &ProcessState::picture, kDefaultPictureSpeed},
    {u"Audio", &ProcessState::audio, kDefaultAudioSpeed},
    {u"Video", &ProcessState::video, kDefaultVideoSpeed},
};

ULONG Current(const Speeds& speeds)
{
    return speeds.measured != 0 ? speeds.measured : speeds.configured;
}

// The average of the last value and the new one; the speed file holds
// signed decimal numbers, so a value never passes INT_MAX.
void Fold(Speeds& speeds, std::uint64_t value)
{
    // The sum is formed in 64 bits before it is halved: 3000 so far and 5000 new give 4000.
    const std::uint64_t average = (speeds.measured + value) / 2;
    speeds.measured = static_cast<ULONG>(
        std::min<std::uint64_t>(average, std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::filesystem::path> SpeedFilePathLocked(const ProcessState& state)
{
    std::u16string path;
    if (!state.dataFolder.empty())
    {
        path = state.dataFolder;
        // The separator is added only when missing, so "/data" and "/data/" both lead to
        // "/data/Media/MultiMedia.ini".
        if (path.back() != u'/')
        {
            path += u'/';
        }
        path += u"Media/MultiMedia.ini";
    }
    else
    {
        const auto local = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
        if (!local)
        {
            return std::nullopt;
        }
        path = platform::fs::WideFromPath(*local / "Corvana/Corvana Tessaly/Media/MultiMedia.ini");
    }
    // A cut path would name some other file.
    if (path.size() >= kMaxPath)
    {
        return std::nullopt;
    }
    return platform::fs::PathFromWide(path);
}

// Without a usable path each speed gets its default, as does a key that the file lacks. Measured
// values are left alone, so those of earlier sessions in this process still win over what is read.
// The caller holds the lock.
void ReadSpeedFile(ProcessState& state)
{
    const auto file = SpeedFilePathLocked(state);
    const std::u16string name = file ? platform::fs::WideFromPath(*file) : std::u16string();
    for (const SpeedKey& row : kSpeedKeys)
    {
        (state.*row.speeds).configured =
            file ? platform::config::GetPrivateProfileInt(
                       kSection, row.key, static_cast<INT>(row.fallback), name.c_str())
                 : row.fallback;
    }
}

void WriteSpeedFile(const ProcessState& state)
{
    const auto file = SpeedFilePathLocked(state);
    if (!file)
    {
        return;
    }
    // The profile functions do not create folders, so the Media folder has to exist before the
    // first key is written.
    platform::fs::EnsureFolderTree(file->parent_path());
    const std::u16string name = platform::fs::WideFromPath(*file);
    for (const SpeedKey& row : kSpeedKeys)
    {
        // A speed that was never measured is written back as it was configured. Fold's upper limit
        // keeps a measured one within the int that %d prints.
        const std::u16string value =
            platform::base::Format(u"%d", static_cast<int>(Current(state.*row.speeds)));
        // A failed write keeps the old file; the next run reads that.
        platform::config::WritePrivateProfileString(kSection, row.key, value.c_str(), name.c_str());
    }
}
} // namespace

void AddLoggerUser()
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // The pointer is tested rather than the count, so when opening gave no logger the next user
    // tries again.
    if (state.logger == nullptr)
    {
        state.logger = Ledgerline::OpenLogger(u"Mixqueue");
    }
    ++state.loggerUsers;
}

void DropLoggerUser()
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // The first test makes a surplus call do nothing instead of driving the count below zero.
    if (state.loggerUsers > 0 && --state.loggerUsers == 0 && state.logger != nullptr)
    {
        Ledgerline::ReleaseLogger(std::exchange(state.logger, nullptr));
    }
}

Ledgerline::ILogger* Logger()
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // Handing the pointer out counts no user. It stays bound only while some AddLoggerUser has not
    // yet been matched by DropLoggerUser.
    return state.logger;
}

bool LogsDebug()
{
    // Logger() takes the lock itself, so this must not be called with the lock held.
    Ledgerline::ILogger* logger = Logger();
    return logger != nullptr && logger->GetLogLevel() == Ledgerline::enumLedgerLogLevel_Debug;
}

void AddSessionUser(const WCHAR* dataFolder)
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // Only the step from 0 to 1 sets the folder and reads the file; a folder named by a session
    // that starts while another is open is ignored.
    if (state.sessions++ == 0)
    {
        // A data folder of an earlier first session is not this one's.
        state.dataFolder.clear();
        if (dataFolder != nullptr)
        {
            // At most one field's worth is read; a folder that fills it
            // whole is kept whole, so that the speed file's path, too long
            // then, is refused rather than cut into another folder's.
            state.dataFolder.assign(dataFolder,
                                    std::find(dataFolder, dataFolder + kMaxPath, u'\0'));
        }
        ReadSpeedFile(state);
    }
}

void DropSessionUser()
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    if (state.sessions > 0 && --state.sessions == 0)
    {
        WriteSpeedFile(state);
    }
}

ULONG GetSpeedOf(std::int32_t kind)
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // These kinds are not the source kinds of UpdateSpeedStatistics: 1 is audio here, but there it
    // feeds the picture speed.
    switch (kind)
    {
    case 1:
        return Current(state.audio);
    case 2:
        return Current(state.video);
    default:
        return Current(state.picture);
    }
}

void UpdateSpeedStatistics(std::int32_t sourceKind, std::int64_t sourceSize, double duration,
                           double progress, std::uint64_t milliseconds)
{
    // Besides unknown kinds this keeps out a time of 0, by which both formulas below would divide.
    if (milliseconds == 0 || sourceKind < 1 || sourceKind > 7)
    {
        return;
    }
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // These kinds are rated by size: 5000000 bytes in 250 ms give 20000000 bytes per second.
    // Duration and progress play no part.
    if (sourceKind == 1 || sourceKind == 5)
    {
        if (sourceSize > 0)
        {
            Fold(state.picture, static_cast<std::uint64_t>(sourceSize) * 1000 / milliseconds);
        }
        return;
    }
    if (duration <= 0.0 || progress <= 0.02)
    {
        return;
    }
    // With the duration in seconds and progress as a share of 1, this is milliseconds of media per
    // second: 120 s half done in 2000 ms give 120 * 0.5 * 1000000 / 2000 = 30000.
    const double value = duration * progress * 1000000.0 / static_cast<double>(milliseconds);
    // Of the kinds that get here, 3 and 7 count as video, and 2, 4 and 6 as audio.
    Speeds& speeds = sourceKind == 3 || sourceKind == 7 ? state.video : state.audio;
    // The limit is applied before the cast, because converting a double too large for the integer
    // type is undefined.
    Fold(speeds, static_cast<std::uint64_t>(std::min(value, 4294967295.0)));
}

std::optional<std::filesystem::path> SpeedFilePath()
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    return SpeedFilePathLocked(state);
}

ItemSettings ReadItemSettings()
{
    WCHAR folder[kMaxPath] = {};
    std::u16string file;
    // When the program folder is not found, the name stays empty and each setting takes its
    // fallback.
    if (GetModuleFolder(folder))
    {
        file = std::u16string(folder) + u"DUdazoVodiv.ini";
    }
    const auto read = [&](const char16_t* key, INT fallback)
    {
        const INT value = file.empty() ? fallback
                                       : static_cast<INT>(platform::config::GetPrivateProfileInt(
                                             u"Transcoder", key, fallback, file.c_str()));
        // Zero and negative settings count as not set, so neither result can be 0.
        return value > 0 ? value : fallback;
    };
    // The space limit is given in units of 1048576 bytes, so the default 50 becomes 52428800.
    // Widening to 64 bits before the multiplication keeps large settings from overflowing.
    return {static_cast<std::uint32_t>(read(u"Timeout", 60000)),
            static_cast<std::uint64_t>(read(u"SpaceLimite", 50)) * 1048576};
}

void ResetForTests()
{
    ProcessState& state = State();
    std::lock_guard guard(state.lock);
    // The logger and both user counts are left as they are, so sessions still open stay counted.
    // The configured speeds are the defaults until the next first session reads the file.
    state.dataFolder.clear();
    state.picture = {kDefaultPictureSpeed, 0};
    state.audio = {kDefaultAudioSpeed, 0};
    state.video = {kDefaultVideoSpeed, 0};
}
} // namespace mixqueue
