#pragma once

#include "platform/ui/font.h"

#include <QFont>

namespace platform::ui::detail
{
QFont MakeQFont(const LOGFONTW& logFont);
TEXTMETRICW MetricsOf(const QFont& font, const LOGFONTW& logFont);
// "MS Shell Dlg" at 8 points: the stock interface font.
LOGFONTW DefaultGuiLogFont();
} // namespace platform::ui::detail
