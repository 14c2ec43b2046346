/*
 * Gives table-built windows their controls, worker threads and message boxes, and links wizard
 * pages into a chain that ends as a whole. A worker's result goes through PostResult, which posts
 * it to the window or queues it under m_resultLock until OnInitWnd flushes the queue. Pages enter
 * a shared manager at set-up; closing one page removes it from that list, ends the others and
 * deletes the manager. Threads are started and joined without a lock on m_workers, so this belongs
 * to one thread.
 */
#include "app/windows/fitness/QuillonWndBase.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "platform/base/format.h"
#include "platform/proc/shell_execute.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>

using namespace platform::ui;

const char16_t* const kStridexSite = u"https://stridex.corvana.com/";

void OpenStridexSite(HWND hWnd)
{
    static_cast<void>(platform::proc::ShellExecuteW(hWnd, u"open", kStridexSite, nullptr, nullptr,
                                                    platform::proc::SW_SHOWNORMAL));
}

namespace
{
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kSecondary = 0x4D4D4D;
constexpr COLORREF kLinkColor = 0xFB9D36;
constexpr COLORREF kSeparator = 0xE5DED5;
constexpr DWORD kPanelSolid = 1;
constexpr DWORD kCentredStyle = 0x1;
constexpr DWORD kPictureStyle = 0xE;
constexpr DWORD kPasswordStyle = 0x20;
constexpr DWORD kClickCode = 0;
constexpr DWORD kChangeCode = 768;
constexpr DWORD kOptionKind = 1;
constexpr DWORD kCheckBoxKind = 2;
constexpr DWORD kRowHeight = 22;
constexpr int kTextChars = 260;
constexpr UINT kCaptionQuit = 635;
constexpr UINT kTextQuit = 636;
constexpr UINT kCaptionConnectRefused = 694;
constexpr UINT kTextConnectRefused = 715;
constexpr UINT kCaptionConnectFailed = 696;
constexpr UINT kTextConnectFailed = 697;

// Takes the value by reference so that a constant or temporary can be passed on by address. A null
// control is skipped, which lets callers hand over a failed creation unchecked.
template <class T>
void PutProperty(CBaseControl* pCtrl, INT nId, const T& value)
{
    if (pCtrl)
    {
        static_cast<void>(pCtrl->SetProperty(nId, &value, 0));
    }
}

const LOGFONTW* BodyFont()
{
    return &g_lfRegular12[g_nFontIndex];
}
} // namespace

CQuillonWnd::CQuillonWnd(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType)
    : CFeatureWnd(pParent, pResModule, dwType), m_pClient(CQuillonWrapper::GetInstance())
{
}

CQuillonWnd::~CQuillonWnd()
{
    // Workers use this object's lock and queue, and destroying a std::thread that is still
    // joinable ends the program. A derived class whose own members a worker uses must join in its
    // own destructor, since those members are gone by now.
    JoinWorkers();
}

BOOL CQuillonWnd::OnInitWnd()
{
    CFeatureWnd::OnInitWnd();
    // One lock covers both the flag and the flush. Otherwise a worker could see the flag still
    // false, queue its result after the flush and have it stay there. The results are posted, not
    // sent, so a derived class can go on with its set-up before they are handled.
    std::lock_guard guard(m_resultLock);
    m_bWindowReady = true;
    for (const WorkerResult& result : m_pending)
    {
        PostMessageW(m_hWnd, result.message, result.wParam, result.lParam);
    }
    m_pending.clear();
    return TRUE;
}

void CQuillonWnd::OnUninitWnd()
{
    {
        // From here on results are queued instead of posted to a window that is going away. The
        // inner scope releases the lock before the base class runs its own clean-up.
        std::lock_guard guard(m_resultLock);
        m_bWindowReady = false;
    }
    CFeatureWnd::OnUninitWnd();
}

