#pragma once

#include "lib/device/DeviceTypes.h"

#include <string>
#include <sys/stat.h>

namespace Bulkvault
{
// Times, size and the hidden flag (a name beginning with ".") of a file;
// with withTimesAndSize false only the hidden flag.
void FillFileInfo(DeviceFileInfo& info, const struct stat& status, const std::string& name,
                  bool withTimesAndSize);
// The last-write time of a path as an OLE date, 0 when unreadable.
double LastWriteDate(const std::string& nativePath);
} // namespace Bulkvault
