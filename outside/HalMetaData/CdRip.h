#pragma once

// One audio disc opened through libcdio: a CD device or the cue sheet of a
// disc image. Shared by the CD-access component and the disc lookup.

#include <cdio/cdio.h>
#include <memory>
#include <string>

namespace HalMetaData
{
using CdDisc = std::shared_ptr<CdIo_t>;

// Null when the drive cannot be opened as a disc.
CdDisc OpenDisc(const std::string& drive);
// The table of contents as text: the track count, each track's first
// block and the lead-out block, in upper-case hexadecimal, separated by
// spaces.
std::string TocText(CdIo_t* disc);
} // namespace HalMetaData
