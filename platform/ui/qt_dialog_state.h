#pragma once

// Qt's own dialogs keep their state (a file dialog's last folder, its
// columns) in Qt's settings file. Pointed at the session's runtime folder
// before each dialog, that file is the user's alone, follows CORVANA_ROOT
// and leaves nothing of the suite in the home; the state lasts as long as
// the session does.

namespace platform::ui::detail
{
void KeepQtDialogStateInRuntimeFolder();
} // namespace platform::ui::detail
