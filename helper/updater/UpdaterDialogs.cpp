/*
 * Builds the updater's windows control by control and turns button clicks and the runner's
 * messages into actions. The main dialog is modeless: Create makes it, a message loop outside it
 * delivers its messages, a click on the first button starts CCorvaUpdate::Run on m_worker, and
 * progress and failures come back as posted messages that WindowProc hands on. The other two
 * dialogs are modal: DoModal adds the controls and stays in RunModalLoop until WindowProc calls
 * m_loop.End. Controls are found again by id, so an id given to AddControl has to match the one
 * tested in WindowProc.
 */
#include "helper/updater/UpdaterDialogs.h"

#include "helper/updater/InstallUpdate.h"
#include "helper/updater/Process.h"
#include "helper/updater/TOV.h"
#include "helper/updater/UpdaterLog.h"
#include "helper/updater/UpdaterSettings.h"
#include "helper/updater/UtilityHttpWeb.h"
#include "helper/updater/UtilityXML.h"
#include "platform/base/text.h"
#include "platform/fs/folder_tree.h"
#include "platform/proc/process_snapshot.h"
#include "platform/proc/shell_execute.h"
#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/metrics.h"

#include <cstdio>

namespace ui = platform::ui;

namespace
{
// The standard Windows ids of the OK and Cancel buttons. They stay with their buttons while the
// captions change, so the window procedures test the id and not the text.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

std::u16string Wide(const std::string& text)
{
    return platform::base::Utf8ToUtf16(text);
}

std::u16string Lang(const char* pszKey)
{
    return Wide(GetLangString(pszKey));
}

// One shape in one pen and brush colour.
template <class Draw>
void Shape(HDC dc, COLORREF pen, COLORREF brush, Draw draw)
{
    HPEN hPen = ui::CreatePen(PS_SOLID, 1, pen);
    HBRUSH hBrush = ui::CreateSolidBrush(brush);
    HGDIOBJ oldPen = ui::SelectObject(dc, hPen);
    HGDIOBJ oldBrush = ui::SelectObject(dc, hBrush);
    draw();
    // The old pen and brush go back into the device context before the new ones are deleted,
    // because GDI objects must not be deleted while they are selected.
    ui::SelectObject(dc, oldPen);
    ui::SelectObject(dc, oldBrush);
    ui::DeleteObject(hPen);
    ui::DeleteObject(hBrush);
}

// Outline and fill share one colour, so the one-pixel border belongs to the shape instead of
// framing it.
void Polygon(HDC dc, COLORREF colour, std::initializer_list<POINT> points)
{
    Shape(dc, colour, colour,
          [&] { ui::Polygon(dc, points.begin(), static_cast<int>(points.size())); });
}

// x is the left edge of an image cell; the disc runs from x + 1 to x + 15 and so keeps a margin of
// one pixel in a cell of 16.
void Disc(HDC dc, int x, COLORREF colour)
{
    Shape(dc, colour, colour, [&] { ui::Ellipse(dc, x + 1, 1, x + 15, 15); });
}

void Bar(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour)
{
    Shape(dc, colour, colour, [&] { ui::Rectangle(dc, x0, y0, x1, y1); });
}

// The seven item images of the update list: the helper bundle, a newer
// version, the download, the installation, done, failed and nothing found.
void DrawItemImages(HDC dc)
{
    // The images lie side by side in one strip and image n starts at x = n * s: with s = 16 the
    // tick, image 4, starts at 64. An image added here needs kItemImages raised as well, since
    // that count goes to MakeImageStrip.
    constexpr int s = listctrl::CListImpl::kImageSize;
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF blue = RGB(40, 100, 200);
    const COLORREF green = RGB(40, 160, 60);
    // The bundle: a box with its lid.
    Shape(dc, RGB(110, 70, 20), RGB(210, 160, 80), [&] { ui::Rectangle(dc, 2, 5, 14, 15); });
    Bar(dc, 1, 2, 15, 6, RGB(170, 110, 40));
    Bar(dc, 7, 2, 9, 15, RGB(110, 70, 20));
    // A newer version: an arrow up on a green disc.
    int x = s;
    Disc(dc, x, green);
    Polygon(
        dc, white,
        {{x + 8, 3}, {x + 13, 8}, {x + 10, 8}, {x + 10, 12}, {x + 6, 12}, {x + 6, 8}, {x + 3, 8}});
    // The download: an arrow down into a tray.
    x = 2 * s;
    Polygon(
        dc, blue,
        {{x + 6, 1}, {x + 10, 1}, {x + 10, 6}, {x + 13, 6}, {x + 8, 11}, {x + 3, 6}, {x + 6, 6}});
    Bar(dc, x + 2, 12, x + 14, 15, RGB(90, 90, 90));
    // The installation: the arrow into the box.
    x = 3 * s;
    Shape(dc, RGB(110, 70, 20), RGB(210, 160, 80),
          [&] { ui::Rectangle(dc, x + 2, 8, x + 14, 15); });
    Polygon(
        dc, blue,
        {{x + 6, 0}, {x + 10, 0}, {x + 10, 5}, {x + 13, 5}, {x + 8, 10}, {x + 3, 5}, {x + 6, 5}});
    // Done: a tick on a green disc.
    x = 4 * s;
    Disc(dc, x, green);
    Polygon(dc, white,
            {{x + 4, 8}, {x + 7, 11}, {x + 12, 5}, {x + 12, 7}, {x + 7, 13}, {x + 4, 10}});
    // Failed: a cross on a red disc.
    x = 5 * s;
    Disc(dc, x, RGB(200, 40, 40));
    Polygon(dc, white,
            {{x + 5, 4},
             {x + 8, 7},
             {x + 11, 4},
             {x + 12, 5},
             {x + 9, 8},
             {x + 12, 11},
             {x + 11, 12},
             {x + 8, 9},
             {x + 5, 12},
             {x + 4, 11},
             {x + 7, 8},
             {x + 4, 5}});
    // Nothing found: an "i" on a blue disc.
    x = 6 * s;
    Disc(dc, x, blue);
    Bar(dc, x + 7, 3, x + 9, 5, white);
    Bar(dc, x + 7, 6, x + 9, 13, white);
}
} // namespace