void CQuillonWnd::PostResult(const WorkerResult& result)
{
    // Called on the worker's thread. The lock is held over check and post, so OnUninitWnd cannot
    // clear the flag between the two.
    std::lock_guard guard(m_resultLock);
    if (m_bWindowReady && m_hWnd)
    {
        PostMessageW(m_hWnd, result.message, result.wParam, result.lParam);
    }
    else
    {
        m_pending.push_back(result);
    }
}

void CQuillonWnd::StartWorker(int nKind, std::function<WorkerResult()> body)
{
    std::thread& worker = m_workers[nKind];
    // Assigning to a std::thread that is still joinable ends the program, so the earlier worker of
    // this kind is joined first. The caller blocks until that one is done; workers of other kinds
    // run on beside it.
    if (worker.joinable())
    {
        worker.join();
    }
    // The body runs without the lock, which is taken only to deliver the result. It must not
    // throw, as an exception leaving a thread function ends the program.
    worker = std::thread([this, body = std::move(body)] { PostResult(body()); });
}

void CQuillonWnd::JoinWorkers()
{
    for (auto& [kind, worker] : m_workers)
    {
        // A joined thread is no longer joinable, so calling this again, as a derived and then the
        // base destructor do, does nothing more.
        if (worker.joinable())
        {
            worker.join();
        }
    }
}

