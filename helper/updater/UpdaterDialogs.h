#pragma once

// The updater's three dialogs, each a top-level window laid out in the
// dialog units of its resource: the main dialog that offers a helper
// update and runs it (CMainDlg), the reminder of new phone software
// (CTOVDlg) and the framework prerequisite dialog (CDotNetInstaller).
// Their texts come from the language file; a missing key leaves a text
// empty.
//
// The main dialog runs the installer on a thread of its own, one run at a
// time; the thread only posts to the dialog, and the dialog waits for it
// before the runner goes, so closing the dialog during a run is safe. A
// run that failed says in the dialog what failed (the download, its
// signature, the installation), and the dialog stays open.

#include "helper/updater/CorvaUpdate.h"
#include "helper/updater/listctrl/ListCtrl.h"
#include "platform/msg/modal_loop.h"
#include "platform/ui/window_object.h"

#include <memory>
#include <string>
#include <thread>

class CUpdaterDialog : public platform::ui::WindowObject
{
protected:
    // A top-level window of the size in dialog units, centred on the screen.
    bool CreateDialogWindow(LPCWSTR caption, int width, int height);
    HWND AddControl(LPCWSTR className, const std::u16string& text, LONG style, int id, int x, int y,
                    int width, int height);
    void SetItemText(int id, const std::string& text);
    static int DluX(int x) { return x * 3 / 2; }
    static int DluY(int y) { return y * 13 / 8; }
};

class CMainDlg : public CUpdaterDialog
{
public:
    enum
    {
        IDC_MESSAGE = 1003,
        IDC_LIST = 1002,
    };

    CMainDlg(int kind, std::string version, std::string url);
    ~CMainDlg() override;

    // The update list's item images (drawn on magenta, 16 px); no row of
    // the dialog shows one.
    static constexpr int kItemImages = 7;

    bool Create();
    int GetKind() const { return m_kind; }
    listctrl::CListCtrlData& List() { return m_list; }
    bool IsRunning() const { return m_worker.joinable(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // False when the list or its images cannot be made.
    [[nodiscard]] bool OnInitDialog();
    void OnBnClickedOk();
    void OnProgress(int percent);
    void OnFailure(int failure);
    void OnCancel();

    int m_kind;
    std::string m_version;
    std::string m_url;
    std::unique_ptr<CCorvaUpdate> m_updater;
    std::thread m_worker;
    platform::ui::HIMAGELIST m_imageList = nullptr;
    listctrl::CListCtrlData m_list;
};

class CTOVDlg : public CUpdaterDialog
{
public:
    void SetDeviceText(const std::string& text) { m_text = text; }
    INT_PTR DoModal();
    static void OnUpdateNow();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::string m_text;
    platform::msg::ModalLoop m_loop;
};

class CDotNetInstaller : public CUpdaterDialog
{
public:
    INT_PTR DoModal();
    // Downloads, checks and opens the framework installer; false (the
    // dialog stays) when one of them failed.
    static bool OnBnClickedOk();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    platform::msg::ModalLoop m_loop;
};
