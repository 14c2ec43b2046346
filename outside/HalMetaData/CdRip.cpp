/*
 * Opens a CD device or cue sheet through libcdio as a shared handle, which closes with its last
 * owner, and spells the table of contents of such an open disc as text.
 */
#include "outside/HalMetaData/CdRip.h"

#include "platform/base/debug_output.h"

#include <cdio/logging.h>
#include <cdio/track.h>
#include <cstdio>
#include <mutex>

namespace HalMetaData
{
namespace
{
// libcdio's own handler ends the process on an error message (a drive
// that holds no disc is one); its messages go to the debug output instead.
void OnCdioMessage(cdio_log_level_t, const char* message)
{
    platform::base::OutputDebugStringA(message);
}
} // namespace

CdDisc OpenDisc(const std::string& drive)
{
    static std::once_flag once;
    // The handler counts for the whole process, so it is set once, and before the first open,
    // whose errors it must already catch.
    std::call_once(once, [] { cdio_log_set_handler(&OnCdioMessage); });
    if (drive.empty())
    {
        return nullptr;
    }
    const bool cueSheet = drive.size() > 4 && (drive.ends_with(".cue") || drive.ends_with(".CUE"));
    CdIo_t* disc =
        cueSheet ? cdio_open_cue(drive.c_str()) : cdio_open(drive.c_str(), DRIVER_UNKNOWN);
    if (disc == nullptr)
    {
        return nullptr;
    }
    return CdDisc(disc, [](CdIo_t* opened) { cdio_destroy(opened); });
}

std::string TocText(CdIo_t* disc)
{
    const track_t first = cdio_get_first_track_num(disc);
    const track_t count = cdio_get_num_tracks(disc);
    // Without a readable table of contents the text is empty.
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK)
    {
        return {};
    }
    char part[32];
    std::snprintf(part, sizeof(part), "%X", static_cast<unsigned>(count));
    std::string toc = part;
    // Two tracks at blocks 0 and 15000 with the lead-out at 30000 give "2 0 3A98 7530".
    for (track_t track = first; track < first + count; ++track)
    {
        std::snprintf(part, sizeof(part), " %X",
                      static_cast<unsigned>(cdio_get_track_lsn(disc, track)));
        toc += part;
    }
    std::snprintf(part, sizeof(part), " %X",
                  static_cast<unsigned>(cdio_get_track_lsn(disc, CDIO_CDROM_LEADOUT_TRACK)));
    return toc + part;
}
} // namespace HalMetaData