// Builds one control from its table row: the event binding first, then the creation record for its
// kind, then font and colours. Returns null when the control could not be created.
CBaseControl* CQuillonWnd::MakeCtrl(const PageCtrlSpec& spec)
{
    auto keep = [this](const auto& record) { return Keep(record); };
    const NotifyBinding* bindings = nullptr;
    if (spec.dwEvent != 0)
    {
        // Text fields report changes, the other kinds clicks. A Password row with event 2597 gets
        // the pairs {768, 2597} and {0, 0}; a Button row with event 2577 gets {0, 2577} and {0,
        // 0}.
        const DWORD code = spec.kind == PageCtrlSpec::Edit || spec.kind == PageCtrlSpec::Password
                               ? kChangeCode
                               : kClickCode;
        // A deque does not move its elements when it grows at the end, so pointers handed out for
        // earlier controls stay valid. A vector of arrays would not keep that rule.
        bindings =
            m_bindings.emplace_back(std::array<NotifyBinding, 2>{{{code, spec.dwEvent}, {0, 0}}})
                .data();
    }
    auto make = [&](INT type, const void* record)
    { return CreateControl(type, record, bindings, 0, 0, 0, m_pResModule, nullptr); };
    CBaseControl* ctrl = nullptr;
    switch (spec.kind)
    {
    case PageCtrlSpec::Title:
    case PageCtrlSpec::Text:
    case PageCtrlSpec::Secondary:
    case PageCtrlSpec::Link:
    case PageCtrlSpec::Centred:
    case PageCtrlSpec::CentredSecondary:
    {
        DWORD style = 0;
        if (spec.kind == PageCtrlSpec::Link)
        {
            style = kStaticHoverStyle;
        }
        else if (spec.kind == PageCtrlSpec::Centred || spec.kind == PageCtrlSpec::CentredSecondary)
        {
            style = kCentredStyle;
        }
        ctrl = make(enumCtrlType_Static,
                    keep(StaticCreateParams{spec.nId, style, spec.x, spec.y, spec.cx, spec.cy, 0}));
        const LOGFONTW* font =
            spec.kind == PageCtrlSpec::Title ? &g_lfRegular16[g_nFontIndex] : BodyFont();
        if (ctrl)
        {
            // The font is already a pointer and goes in directly; PutProperty would pass the
            // address of that pointer instead.
            static_cast<void>(ctrl->SetProperty(enumStaticProp_Font, font, 0));
            PutProperty(ctrl, enumStaticProp_BkColor, kWhite);
        }
        if (spec.kind == PageCtrlSpec::Secondary || spec.kind == PageCtrlSpec::CentredSecondary)
        {
            SetTextColor(ctrl, kSecondary);
        }
        else if (spec.kind == PageCtrlSpec::Link)
        {
            SetTextColor(ctrl, kLinkColor);
        }
        break;
    }
    case PageCtrlSpec::Picture:
        ctrl = make(enumCtrlType_Static, keep(StaticCreateParams{spec.nId, kPictureStyle, spec.x,
                                                                 spec.y, spec.cx, spec.cy, 1}));
        PutProperty(ctrl, enumStaticProp_BkColor, kWhite);
        break;
    case PageCtrlSpec::Edit:
    case PageCtrlSpec::Password:
        ctrl =
            make(enumCtrlType_Edit,
                 keep(EditCreateParams{0, spec.kind == PageCtrlSpec::Password ? kPasswordStyle : 0,
                                       spec.x, spec.y, spec.cx, spec.cy, 0}));
        if (ctrl)
        {
            static_cast<void>(ctrl->SetProperty(enumEditProp_Font, BodyFont(), 0));
        }
        break;
    case PageCtrlSpec::Button:
    case PageCtrlSpec::DefaultButton:
    case PageCtrlSpec::Option:
    case PageCtrlSpec::CheckBox:
    {
        const DWORD kind = spec.kind == PageCtrlSpec::Option     ? kOptionKind
                           : spec.kind == PageCtrlSpec::CheckBox ? kCheckBoxKind
                                                                 : 0;
        ctrl = make(enumCtrlType_Button,
                    keep(ButtonCreateParams{spec.nId, kind, spec.x, spec.y, spec.cx, spec.cy, 0}));
        if (ctrl)
        {
            static_cast<void>(ctrl->SetProperty(enumButtonProp_Font, BodyFont(), 0));
            if (spec.kind == PageCtrlSpec::DefaultButton)
            {
                static_cast<void>(MakeDefaultButton(ctrl));
            }
            // Only options and check boxes get the page's white behind them; for push buttons kind
            // is 0.
            if (kind != 0)
            {
                PutProperty(ctrl, enumButtonProp_BkColor, kWhite);
            }
        }
        break;
    }
    case PageCtrlSpec::Grid:
        ctrl = make(enumCtrlType_Grid,
                    keep(ComplexCtrlCreateParams{spec.x, spec.y, spec.cx, spec.cy, 0, kRowHeight}));
        break;
    case PageCtrlSpec::Marquee:
        ctrl = make(
            enumCtrlType_ProgressBar,
            keep(ProgressBarCreateParams{kProgressMarquee, spec.x, spec.y, spec.cx, spec.cy, 0}));
        if (ctrl)
        {
            PutProperty(ctrl, enumProgressBarProp_BkColor, COLORREF{0xF0F0F0});
            PutProperty(ctrl, enumProgressBarProp_Marquee, ProgressMarqueeValue{1, 30});
        }
        break;
    }
    return ctrl;
}

void CQuillonWnd::MakeCtrls(const PageCtrlSpec* pSpecs, std::size_t nCount, CBaseControl** ppOut)
{
    for (std::size_t i = 0; i < nCount; ++i)
    {
        CBaseControl* ctrl = MakeCtrl(pSpecs[i]);
        if (ppOut)
        {
            // A failed creation stores null in its own slot, so later indexes still match the
            // table. ppOut may be null; otherwise it needs room for nCount entries.
            ppOut[i] = ctrl;
        }
    }
}