// Width and height describe the client area in dialog units; caption and frame are added around
// it. For the main dialog 314 by 127 units become 314 * 3 / 2 = 471 and 127 * 13 / 8 = 206 pixels,
// with the fraction cut off.
bool CUpdaterDialog::CreateDialogWindow(LPCWSTR caption, int width, int height)
{
    // Dialogs have the face colour behind their controls.
    static const bool bRegistered = []
    {
        // Runs once per process, for the first dialog, and the class is then shared by the others.
        // The result is kept too: after a failed registration each later call returns false
        // without another try.
        ui::WNDCLASSEXW info;
        info.style = ui::CS_DBLCLKS;
        info.lpfnWndProc = &ui::DefWindowProcW;
        info.hbrBackground = ui::GetSysColorBrush(ui::COLOR_BTNFACE);
        info.lpszClassName = u"CorvaHelperDialog";
        return ui::RegisterClassExW(&info) != 0;
    }();
    const DWORD style = static_cast<DWORD>(ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX |
                                           ui::WS_CLIPCHILDREN);
    RECT rect{0, 0, DluX(width), DluY(height)};
    ui::AdjustWindowRectEx(&rect, style, FALSE, 0);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    // A window larger than the screen would get a negative origin; the lower bound of 0 keeps its
    // caption and close button in reach.
    const int x = std::max(0, (ui::GetSystemMetrics(ui::SM_CXSCREEN) - w) / 2);
    const int y = std::max(0, (ui::GetSystemMetrics(ui::SM_CYSCREEN) - h) / 2);
    return bRegistered &&
           CreateEx(0, u"CorvaHelperDialog", caption, style, x, y, w, h, nullptr, 0) != FALSE;
}

// For a child window the menu parameter carries the control's id, the number that GetDlgItem looks
// for and that WM_COMMAND brings back in the low word of wParam.
HWND CUpdaterDialog::AddControl(LPCWSTR className, const std::u16string& text, LONG style, int id,
                                int x, int y, int width, int height)
{
    HWND control = ui::CreateWindowExW(
        0, className, text.c_str(), static_cast<DWORD>(ui::WS_CHILD | ui::WS_VISIBLE | style),
        DluX(x), DluY(y), DluX(width), DluY(height), m_hWnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    // A control starts out with the system font; the dialog font has to be sent to each one.
    ui::SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(ui::GetStockObject(DEFAULT_GUI_FONT)), 0);
    return control;
}

void CUpdaterDialog::SetItemText(int id, const std::string& text)
{
    ui::SetWindowTextW(ui::GetDlgItem(m_hWnd, id), Wide(text).c_str());
}

// The list's window class must exist before OnInitDialog creates m_list. A kind other than
// enumUpdateKind_None means that the version and address are already known; with None,
// OnInitDialog runs the check itself.
CMainDlg::CMainDlg(int kind, std::string version, std::string url)
    : m_kind(kind), m_version(std::move(version)), m_url(std::move(url))
{
    listctrl::CListImpl::RegisterClass();
}

