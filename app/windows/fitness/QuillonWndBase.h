#pragma once

// The fitness-device windows' common ground: the wizard pages' base and
// the list of open pages, the result messages of the workers, the one
// address of the fitness product's web site, and the page controls made
// from small tables.
//
// The wizard's pages run as nested modal loops on the user-interface
// thread: a page that opens its successor hides and waits in the
// successor's Show; Back hides the successor and shows its predecessor
// again. Every page is listed by the manager from its set-up on, so an end
// on any page ends them all. A page owns the pages it made; deleting the
// first page deletes the chain.
//
// Workers report by posting their page's result message. A result that
// comes before the page's window exists (a progress page's first worker
// starts before its first Show) waits in the page and is posted once the
// window is there. A page joins its workers before it goes, so a worker
// never outlives the page it reports to.

#include "app/shell/fitness/QuillonWrapper.h"
#include "app/windows/frame/CFeatureWnd.h"

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CMsgBoxWnd;

constexpr UINT WM_QUILLON_SIGNUP_RESULT = 2000;
constexpr UINT WM_QUILLON_SIGNIN_RESULT = 2001;
constexpr UINT WM_QUILLON_WIFI_SCAN_RESULT = 2003;
constexpr UINT WM_QUILLON_WIFI_CONNECT_RESULT = 2004;
constexpr UINT WM_QUILLON_WIFI_DELETE_RESULT = 2005;
constexpr UINT WM_QUILLON_REPLACE_RESULT = 2006;
constexpr UINT WM_QUILLON_ADD_RESULT = 2007;

// The fitness product's web site, opened by the wizard's links and the
// prompt after a sync.
extern const char16_t* const kStridexSite;
void OpenStridexSite(HWND hWnd);

// The replace-device page's choice, handed to its progress page.
struct DeviceChoice
{
    std::int32_t nDeviceIndex = -1;
    BYTE bReplace = 0;
};

// One control of a page's table.
struct PageCtrlSpec
{
    enum Kind
    {
        Title,
        Text,
        Secondary,
        Link,
        Centred,
        CentredSecondary,
        Edit,
        Password,
        Button,
        // The push button Return presses: a page's forward one, a window's OK.
        DefaultButton,
        Option,
        CheckBox,
        Picture,
        Grid,
        Marquee,
    };
    Kind kind;
    UINT nId; // text or image id (0 none)
    int x;
    int y;
    int cx;
    int cy;
    DWORD dwEvent; // click or change event (0 none)
};

// A result a worker posts: message, result, agent error.
struct WorkerResult
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A feature window whose controls come from tables and whose workers
// report through queued results; the base of the wizard pages and of the
// fitness device's Wi-Fi window.
class CQuillonWnd : public CFeatureWnd
{
public:
    CQuillonWnd(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType);
    ~CQuillonWnd() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;

    // The message box the window shows now, and the ids of the last one.
    CMsgBoxWnd* OpenMessageBox() const { return m_pMsgBox; }
    std::pair<UINT, UINT> LastMessage() const { return m_lastMessage; }
    bool IsCloseEnabled() const { return m_bCloseEnabled; }
    CQuillonWrapper* Client() const { return m_pClient; }

protected:
    // A creation record kept for the window's lifetime, as the toolkit asks.
    template <class T>
    const void* Keep(const T& record)
    {
        std::vector<BYTE>& bytes = m_records.emplace_back(sizeof(record));
        std::memcpy(bytes.data(), &record, sizeof(record));
        return bytes.data();
    }
    CBaseControl* MakeCtrl(const PageCtrlSpec& spec);
    void MakeCtrls(const PageCtrlSpec* pSpecs, std::size_t nCount, CBaseControl** ppOut);
    // Shows a box (OK, or OK and Cancel) owned by the parent window; the
    // box's result (1 OK). The text, when given, replaces the message id's
    // (the caption then cut to its first nCaptionChars characters).
    DWORD ShowMessage(UINT nCaptionId, UINT nMessageId, bool bOkCancel = false,
                      const std::u16string* pMessage = nullptr, DWORD dwIcon = 0,
                      std::size_t nCaptionChars = 259);
    // The connect error of the Wi-Fi window and page: 1 the device could not
    // connect to the network, 2 the request failed; nothing for other results.
    void ShowConnectError(std::int32_t nResult, const std::u16string& ssid);
    void EnableClose(bool bEnable);
    // Runs the worker of a kind after the previous one of that kind ended.
    void StartWorker(int nKind, std::function<WorkerResult()> body);
    void JoinWorkers();
    // Posts the result now, or once the window exists.
    void PostResult(const WorkerResult& result);