DWORD CQuillonWnd::ShowMessage(UINT nCaptionId, UINT nMessageId, bool bOkCancel,
                               const std::u16string* pMessage, DWORD dwIcon,
                               std::size_t nCaptionChars)
{
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = m_pParent ? m_pParent->GetSafeHwnd() : nullptr;
    params.pResModule = m_pResModule;
    params.dwButtons = bOkCancel ? 2 : 0;
    params.dwIcon = dwIcon;
    // Recorded even when pMessage replaces the text, so LastMessage names the same ids either way.
    m_lastMessage = {nCaptionId, nMessageId};
    std::unique_ptr<CMsgBoxWnd> box;
    if (pMessage)
    {
        const std::u16string caption = ResText(nCaptionId).substr(0, nCaptionChars);
        box = std::make_unique<CMsgBoxWnd>(&params, caption.c_str(), pMessage->c_str());
    }
    else
    {
        box = std::make_unique<CMsgBoxWnd>(&params, nCaptionId, nMessageId);
    }
    // Set while the modal loop runs so that a close request arriving meanwhile can end the box,
    // and cleared before the box is destroyed on return.
    m_pMsgBox = box.get();
    const DWORD result = static_cast<DWORD>(box->ShowModal());
    m_pMsgBox = nullptr;
    return result;
}

void CQuillonWnd::ShowConnectError(std::int32_t nResult, const std::u16string& ssid)
{
    if (nResult == 1)
    {
        // The message is cut to 259 characters, and the caption to 64 through the last argument
        // below.
        const std::u16string message =
            platform::base::Format(ResText(kTextConnectRefused).c_str(), ssid.c_str())
                .substr(0, kTextChars - 1);
        ShowMessage(kCaptionConnectRefused, kTextConnectRefused, false, &message, 1, 64);
    }
    else if (nResult == 2)
    {
        ShowMessage(kCaptionConnectFailed, kTextConnectFailed, false, nullptr, 1);
    }
}

void CQuillonWnd::EnableClose(bool bEnable)
{
    // Without a window only the flag changes.
    m_bCloseEnabled = bEnable;
    if (m_hWnd)
    {
        EnableCloseItem(m_hWnd, bEnable ? TRUE : FALSE);
    }
}

std::u16string CQuillonWnd::CtrlText(CBaseControl* pCtrl)
{
    if (!pCtrl)
    {
        return {};
    }
    WCHAR buffer[kTextChars] = {};
    ::CtrlText value{buffer, kTextChars};
    INT id = enumEditProp_Text;
    if (pCtrl->GetCtrlType() == enumCtrlType_Static)
    {
        id = enumStaticProp_Text;
    }
    else if (pCtrl->GetCtrlType() == enumCtrlType_Button)
    {
        id = enumButtonProp_Text;
    }
    // A failed read gives an empty text, except for an edit control, where the buffer is used as
    // it stands; it starts zeroed, so an untouched one also reads as empty.
    if (FAILED(pCtrl->GetProperty(id, &value, 0)) && pCtrl->GetCtrlType() != enumCtrlType_Edit)
    {
        return {};
    }
    // Forces an end within the buffer, so at most 259 characters come back.
    buffer[kTextChars - 1] = 0;
    return std::u16string(buffer);
}

void CQuillonWnd::SetText(CBaseControl* pCtrl, const std::u16string& text)
{
    if (!pCtrl)
    {
        return;
    }
    const DWORD type = pCtrl->GetCtrlType();
    // Any type other than static or button is addressed with the edit control's text property.
    INT id = enumEditProp_Text;
    if (type == enumCtrlType_Static)
    {
        id = enumStaticProp_Text;
    }
    else if (type == enumCtrlType_Button)
    {
        id = enumButtonProp_Text;
    }
    SetCtrlText(pCtrl, id, text);
}

void CQuillonWnd::SetTextColor(CBaseControl* pCtrl, COLORREF color)
{
    // A null control counts as not a button here and is then skipped by PutProperty.
    const bool button = pCtrl && pCtrl->GetCtrlType() == enumCtrlType_Button;
    PutProperty(pCtrl, button ? INT{enumButtonProp_TextColor} : INT{enumStaticProp_TextColor},
                color);
}

