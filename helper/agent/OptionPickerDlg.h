#pragma once

// The option picker: the phone's install page in a web engine (Qt
// WebEngine), its script run and its form drawn. What its links navigate
// to ends the dialog by the marker words of their addresses (the
// OptionPickerLogic); the window's close button reads the page's "don't
// ask again" check box first. The page reloads once after each navigation
// it completes, as the phone's page expects. The installer that an install
// link downloads goes to the desktop (the user's browser fetches it), as
// the dialog ends with it. The engine keeps nothing of the page (an
// off-the-record profile of the dialog's own).

#include "helper/agent/DialogLogic.h"

#include <QDialog>
#include <QUrl>
#include <functional>
#include <string>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

// What the web engine asks before the application object exists: the
// program calls it before it opens the display.
void PrepareWebEngine();

class COptionPickerDlg : public QDialog
{
public:
    // `download` takes the address of the installer to fetch.
    COptionPickerDlg(const std::string& url, bool bDontAsk,
                     std::function<void(const std::string&)> download);
    ~COptionPickerDlg() override;
    COptionPickerDlg(const COptionPickerDlg&) = delete;
    COptionPickerDlg& operator=(const COptionPickerDlg&) = delete;

    bool DontAsk() const { return m_Logic.bDontAsk; }
    // For tests: the view of the page.
    QWebEngineView* View() const { return m_pView; }

    // Ends once: what comes after the first end (a late answer of the page,
    // an end from outside) is dropped.
    void done(int nResult) override;

protected:
    // The window's close button (and every close a window manager asks for).
    void closeEvent(QCloseEvent* pEvent) override;
    // Escape is the page's: it never ends the dialog.
    void reject() override {}

private:
    class Page;

    bool BeforeNavigate(const QUrl& target, bool bReload, bool bMainFrame);
    void Loaded(const QWebEngineLoadingInfo& info);
    void Downloading(QWebEngineDownloadRequest* pDownload);
    void ReadDontShowState();

    OptionPickerLogic m_Logic;
    std::function<void(const std::string&)> m_Download;
    QWebEngineProfile* m_pProfile = nullptr;
    QWebEngineView* m_pView = nullptr;
    // The reload that follows a completed navigation is under way.
    bool m_bReloading = false;
    bool m_bClosing = false;
    bool m_bEnded = false;
};
