/*
 * Puts the agent's tray icon, balloons and dialogs on the screen with Qt, whichever thread asks.
 * Calls that need an answer or must have finished go through OnUiThread, which waits, while
 * balloons and the picker's ending are posted and return at once. SetAgent has to come first,
 * because posting, the menu data and the menu commands all go through the agent. Dialogs live on
 * the stack of their task and share RunModal, which turns Qt's finished signal into the end of a
 * platform message loop. The tray, the menu and the pointer to the open picker are touched only on
 * the user-interface thread, so they need no lock.
 */
#include "helper/agent/AgentShell.h"

#include "helper/agent/Agent.h"
#include "helper/agent/AgentLog.h"
#include "helper/agent/AgentSettings.h"
#include "helper/agent/DialogLogic.h"
#include "helper/agent/OptionPickerDlg.h"
#include "helper/agent/TrayMenu.h"
#include "platform/base/text.h"
#include "platform/msg/modal_loop.h"
#include "platform/msg/queue.h"
#include "platform/sync/thread.h"
#include "platform/ui/application.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QVBoxLayout>
#include <future>

namespace
{
constexpr const char* kCaption = "CorvaHelper";

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// The agent's icon: drawn, since the pictures are the agent's own.
QIcon AgentIcon()
{
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 92, 169));
    painter.setPen(Qt::NoPen);
    // A square of 56 pixels placed at 4 leaves a margin of 4 on each side of the 64 pixel picture.
    painter.drawRoundedRect(4, 4, 56, 56, 12, 12);
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, "C");
    // The painter has to let go of the pixmap before the icon takes its copy.
    painter.end();
    return QIcon(picture);
}

// The label starts without a parent; once its layout belongs to a dialog, the dialog owns and
// deletes it. A point size of 0 keeps the default font, and a text that is not found leaves the
// label blank.
QLabel* AddLabel(QVBoxLayout* pLayout, const std::string& key, int nPointSize = 0)
{
    auto* pLabel = new QLabel(Text(GetLocalizedString(key)));
    pLabel->setWordWrap(true);
    if (nPointSize)
    {
        QFont font = pLabel->font();
        font.setPointSize(nPointSize);
        pLabel->setFont(font);
    }
    pLayout->addWidget(pLabel);
    return pLabel;
}

// To be called before the dialog is shown, as Qt applies a change of modality only at the next
// show. RunModal uses show and not exec, so without this setting the other windows would go on
// taking input.
void Prepare(QDialog& dialog)
{
    dialog.setWindowTitle(kCaption);
    dialog.setWindowIcon(AgentIcon());
    dialog.setWindowModality(Qt::ApplicationModal);
}
} // namespace

AgentShell::AgentShell(ProgramStarter& starter) : m_Starter(starter) {}

AgentShell::~AgentShell() = default;

void AgentShell::SetAgent(CCorvaConnectAgent* pAgent)
{
    m_pAgent = pAgent;
    // The pointer is dereferenced here, so it must not be null.
    m_pCommands = std::make_unique<TrayCommands>(*pAgent, m_Starter);
}

// Runs the work directly when already on the user-interface thread, or when there is no Qt
// application yet. From another thread it posts the work as an agent task and blocks until the
// result is there. The caller keeps its locks while it waits, so it must not hold one that the
// work needs.
template <class Result>
Result AgentShell::OnUiThread(std::function<Result()> work)
{
    // Posting to the own thread and then waiting would never end, because that thread would be the
    // one to run the task.
    if (!qApp || QThread::currentThread() == qApp->thread())
    {
        return work();
    }
    // A promise can only be moved, while std::function needs a lambda that can be copied; the
    // shared pointer gives the copies one promise.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    m_pAgent->PostTask(
        [promise, work]
        {
            // A promise of void takes no value, so the two kinds of result need separate branches,
            // chosen when the template is compiled.
            if constexpr (std::is_void_v<Result>)
            {
                work();
                promise->set_value();
            }
            else
            {
                promise->set_value(work());
            }
        });
    return answer.get();
}

// Builds the menu and the icon on first use and does nothing afterwards. It creates Qt widgets, so
// it is called only from inside tasks on the user-interface thread.
void AgentShell::EnsureTray()
{
    if (m_pTray)
    {
        return;
    }
    platform::ui::EnsureUiApplication();
    m_pMenu = std::make_unique<QMenu>();
    // The entries are rebuilt each time the menu is about to open, so a change of the tray data
    // needs no update of the menu itself.
    QObject::connect(m_pMenu.get(), &QMenu::aboutToShow, [this] { RefreshMenu(); });
    m_pTray = std::make_unique<QSystemTrayIcon>(AgentIcon());
    m_pTray->setToolTip(kCaption);
    // The tray icon does not take ownership of the menu; m_pMenu keeps it and has to stay alive as
    // long as the icon uses it.
    m_pTray->setContextMenu(m_pMenu.get());
}