bool CQuillonWnd::IsChecked(CBaseControl* pCtrl)
{
    DWORD state = 0;
    // A missing control, a failed query and any state other than 1 all count as unchecked.
    return pCtrl && SUCCEEDED(pCtrl->GetProperty(enumButtonProp_Check, &state, 0)) && state == 1;
}

void CQuillonWnd::SetChecked(CBaseControl* pCtrl, bool bChecked)
{
    PutProperty(pCtrl, enumButtonProp_Check, DWORD{bChecked ? 1u : 0u});
}

std::u16string CQuillonWnd::TrimTrailingSpaces(std::u16string text)
{
    // Only the plain space is removed, and only at the end: " ab  " becomes " ab", and a trailing
    // tab stops the loop.
    while (!text.empty() && text.back() == u' ')
    {
        text.pop_back();
    }
    return text;
}

namespace
{
// Holds the one manager. Deleting wins over creating; with both flags false it only looks, and
// returns null when there is no manager.
CQuillonWndManager* ManagerInstance(bool bCreate, bool bDelete)
{
    static std::unique_ptr<CQuillonWndManager> instance;
    if (bDelete)
    {
        instance.reset();
        return nullptr;
    }
    if (!instance && bCreate)
    {
        instance = std::make_unique<CQuillonWndManager>();
    }
    return instance.get();
}

CQuillonWndManager* Manager(bool bCreate)
{
    return ManagerInstance(bCreate, false);
}
} // namespace

CQuillonWndManager* CQuillonWndManager::GetInstance()
{
    return Manager(true);
}

void CQuillonWndManager::Add(CQuillonWndBase* pPage)
{
    // Null and pages already listed are ignored, so a page set up twice appears once.
    if (pPage && std::find(m_pages.begin(), m_pages.end(), pPage) == m_pages.end())
    {
        m_pages.push_back(pPage);
    }
}

void CQuillonWndManager::EndAll()
{
    // The list is moved to a local first, so a page that unlists itself while it is being ended
    // changes m_pages and not the vector being walked.
    const std::vector<CQuillonWndBase*> pages = std::move(m_pages);
    m_pages.clear();
    for (CQuillonWndBase* page : pages)
    {
        if (page)
        {
            page->EndPage();
        }
    }
}

void CQuillonWndManager::Remove(CQuillonWndBase* pPage)
{
    // Looks without creating: no manager means there is no list to end.
    CQuillonWndManager* manager = Manager(false);
    if (!manager)
    {
        return;
    }
    auto found = std::find(manager->m_pages.begin(), manager->m_pages.end(), pPage);
    if (found != manager->m_pages.end())
    {
        // The closing page leaves the list before EndAll, so its dialog is not ended here; it
        // closes through its own OnClose.
        manager->m_pages.erase(found);
    }
    manager->EndAll();
    // The pointer above is invalid after this. The next GetInstance makes a new, empty manager.
    ManagerInstance(false, true);
}

void CQuillonWndManager::Forget(CQuillonWndBase* pPage)
{
    // Looks without creating, so destroying a page never brings a manager into being.
    if (CQuillonWndManager* manager = Manager(false))
    {
        std::erase(manager->m_pages, pPage);
    }
}

CQuillonWndBase::CQuillonWndBase(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType)
    : CQuillonWnd(pParent, pResModule, dwType)
{
}

CQuillonWndBase::~CQuillonWndBase()
{
    // A page that goes while listed (its wizard ended another way) leaves no stale entry.
    CQuillonWndManager::Forget(this);
}

BOOL CQuillonWndBase::OnInitWnd()
{
    CQuillonWnd::OnInitWnd();
    CQuillonWndManager::GetInstance()->Add(this);
    SetBackground(kWhite);
    if (m_pResModule)
    {
        SetProgramIcon();
        ShowInTaskbar();
    }
    if (IsProgressPage())
    {
        // Turned off at set-up; the page has to call EnableClose(true) when the user may close it
        // again.
        EnableClose(false);
    }
    return TRUE;
}