CMainDlg::~CMainDlg()
{
    // The runner posts to this window until it ends; it goes first.
    if (m_worker.joinable())
    {
        m_worker.join();
    }
    DestroyWindow();
    // The dialog owns the image list, so the list control lets go of it before it is destroyed.
    m_list.SetImageList(nullptr);
    if (m_imageList)
    {
        ui::ImageList_Destroy(m_imageList);
    }
}

// Makes the window and its contents but leaves showing it to the caller. After false there is no
// window left, and the object only needs to be destroyed.
bool CMainDlg::Create()
{
    if (!CreateDialogWindow(u"CorvaHelperUpdate", 314, 127))
    {
        return false;
    }
    if (!OnInitDialog())
    {
        // Without its list or the list's images the dialog has no runner
        // to offer.
        DestroyWindow();
        return false;
    }
    return true;
}

// Works in two stages: the controls are made first, with fixed English texts, and once the kind of
// update is known the texts of the language file replace them. Anything but a bundle or client
// update ends in the "nothing found" form.
bool CMainDlg::OnInitDialog()
{
    const char* pszFunction = "CMainDlg::OnInitDialog";
    AddControl(ui::WC_BUTTONW, u"Update Now", ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, IDOK, 204, 106,
               50, 14);
    AddControl(ui::WC_BUTTONW, u"Later", ui::BS_PUSHBUTTON | ui::WS_TABSTOP, IDCANCEL, 257, 106, 50,
               14);
    AddControl(ui::WC_STATICW, u"New software is available from Corvana. Please click Update Now.",
               ui::SS_LEFT, IDC_MESSAGE, 42, 7, 265, 24);
    const RECT rect{DluX(7), DluY(35), DluX(7 + 300), DluY(35 + 68)};
    if (!m_list.Create(m_hWnd, rect, IDC_LIST))
    {
        LogError(pszFunction) << "Error Creating List";
        return false;
    }
    {
        HDC screen = ui::GetDC(m_hWnd);
        m_imageList = listctrl::MakeImageStrip(screen, kItemImages, &DrawItemImages);
        // Given back before the result is tested, so the failing path releases the device context
        // as well.
        ui::ReleaseDC(m_hWnd, screen);
    }
    if (!m_imageList)
    {
        return false;
    }
    m_list.SetImageList(m_imageList);
    m_list.SetCellFocus(true);
    ui::InvalidateRect(m_list.m_hWnd, nullptr, FALSE);
    m_list.AddColumn(Lang("NAME"), 200);
    m_list.AddColumn(Lang("VERSION"), 70);
    m_list.AddColumn(Lang("PROGRESS"), 170);
    // Made before the check below, with the address known so far. When the check runs,
    // SetDownloadUrl passes on what m_url holds afterwards; without that call the runner would
    // keep the earlier address.
    m_updater = std::make_unique<CCorvaUpdate>(m_hWnd, m_url);
    if (m_kind == enumUpdateKind_None)
    {
        LogInfo(pszFunction) << "Check Update";
        m_kind = CCorvaHelperInstallUpdate::IsUpdateAvailable(m_version, m_url);
        m_updater->SetDownloadUrl(m_url);
    }
    LogInfo(pszFunction) << "Update type:" << m_kind;
    if (m_kind == enumUpdateKind_Bundle || m_kind == enumUpdateKind_Client)
    {
        m_list.AddItem(u"CorvaHelper");
        m_list.SetItemText(0, 1, Wide(m_version));
        // Row 0 stands for the offered update. Its cell in column 2 gets the progress format here,
        // and OnProgress later writes texts such as "42%" into that same cell.
        if (listctrl::ListCell* cell = m_list.Cell(0, 2))
        {
            cell->format = listctrl::enumCellFormat_Progress;
            cell->flags = listctrl::enumCellFlag_ClassicProgress;
        }
        SetItemText(IDC_MESSAGE, GetLangString("NEW_SOFTWARE_AVAILABLE"));
        SetItemText(IDOK, GetLangString("UPDATE_NOW"));
        SetItemText(IDCANCEL, GetLangString("LATER"));
    }
    else
    {
        m_list.AddItem(Lang("NO_UPDATE_FOUND"));
        m_list.SetItemText(0, 1, u"");
        m_list.SetItemText(0, 2, u"");
        SetItemText(IDC_MESSAGE, GetLangString("NO_UPDATE_AVAILABLE"));
        // With nothing to install only one button remains. It is still IDCANCEL under its new
        // caption, so a click goes to OnCancel and closes the dialog.
        ui::ShowWindow(ui::GetDlgItem(m_hWnd, IDOK), ui::SW_HIDE);
        SetItemText(IDCANCEL, GetLangString("OK"));
    }
    return true;
}