void AgentShell::RefreshMenu()
{
    m_pMenu->clear();
    // A lambda cannot name itself, so it receives itself as the last argument in order to descend
    // into submenus.
    auto fill = [this](QMenu* pMenu, const std::vector<TrayMenuItem>& items, auto& self) -> void
    {
        for (const TrayMenuItem& item : items)
        {
            // Children are tested before the id, so an entry with children becomes a submenu
            // whatever its id is; only a childless entry with id 0 is a separator.
            if (!item.children.empty())
            {
                self(pMenu->addMenu(Text(item.text)), item.children, self);
            }
            else if (item.nId == 0)
            {
                pMenu->addSeparator();
            }
            else
            {
                QAction* pAction = pMenu->addAction(Text(item.text));
                // Only a ticked entry is made checkable, so the others show no empty box. This has
                // to come before setChecked, which has no effect on an entry that is not
                // checkable.
                pAction->setCheckable(item.bChecked);
                pAction->setChecked(item.bChecked);
                // The id is copied because the item belongs to a temporary list that is gone by
                // the time the user clicks.
                const int nId = item.nId;
                QObject::connect(pAction, &QAction::triggered,
                                 [this, nId]
                                 {
                                     // After the menu has closed, so that a dialog is not
                                     // opened from inside the menu's own loop.
                                     m_pAgent->PostTask([this, nId]
                                                        { m_pCommands->OnCommand(nId); });
                                 });
            }
        }
    };
    fill(m_pMenu.get(), BuildTrayMenu(m_pAgent->GetTrayData()), fill);
    // A menu without entries has no front action to take, so the default is set only when there is
    // one.
    if (!m_pMenu->actions().isEmpty())
    {
        m_pMenu->setDefaultAction(m_pMenu->actions().front());
    }
}

void AgentShell::ShowTrayIcon(bool bShow)
{
    OnUiThread<void>(
        [this, bShow]
        {
            EnsureTray();
            // A missing tray is logged once for each shell object, however often the icon is shown
            // again.
            if (bShow && !QSystemTrayIcon::isSystemTrayAvailable() && !m_bNoTrayLogged)
            {
                m_bNoTrayLogged = true;
                LogError("CMessageProxy::ShowTrayIcon")
                    << "the desktop offers no tray (no StatusNotifierItem host, no XEmbed tray): "
                       "the agent goes on without its icon";
            }
            // Done without a tray too: Qt remembers the request and adds the icon if a tray turns
            // up later.
            m_pTray->setVisible(bShow);
        });
}

void AgentShell::ShowBalloon(const std::string& text)
{
    // At most 255 characters, as the shell's balloon holds.
    std::u16string wide = platform::base::Utf8ToUtf16(text);
    // The length counts UTF-16 units, so a text of 300 units is shown as its first 255.
    if (wide.size() > 255)
    {
        wide.resize(255);
    }
    const QString message = QString::fromStdU16String(wide);
    m_pAgent->PostTask(
        [this, message]
        {
            EnsureTray();
            // The last argument is in milliseconds, which asks for 10 seconds; the desktop may
            // decide otherwise.
            m_pTray->showMessage(kCaption, message, QSystemTrayIcon::NoIcon, 10000);
        });
}

// Shows the dialog and returns only when it has finished, with the code it finished with. The
// dialog belongs to the caller and still exists afterwards, so its boxes can be read once this
// returns.
int AgentShell::RunModal(QDialog& dialog)
{
    platform::msg::ModalLoop loop;
    QObject::connect(&dialog, &QDialog::finished,
                     [&loop](int nResult)
                     {
                         loop.End(nResult);
                         // The loop looks at its end when a message arrives; a display
                         // event alone does not bring one.
                         static_cast<void>(platform::msg::PostThreadMessageW(
                             platform::sync::GetCurrentThreadId(), 0, 0, 0));
                     });
    dialog.show();
    dialog.raise();
    const INT_PTR nResult = loop.Run();
    dialog.hide();
    // A negative result of the loop is reported as 0, which for the option picker means that it
    // was ended from outside.
    return nResult < 0 ? 0 : static_cast<int>(nResult);
}

