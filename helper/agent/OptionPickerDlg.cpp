#include "helper/agent/OptionPickerDlg.h"

#include "helper/agent/AgentLog.h"
#include "helper/agent/UtilityInetWeb.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <utility>

namespace
{
// Every check box and option button of the page in document order, then
// the element named "xkDontShow" when it is one: the last one's state,
// null when the page has none. Run apart from the page's own scripts, so
// nothing the page defines changes what it reads.
constexpr const char* kReadDontShow = R"((function () {
  var state = null;
  var named = null;
  var all = document.getElementsByTagName('*');
  var isBox = function (e) {
    return e instanceof HTMLInputElement && (e.type === 'checkbox' || e.type === 'radio');
  };
  for (var i = 0; i < all.length; ++i) {
    var e = all[i];
    if (isBox(e)) state = e.checked;
    if (named === null && (e.id === 'xkDontShow' || e.getAttribute('name') === 'xkDontShow'))
      named = e;
  }
  if (named !== null && isBox(named)) state = named.checked;
  return state;
})())";

// A page whose script does not answer leaves the flag as it was.
constexpr int kPageAnswerLimitMs = 10000;

// Chromium's code of a load that was stopped: the navigation became a
// download, or another one took its place.
constexpr int kLoadAborted = -3;
} // namespace

// Read by AddressSanitizer where a build has it, unused elsewhere: the web
// engine's own code deletes objects through a type of another size, which
// the sanitizer's check of sized deletes stops in every program that shows
// the picker.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

void PrepareWebEngine()
{
    if (!QCoreApplication::instance())
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
}

class COptionPickerDlg::Page : public QWebEnginePage
{
public:
    Page(QWebEngineProfile* pProfile, COptionPickerDlg* pDialog)
        : QWebEnginePage(pProfile, pDialog), m_pDialog(pDialog)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool bMainFrame) override
    {
        return m_pDialog->BeforeNavigate(url, type == NavigationTypeReload, bMainFrame);
    }
    // Links that open a window of their own open none.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    COptionPickerDlg* m_pDialog;
};

COptionPickerDlg::COptionPickerDlg(const std::string& url, bool bDontAsk,
                                   std::function<void(const std::string&)> download)
    : m_Logic(url), m_Download(std::move(download))
{
    m_Logic.bDontAsk = bDontAsk;
    // A caption with the system menu and the close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(662, 334);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    m_pProfile = new QWebEngineProfile();
    m_pView = new QWebEngineView(this);
    m_pView->setPage(new Page(m_pProfile, this));
    pLayout->addWidget(m_pView);
    connect(m_pView->page(), &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { Loaded(info); });
    connect(m_pProfile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* pDownload) { Downloading(pDownload); });
    LogInfo("COptionPickerDlg::OnInitDialog") << "Navigate";
    m_pView->setUrl(QUrl(QString::fromStdString(url)));
}

COptionPickerDlg::~COptionPickerDlg()
{
    m_bEnded = true;
    // The page before its profile.
    delete m_pView->page();
    delete m_pView;
    delete m_pProfile;
}

void COptionPickerDlg::done(int nResult)
{
    if (m_bEnded)
    {
        return;
    }
    m_bEnded = true;
    QDialog::done(nResult);
}

bool COptionPickerDlg::BeforeNavigate(const QUrl& target, bool bReload, bool bMainFrame)
{
    if (m_bEnded)
    {
        return false;
    }
    if (bReload)
    {
        return true;
    }
    const std::string url = target.toString().toStdString();
    if (const auto result = m_Logic.BeforeNavigate(url, &UtilityInetWeb::SendPostMessage))
    {
        done(*result);
        return false;
    }
    if (!m_Logic.IsAllowed(url))
    {
        LogError("COptionPickerDlg::BeforeNavigate2WebBrowser")
            << "navigation refused: " << url.c_str();
        return false;
    }
    if (bMainFrame)
    {
        m_bReloading = false;
    }
    return true;
}

void COptionPickerDlg::Loaded(const QWebEngineLoadingInfo& info)
{
    if (m_bEnded || info.status() == QWebEngineLoadingInfo::LoadStartedStatus ||
        (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
         info.errorCode() == kLoadAborted))
    {
        return;
    }
    if (m_bReloading)
    {
        m_bReloading = false;
        return;
    }
    if (const auto result = m_Logic.NavigateComplete(info.url().toString().toStdString()))
    {
        done(*result);
        return;
    }
    // Once the document is complete it is loaded again, once.
    m_bReloading = true;
    m_pView->reload();
}

void COptionPickerDlg::Downloading(QWebEngineDownloadRequest* pDownload)
{
    // The engine goes with the dialog: it drops the download (not accepted)
    // and the desktop fetches the installer, from the phone only.
    if (m_bEnded)
    {
        return;
    }
    if (const auto result = m_Logic.FileDownload())
    {
        const std::string url = pDownload->url().toString().toStdString();
        if (m_Logic.IsAllowed(url))
        {
            m_Download(url);
        }
        done(*result);
    }
}

void COptionPickerDlg::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
    if (!m_bEnded && !m_bClosing)
    {
        m_bClosing = true;
        ReadDontShowState();
    }
}

void COptionPickerDlg::ReadDontShowState()
{
    QPointer<COptionPickerDlg> self(this);
    m_pView->page()->runJavaScript(QString::fromUtf8(kReadDontShow),
                                   QWebEngineScript::ApplicationWorld,
                                   [self](const QVariant& state)
                                   {
                                       if (!self || self->m_bEnded)
                                       {
                                           return;
                                       }
                                       if (state.typeId() == QMetaType::Bool)
                                       {
                                           self->m_Logic.bDontAsk = state.toBool();
                                       }
                                       self->done(PICKER_EXIT);
                                   });
    QTimer::singleShot(kPageAnswerLimitMs, this,
                       [this]
                       {
                           if (!m_bEnded)
                           {
                               LogError("COptionPickerDlg::ReadDontShowState")
                                   << "the page did not answer; the flag stays as it was";
                               done(PICKER_EXIT);
                           }
                       });
}
