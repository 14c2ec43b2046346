#pragma once

#include "platform/ui/image.h"

#include <QCursor>
#include <QImage>

namespace platform::ui::detail
{
QImage IconImage(HICON icon);
// The display cursor of a cursor handle; false for no cursor.
bool ToQCursor(HCURSOR cursor, QCursor& out);
} // namespace platform::ui::detail