void AgentShell::EndOptionPicker(int nResult)
{
    m_pAgent->PostTask(
        [this, nResult]
        {
            // The test runs on the thread that sets and clears the pointer, so the picker cannot
            // vanish between the test and the call. With no picker open the request is dropped.
            // Otherwise done(3), for example, emits finished(3), which ends the loop in RunModal
            // and makes RunOptionPicker return 3.
            if (m_pPicker)
            {
                m_pPicker->done(nResult);
            }
        });
}

int AgentShell::RunOptionPicker(const std::string& url, bool* pbDontAsk)
{
    // The pointer to the caller's flag may be captured because the caller waits until the work is
    // done. It is read and written without a test, so it must not be null.
    return OnUiThread<int>(
        [this, url, pbDontAsk]
        {
            platform::ui::EnsureUiApplication();
            COptionPickerDlg dialog(url, *pbDontAsk,
                                    [this](const std::string& installer)
                                    {
                                        // A failed start is only logged; the dialog is not told
                                        // and stays as it is.
                                        if (!m_Starter.Open(installer))
                                        {
                                            LogError("COptionPickerDlg::FileDownloadWebBrowser")
                                                << "the installer could not be handed to the "
                                                   "desktop: "
                                                << installer.c_str();
                                        }
                                    });
            Prepare(dialog);
            // Set only while the dialog is running, so that EndOptionPicker never reaches one that
            // has been destroyed.
            m_pPicker = &dialog;
            const int nResult = RunModal(dialog);
            m_pPicker = nullptr;
            *pbDontAsk = dialog.DontAsk();
            return nResult;
        });
}

int AgentShell::ShowDVKWarning()
{
    return OnUiThread<int>(
        [this]
        {
            platform::ui::EnsureUiApplication();
            QDialog dialog;
            Prepare(dialog);
            auto* pLayout = new QVBoxLayout(&dialog);
            AddLabel(pLayout, "DVK_WARNING_TITLE", 10);
            AddLabel(pLayout, "DVK_WARNING_P1");
            AddLabel(pLayout, "DVK_WARNING_P2");
            // The layout hands the box to the dialog, which is still alive when the tick is read
            // after the loop.
            auto* pBox = new QCheckBox(Text(GetLocalizedString("DONT_SHOW_THIS_AGAIN")));
            pLayout->addWidget(pBox);
            auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok);
            pLayout->addWidget(pButtons);
            QObject::connect(pButtons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            RunModal(dialog);
            // Every way out reports the box.
            return pBox->isChecked() ? 1 : 0;
        });
}

void AgentShell::ShowFirefoxWarning(const std::string& text)
{
    OnUiThread<void>(
        [this, text]
        {
            platform::ui::EnsureUiApplication();
            QMessageBox box(QMessageBox::Warning, kCaption, Text(text), QMessageBox::Ok);
            box.setWindowModality(Qt::ApplicationModal);
            // A message box is a QDialog too, so it runs through the same loop as the other
            // dialogs.
            RunModal(box);
        });
}

void AgentShell::ShowError404()
{
    OnUiThread<void>(
        [this]
        {
            platform::ui::EnsureUiApplication();
            QDialog dialog;
            Prepare(dialog);
            // This is only the starting size; the user can still change it.
            dialog.resize(500, 279);
            dialog.setStyleSheet(
                "QDialog { background: rgb(242, 241, 241); } QLabel { color: rgb(79, "
                "77, 77); }");
            auto* pLayout = new QVBoxLayout(&dialog);
            AddLabel(pLayout, "INTERNET_ERROR_TITLE", 24);
            AddLabel(pLayout, "INTERNET_ERROR_P1");
            AddLabel(pLayout, "INTERNET_ERROR_P2");
            auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok);
            pLayout->addWidget(pButtons);
            QObject::connect(pButtons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            RunModal(dialog);
        });
}

void AgentShell::ShowAbout()
{
    OnUiThread<void>(
        [this]
        {
            platform::ui::EnsureUiApplication();
            QDialog dialog;
            Prepare(dialog);
            auto* pLayout = new QVBoxLayout(&dialog);
            pLayout->addWidget(new QLabel(kCaption));
            // Both shown without their first two characters, as the driver's
            // "DD" prefix goes.
            const std::string agent = GetCorvaConnectVersion();
            // A version of two characters or fewer, including the empty one of a missing registry
            // value, gives a blank line.
            pLayout->addWidget(new QLabel(Text(agent.size() > 2 ? agent.substr(2) : "")));
            pLayout->addWidget(new QLabel("Corvana USB Driver"));
            pLayout->addWidget(new QLabel(Text(GetDriverVersion().substr(2))));
            auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok);
            pLayout->addWidget(pButtons);
            QObject::connect(pButtons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
            RunModal(dialog);
        });
}
