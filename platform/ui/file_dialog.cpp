// The save-file dialog over QFileDialog.

#include "platform/ui/file_dialog.h"

#include "platform/base/wintypes.h"
#include "platform/fs/known_folders.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_dialog_state.h"
#include "platform/ui/window_internal.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>
#include <algorithm>
#include <filesystem>

namespace platform::ui
{
namespace
{
// An empty function is the normal state and means that the real dialog is shown.
SaveFileScript& TheSaveFileScript()
{
    static SaveFileScript script;
    return script;
}

// "Desc\0*.a\0Desc2\0*.b;*.c\0\0" as Qt's "Desc (*.a)" filters.
QStringList NameFilters(LPCWSTR filter)
{
    QStringList filters;
    // An empty description, the second zero in a row, ends the list; a null filter gives an empty
    // one. "Logs\0*.log;*.txt\0\0" becomes the single entry "Logs (*.log *.txt)".
    while (filter && *filter)
    {
        const std::u16string description(filter);
        filter += description.size() + 1;
        // A description with no patterns after it is dropped and ends the list.
        if (!*filter)
        {
            break;
        }
        const std::u16string patterns(filter);
        filter += patterns.size() + 1;
        QString text = QString::fromStdU16String(description);
        const QString qtPatterns = QString::fromStdU16String(patterns).replace(u';', u' ');
        // Many descriptions already show their patterns: "log Files (*.log)" with "*.log" is kept
        // as it is instead of getting a second "(*.log)".
        if (!text.contains(QStringLiteral("(") + qtPatterns + QStringLiteral(")")))
        {
            text += QStringLiteral(" (") + qtPatterns + QStringLiteral(")");
        }
        filters << text;
    }
    return filters;
}

// Where the dialog opens: the folder asked for, else the user's own.
QString StartFolder(const OPENFILENAMEW& request)
{
    if (request.lpstrInitialDir && *request.lpstrInitialDir)
    {
        return QString::fromStdU16String(request.lpstrInitialDir);
    }
    // With an error code, is_directory answers false for a folder it cannot examine instead of
    // throwing, and the loop goes on to the next candidate.
    std::error_code ec;
    for (const fs::KnownFolder folder : {fs::KnownFolder::Documents, fs::KnownFolder::Profile})
    {
        if (const auto path = fs::GetKnownFolder(folder);
            path && std::filesystem::is_directory(*path, ec))
        {
            return QString::fromStdString(path->string());
        }
    }
    // An empty result makes AskTheUser leave the dialog's directory unset.
    return {};
}

// A size that shows the columns of a file's details whole, the name taking
// what is left.
constexpr int kDialogWidth = 760;
constexpr int kDialogHeight = 460;
// Works on the tree views inside Qt's own dialog, so the caller has to switch the native dialog
// off before this runs.
void ShowColumnsWhole(QFileDialog& dialog)
{
    // Only ever enlarges: a width of 640 becomes 760, while 900 stays.
    dialog.resize(std::max(dialog.width(), kDialogWidth), std::max(dialog.height(), kDialogHeight));
    for (QTreeView* view : dialog.findChildren<QTreeView*>())
    {
        QHeaderView* header = view->header();
        // Otherwise the last column would compete with the name column for the spare width.
        header->setStretchLastSection(false);
        for (int column = 1; column < header->count(); ++column)
        {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

// Changes the request only when the user accepts, and then only nFilterIndex; the path is returned
// for the caller to check and copy.
std::optional<std::u16string> AskTheUser(OPENFILENAMEW& request)
{
    EnsureUiApplication();
    detail::KeepQtDialogStateInRuntimeFolder();
    QWidget* parent = nullptr;
    // Without a top-level window that has a surface, the dialog opens with no parent.
    if (detail::WindowData* top = detail::TopLevelOf(request.hwndOwner); top && top->surface)
    {
        parent = top->surface->host;
    }
    QFileDialog dialog(parent, request.lpstrTitle ? QString::fromStdU16String(request.lpstrTitle)
                                                  : QString());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Qt asks before overwriting by default, so the option is the reverse of the flag.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.Flags & OFN_OVERWRITEPROMPT) == 0);
    if (const QString start = StartFolder(request); !start.isEmpty())
    {
        dialog.setDirectory(start);
    }
    ShowColumnsWhole(dialog);
    const QStringList filters = NameFilters(request.lpstrFilter);
    dialog.setNameFilters(filters);
    // The index counts from 1: with three filters, 2 selects filters[1]. Zero or an index past the
    // end leaves the dialog's own selection.
    if (request.nFilterIndex >= 1 && request.nFilterIndex <= static_cast<DWORD>(filters.size()))
    {
        dialog.selectNameFilter(filters[static_cast<int>(request.nFilterIndex) - 1]);
    }
    if (request.lpstrDefExt && *request.lpstrDefExt)
    {
        QString extension = QString::fromStdU16String(request.lpstrDefExt);
        // Removes everything through the last dot. For "*.log" the dot is at 1, so two characters
        // go; for "log" the search gives -1, so none do; "tar.gz" is reduced to "gz".
        extension.remove(0, extension.lastIndexOf(u'.') + 1); // "*.log" and "log" alike
        dialog.setDefaultSuffix(extension);
    }
    if (request.lpstrFile && *request.lpstrFile)
    {
        const QString initial = QString::fromStdU16String(request.lpstrFile);
        // A name holding an asterisk is a pattern such as "*.log", not a file to propose.
        if (!initial.contains(u'*'))
        {
            dialog.selectFile(initial);
        }
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    {
        return std::nullopt;
    }
    // Back to counting from 1; a filter that is not in the list gives -1 + 1 = 0.
    request.nFilterIndex = static_cast<DWORD>(filters.indexOf(dialog.selectedNameFilter()) + 1);
    return dialog.selectedFiles().front().toStdU16String();
}
} // namespace

// A script, when set, answers instead of the dialog, and its path passes the same length check. On
// failure lpstrFile keeps what it held, though nFilterIndex may already have changed if the user
// accepted a path that is too long.
BOOL GetSaveFileNameW(OPENFILENAMEW* request)
{
    if (!request || !request->lpstrFile || request->nMaxFile == 0)
    {
        return FALSE;
    }
    const std::optional<std::u16string> path =
        TheSaveFileScript() ? TheSaveFileScript()(*request) : AskTheUser(*request);
    // Equality fails too, because the terminator needs a place: with nMaxFile at 260 the longest
    // path is 259 characters.
    if (!path || path->empty() || path->size() >= request->nMaxFile)
    {
        return FALSE;
    }
    std::copy(path->begin(), path->end(), request->lpstrFile);
    request->lpstrFile[path->size()] = 0;
    return TRUE;
}

void SetSaveFileScript(SaveFileScript script)
{
    TheSaveFileScript() = std::move(script);
}
} // namespace platform::ui