    static std::u16string CtrlText(CBaseControl* pCtrl);
    static void SetText(CBaseControl* pCtrl, const std::u16string& text);
    static void SetTextColor(CBaseControl* pCtrl, COLORREF color);
    static bool IsChecked(CBaseControl* pCtrl);
    static void SetChecked(CBaseControl* pCtrl, bool bChecked);
    static std::u16string TrimTrailingSpaces(std::u16string text);

    bool m_bClosing = false;
    CMsgBoxWnd* m_pMsgBox = nullptr;
    CQuillonWrapper* m_pClient;

private:
    std::deque<std::vector<BYTE>> m_records;
    std::deque<std::array<NotifyBinding, 2>> m_bindings;
    std::mutex m_resultLock;
    bool m_bWindowReady = false;
    std::vector<WorkerResult> m_pending;
    std::map<int, std::thread> m_workers;
    std::pair<UINT, UINT> m_lastMessage{0, 0};
    bool m_bCloseEnabled = true;
};

class CQuillonWndBase;

// The open pages of the wizard, in the order they were set up; it does not own them.
class CQuillonWndManager
{
public:
    static CQuillonWndManager* GetInstance();
    void Add(CQuillonWndBase* pPage);
    // Ends every listed page's dialog (result 0), then empties the list.
    void EndAll();
    // Unlists the page, ends the others and deletes the manager.
    static void Remove(CQuillonWndBase* pPage);
    // Unlists a page that goes without ending the others.
    static void Forget(CQuillonWndBase* pPage);
    const std::vector<CQuillonWndBase*>& Pages() const { return m_pages; }

private:
    std::vector<CQuillonWndBase*> m_pages;
};

// A wizard page: 800 x 600 with caption text 635.
class CQuillonWndBase : public CQuillonWnd
{
public:
    CQuillonWndBase(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType);
    ~CQuillonWndBase() override;

    virtual void SetPrevPage(CQuillonWndBase* pPage) { m_pPrevPage = pPage; }
    virtual void SetPageData(void*) {}
    virtual void GoBack();
    virtual void GoNext() {}

    BOOL OnInitWnd() override;
    bool OnClose() override;
    void OnWndNotify(DWORD dwType, DWORD dwState, DWORD dwParam) override;

    CQuillonWndBase* PrevPage() const { return m_pPrevPage; }
    bool IsClosing() const { return m_bClosing; }
    // Ends the page's dialog as part of the wizard's end.
    void EndPage();
    bool IsEnded() const { return m_bEnded; }

protected:
    struct Successor
    {
        std::unique_ptr<CQuillonWndBase> page;
        bool bShownBefore = false;
    };
    // Opens the successor (made once by make, with prev as its previous
    // page), handing it the data when bHandData; returns once it ended or
    // was shown again.
    void OpenPage(Successor& next, const std::function<CQuillonWndBase*()>& make,
                  CQuillonWndBase* pPrev, bool bHandData, void* pData);
    // The six input pages' title, separators and the progress pages' status and bar.
    void MakeFrameCtrls();
    void MakeProgressCtrls(UINT nStatusId);
    virtual bool IsProgressPage() const { return false; }
    virtual bool AsksBeforeQuit() const { return false; }
    void HidePage();

    CQuillonWndBase* m_pPrevPage = nullptr;
    bool m_bEnded = false;
    CBaseControl* m_pStatus = nullptr;
    CBaseControl* m_pBar = nullptr;
};
