/*
 * Redirects Qt's per-user native settings to a "qt" folder inside the session's runtime folder, or
 * leaves Qt's path unchanged when there is none.
 */
#include "platform/ui/qt_dialog_state.h"

#include "platform/fs/known_folders.h"

#include <QSettings>
#include <QString>

namespace platform::ui::detail
{
void KeepQtDialogStateInRuntimeFolder()
{
    if (const auto runtime = fs::GetRuntimeFolder(fs::RuntimeScope::Session))
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((*runtime / "qt").string()));
    }
}
} // namespace platform::ui::detail