bool CQuillonWndBase::OnClose()
{
    // A requested close asks nothing and ends any open box. A close by the user may ask first, and
    // any answer but 1 (OK) returns false, which leaves the whole wizard open.
    if (m_bClosing)
    {
        if (m_pMsgBox)
        {
            m_pMsgBox->EndDialog(0);
        }
    }
    else if (AsksBeforeQuit() && ShowMessage(kCaptionQuit, kTextQuit, true) != 1)
    {
        return false;
    }
    CQuillonWndManager::Remove(this);
    // Set here because this page was unlisted and EndAll did not reach its EndPage.
    m_bEnded = true;
    return true;
}

void CQuillonWndBase::EndPage()
{
    // Set before the dialog ends, so code that continues after the page's Show can already read it
    // through IsEnded.
    m_bEnded = true;
    EndDialog(0);
}

void CQuillonWndBase::OnWndNotify(DWORD dwType, DWORD dwState, DWORD)
{
    // Reacts to a request for this page's own type or for dialogs in general, and only while it
    // has a window.
    if ((dwType == GetFeatureType() || dwType == enumWndType_Dialog) &&
        dwState == kWndStateCloseRequested && m_hWnd)
    {
        m_bClosing = true;
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    }
}

void CQuillonWndBase::HidePage()
{
    if (m_hWnd)
    {
        ShowWindow(m_hWnd, SW_HIDE);
    }
}

void CQuillonWndBase::GoBack()
{
    // Hides the page without ending its dialog. Its modal loop keeps running, which is why
    // OpenPage can later bring it back with ShowWindow alone.
    HidePage();
    if (m_pPrevPage && m_pPrevPage->GetSafeHwnd())
    {
        ShowWindow(m_pPrevPage->GetSafeHwnd(), SW_SHOW);
    }
}

void CQuillonWndBase::OpenPage(Successor& next, const std::function<CQuillonWndBase*()>& make,
                               CQuillonWndBase* pPrev, bool bHandData, void* pData)
{
    if (!next.page)
    {
        next.page.reset(make());
        // If no page was made, this one is still visible, because hiding comes later.
        if (!next.page)
        {
            return;
        }
        next.page->SetPrevPage(pPrev);
    }
    HidePage();
    if (bHandData)
    {
        // Handed over before the page is shown, on each opening that asks for it and not just the
        // first.
        next.page->SetPageData(pData);
    }
    if (!next.bShownBefore)
    {
        // Set before Show, which returns only when the page ends. If A opens B, B goes back and A
        // goes forward again, the first Show of B is still running; the flag then makes B visible
        // again instead of starting a second loop.
        next.bShownBefore = true;
        static_cast<void>(next.page->Show());
    }
    else if (next.page->GetSafeHwnd())
    {
        ShowWindow(next.page->GetSafeHwnd(), SW_SHOW);
    }
}

void CQuillonWndBase::MakeFrameCtrls()
{
    for (int y : {110, 505})
    {
        // A solid line without a frame: a panel of the default kind paints nothing of its colour.
        const void* line =
            Keep(PanelCreateParams{kPanelSolid, kSeparator, kSeparator, 30, y, 724, 1, 1});
        static_cast<void>(
            CreateControl(enumCtrlType_Panel, line, nullptr, 0, 0, 0, m_pResModule, nullptr));
    }
}

void CQuillonWndBase::MakeProgressCtrls(UINT nStatusId)
{
    // The status spans x 0 to 800, the page's full width, so its centred text sits mid-page. It
    // ends at y 270 and the bar starts at 271.
    m_pStatus = MakeCtrl({PageCtrlSpec::Centred, nStatusId, 0, 250, 800, 20, 0});
    m_pBar = MakeCtrl({PageCtrlSpec::Marquee, 0, 150, 271, 484, 20, 0});
}