// Starts a run unless one is there already or there is nothing to install. A joinable m_worker
// counts as a run even after its function has returned, until OnFailure or the destructor joins
// it.
void CMainDlg::OnBnClickedOk()
{
    if (!m_updater || m_worker.joinable() || m_kind == enumUpdateKind_None)
    {
        return;
    }
    ui::EnableWindow(ui::GetDlgItem(m_hWnd, IDOK), FALSE);
    try
    {
        // The thread borrows the runner through a plain pointer. That holds because the destructor
        // joins the thread in its body, before the member m_updater is destroyed.
        m_worker = std::thread([updater = m_updater.get()] { updater->Run(); });
    }
    catch (const std::system_error&)
    {
        // std::thread throws when the system cannot give it a thread. m_worker is then still
        // empty, so the button is enabled again and another click can try once more.
        LogError("CMainDlg::OnBnClickedOk") << "Error Creating Thread";
        ui::EnableWindow(ui::GetDlgItem(m_hWnd, IDOK), TRUE);
    }
}

void CMainDlg::OnProgress(int percent)
{
    // Room for any int: the longest, -2147483648, takes 11 characters and 13 with the percent sign
    // and the terminator.
    char szText[16] = {};
    std::snprintf(szText, sizeof szText, "%d%%", percent);
    if (m_list.GetItemCount() > 0 && m_list.GetColumnCount() > 2)
    {
        m_list.SetItemText(0, 2, Wide(szText));
        ui::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
        // The whole dialog, so that a paint of its own still due comes first.
        ui::UpdateWindow(m_hWnd);
    }
}

// Joining empties m_worker, which a second try depends on: OnBnClickedOk refuses to start while it
// is joinable, and assigning to a joinable std::thread would end the program. The join waits until
// Run has returned.
void CMainDlg::OnFailure(int failure)
{
    if (m_worker.joinable())
    {
        m_worker.join();
    }
    // What the user is told of each failure, by its text's key.
    const char* pszKey = "INSTALL_FAILED";
    // Only the download and the signature have texts of their own; any other code keeps the
    // general installation text.
    if (failure == CCorvaUpdate::enumFailure_Download)
    {
        pszKey = "DOWNLOAD_FAILED";
    }
    else if (failure == CCorvaUpdate::enumFailure_Signature)
    {
        pszKey = "SIGNATURE_REFUSED";
    }
    const std::string text = GetLangString(pszKey);
    SetItemText(IDC_MESSAGE, text);
    ui::EnableWindow(ui::GetDlgItem(m_hWnd, IDOK), TRUE);
}

// Ends the message loop with code 0. A run under way is not stopped by this; the destructor waits
// for it.
void CMainDlg::OnCancel()
{
    DestroyWindow();
    ui::PostQuitMessage(0);
}

