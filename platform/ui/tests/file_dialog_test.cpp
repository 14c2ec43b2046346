#include "platform/fs/known_folders.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "testing/scoped_root.h"
#include "testing/wait_until.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace platform::ui
{
namespace
{
class SaveFileDialog : public ::testing::Test
{
protected:
    void TearDown() override { SetSaveFileScript(nullptr); }
};

TEST_F(SaveFileDialog, TheChosenNameComesBackOnlyWhenItFits)
{
    struct Case
    {
        std::optional<std::u16string> answer;
        BOOL result;
        std::u16string file;
    };
    const Case cases[] = {
        {u"/home/u/s.log", TRUE, u"/home/u/s.log"},
        {std::nullopt, FALSE, u"*.log"},             // cancelled
        {std::u16string(16, u'x'), FALSE, u"*.log"}, // one more than the buffer holds
        {u"", FALSE, u"*.log"},
    };
    for (const Case& c : cases)
    {
        SetSaveFileScript([&](const OPENFILENAMEW&) { return c.answer; });
        WCHAR file[16] = u"*.log";
        OPENFILENAMEW request;
        request.lpstrFile = file;
        request.nMaxFile = 16;
        EXPECT_EQ(GetSaveFileNameW(&request), c.result);
        EXPECT_EQ(std::u16string(file), c.file);
    }
    OPENFILENAMEW noBuffer;
    EXPECT_FALSE(GetSaveFileNameW(&noBuffer));
}
// The dialog a person meets: it opens in their documents folder, not in
// the folder the program was started from, and every column of a file's
// details shows its text whole; where the caller names a folder, there.
TEST_F(SaveFileDialog, OpensInThePersonsFolderWithItsColumnsWhole)
{
    corvana::testing::ScopedRoot root;
    EnsureUiApplication();
    const std::filesystem::path documents = *fs::GetKnownFolder(fs::KnownFolder::Documents, true);
    const std::filesystem::path chosen = root.Root() / "elsewhere";
    std::filesystem::create_directories(chosen);
    for (int i = 0; i < 3; ++i)
    {
        std::ofstream(documents / ("History of a long name " + std::to_string(i) + ".log"))
            << std::string(40000, 'x');
    }
    for (const std::filesystem::path& asked : {std::filesystem::path(), chosen})
    {
        QString opened;
        bool whole = false;
        // Once the folder's files are listed (the dialog reads them in the
        // background) and the header has sized its columns to them (it does
        // so after the rows come, at a later turn of the loop); only the
        // last guard ends the wait without them.
        QTimer poll;
        const auto deadline = std::chrono::steady_clock::now() + corvana::testing::kPatience;
        QObject::connect(
            &poll, &QTimer::timeout,
            [&]
            {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr)
                {
                    return;
                }
                opened = dialog->directory().absolutePath();
                QTreeView* view = dialog->findChild<QTreeView*>();
                const bool listed =
                    !asked.empty() ||
                    (view != nullptr && view->model()->rowCount(view->rootIndex()) >= 3);
                whole = view != nullptr;
                for (int column = 1; view != nullptr && column < view->header()->count(); ++column)
                {
                    whole = whole &&
                            view->header()->sectionSize(column) >=
                                static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
                }
                if (!(listed && whole) && std::chrono::steady_clock::now() < deadline)
                {
                    return;
                }
                poll.stop();
                dialog->reject();
            });
        poll.start(50);
        WCHAR file[260] = u"*.log";
        const std::u16string folder = asked.u16string();
        OPENFILENAMEW request;
        request.lpstrFile = file;
        request.nMaxFile = 260;
        request.lpstrFilter = u"log Files (*.log)\0*.log\0\0";
        request.lpstrInitialDir = asked.empty() ? nullptr : folder.c_str();
        EXPECT_FALSE(GetSaveFileNameW(&request));
        EXPECT_EQ(opened.toStdString(), (asked.empty() ? documents : asked).string());
        EXPECT_TRUE(whole) << "a column of the details is cut";
    }
    // Qt keeps the dialog's state in the session's runtime folder, not in the home.
    EXPECT_TRUE(std::filesystem::exists(*fs::GetRuntimeFolder(fs::RuntimeScope::Session) / "qt" /
                                        "QtProject.conf"));
}
} // namespace
} // namespace platform::ui