LRESULT CMainDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The runner's messages carry their number in wParam, the percent or the failure code. Being
    // posted, they are handled on the thread that owns the window, so the controls are not touched
    // from the worker.
    if (message == CCorvaUpdate::ProgressMessage())
    {
        OnProgress(static_cast<int>(wParam));
        return 0;
    }
    if (message == CCorvaUpdate::FailureMessage())
    {
        OnFailure(static_cast<int>(wParam));
        return 0;
    }
    switch (message)
    {
    // Left to the default procedure, a close would destroy the window without posting the quit
    // message, and the loop would go on without a dialog.
    case WM_CLOSE:
        OnCancel();
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == ui::BN_CLICKED && LOWORD(wParam) == IDOK)
        {
            OnBnClickedOk();
            return 0;
        }
        if (HIWORD(wParam) == ui::BN_CLICKED && LOWORD(wParam) == IDCANCEL)
        {
            OnCancel();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

// Returns -1 when the window cannot be made, else the value given to m_loop.End. The device text
// is read once, while the controls are made, so SetDeviceText has to be called before this.
INT_PTR CTOVDlg::DoModal()
{
    if (!CreateDialogWindow(u"CorvaHelper", 250, 110))
    {
        return -1;
    }
    AddControl(ui::WC_STATICW, Lang("TOV_P1"), ui::SS_LEFT, 1007, 7, 7, 236, 20);
    AddControl(ui::WC_STATICW, Wide(m_text), ui::SS_LEFT, 1005, 14, 30, 229, 40);
    AddControl(ui::WC_STATICW, Lang("TOV_P2"), ui::SS_LEFT, 1008, 7, 72, 236, 12);
    AddControl(ui::WC_BUTTONW, Lang("UPDATE_NOW"), ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, IDOK, 139,
               90, 50, 14);
    AddControl(ui::WC_BUTTONW, Lang("LATER"), ui::BS_PUSHBUTTON | ui::WS_TABSTOP, IDCANCEL, 193, 90,
               50, 14);
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    const INT_PTR result = ui::RunModalLoop(m_loop, m_hWnd);
    // The window procedure only ends the loop; the window is destroyed here, after the loop no
    // longer uses it.
    DestroyWindow();
    return result;
}

// Prefers the installed phone program and opens the update page only when none is found. If the
// program is already running, nothing is started and no page opens.
void CTOVDlg::OnUpdateNow()
{
    const std::filesystem::path wpx = FindWpxProgram();
    if (!wpx.empty())
    {
        if (!platform::proc::IsProcessRunning(u"wpx"))
        {
            (void)CProcess::StartElevatedProcess(wpx.string(), {});
        }
        return;
    }
    platform::proc::ShellExecuteW(nullptr, u"open", Wide(GetUpdatePageUrl()).c_str(), nullptr,
                                  nullptr, ui::SW_SHOWNORMAL);
}

LRESULT CTOVDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == ui::BN_CLICKED &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
    {
        // Both buttons end the loop with 0, so the result of DoModal does not tell them apart; the
        // action of the first one is carried out here, before the loop ends.
        if (LOWORD(wParam) == IDOK)
        {
            OnUpdateNow();
        }
        m_loop.End(0);
        return 0;
    }
    if (message == WM_CLOSE)
    {
        m_loop.End(0);
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}

// Follows the same course as CTOVDlg::DoModal, -1 included, but here the OK button can leave the
// loop running.
INT_PTR CDotNetInstaller::DoModal()
{
    if (!CreateDialogWindow(u"CorvaHelper", 284, 77))
    {
        return -1;
    }
    AddControl(ui::WC_STATICW, Lang("DOT_NET_NOTIFICATION"), ui::SS_LEFT, 1006, 38, 15, 238, 23);
    AddControl(ui::WC_BUTTONW, Lang("OK"), ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, IDOK, 172, 56, 50,
               14);
    AddControl(ui::WC_BUTTONW, Lang("CANCEL"), ui::BS_PUSHBUTTON | ui::WS_TABSTOP, IDCANCEL, 226,
               56, 50, 14);
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    const INT_PTR result = ui::RunModalLoop(m_loop, m_hWnd);
    DestroyWindow();
    return result;
}

// Works in a fixed order: folder, installer, signature file, check, and only then the opening.
// Each failure is logged and returns false before the next step, so a file that did not verify is
// not opened.
bool CDotNetInstaller::OnBnClickedOk()
{
    const char* pszFunction = "CDotNetInstaller::OnBnClickedOk";
    const std::string url = GetDotNetFrameworkUrl();
    const std::filesystem::path temp = CCorvaUpdate::TempFolder();
    std::error_code ec;
    if (temp.empty() || !platform::fs::EnsureFolderTree(temp))
    {
        LogError(pszFunction) << "no folder for the download";
        return false;
    }
    const std::filesystem::path destination = temp / "dotnetfx";
    const std::filesystem::path signature = temp / "dotnetfx.sig";
    // Without a window to post to, the download reports no progress.
    if (!UtilityHttpWeb::DownloadBinaryFile(url, destination, nullptr, 0))
    {
        LogError(pszFunction) << "Error Downloading .NET from: " << url.c_str();
        return false;
    }
    if (!UtilityHttpWeb::DownloadBinaryFile(url + ".sig", signature, nullptr, 0) ||
        !CCorvaUpdate::VerifySignature(destination, signature))
    {
        LogError(pszFunction) << "the signature of " << destination.string().c_str()
                              << " does not verify";
        // The refused installer is deleted so that it does not stay under the name that is opened
        // below. The error code keeps a failed removal from throwing.
        std::filesystem::remove(destination, ec);
        return false;
    }
    platform::proc::ShellExecuteW(nullptr, u"open", Wide(destination.string()).c_str(), nullptr,
                                  nullptr, ui::SW_SHOWNORMAL);
    return true;
}

LRESULT CDotNetInstaller::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == ui::BN_CLICKED)
    {
        // Cancel ends the dialog at once. OK does so only when OnBnClickedOk returns true, so
        // after a failed download or check the dialog stays and the user can click again.
        if (LOWORD(wParam) == IDCANCEL || (LOWORD(wParam) == IDOK && OnBnClickedOk()))
        {
            m_loop.End(0);
        }
        return 0;
    }
    if (message == WM_CLOSE)
    {
        m_loop.End(0);
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}
