// The wizard's shared page shapes (input and progress pages) and its
// account pages: sign in, sign up and the account's creation.

#include "app/windows/fitness/WizardPages.h"

#include "app/ui/controls/CNButton.h"
#include "app/ui/ownerdrawn/CGridCtrl.h"
#include "app/ui/ownerdrawn/IControl.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "platform/base/format.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
using K = PageCtrlSpec;

// These are string resource ids. ShowMessage takes them in pairs, the caption first and then the
// text.
constexpr UINT kCaptionBadMail = 730;
constexpr UINT kTextBadMail = 755;
constexpr UINT kCaptionShortPassword = 767;
constexpr UINT kTextShortPassword = 766;
constexpr UINT kCaptionMismatch = 757;
constexpr UINT kTextMismatch = 753;
constexpr UINT kCaptionNotAdded = 3901;
// Counts UTF-16 code units, because it is compared with the size of a u16string. Only the sign-up
// page applies it; sign-in merely requires a password that isn't empty.
constexpr std::size_t kMinPassword = 6;
constexpr int kSignInWorker = 0;
constexpr int kSignUpWorker = 1;

// Row order is part of the contract: CSignInWnd::Ctrl addresses controls by their index here, so
// Mail is row 5, Password row 7 and Next row 11. Inserting or moving a row means changing that
// enum and the literal 10 in OnInitWnd as well.
constexpr PageCtrlSpec kSignInCtrls[] = {
    {K::Title, 591, 36, 55, 700, 55, 0},
    {K::Text, 594, 36, 200, 150, 35, 0},
    {K::Text, 595, 415, 200, 345, 35, 0},
    {K::Secondary, 633, 415, 245, 335, 80, 0},
    {K::Text, 671, 36, 238, 200, 25, 0},
    {K::Edit, 0, 36, 261, 200, 22, kEventSignInMail},
    {K::Text, 660, 36, 303, 200, 25, 0},
    {K::Password, 0, 36, 326, 200, 22, kEventSignInPassword},
    {K::Link, 601, 36, 360, 150, 35, kEventSignInLink},
    {K::Button, 634, 415, 330, 115, 25, kEventCreateAccount},
    {K::Button, 602, 509, 525, 115, 25, 0},
    {K::DefaultButton, 603, 639, 525, 115, 25, kEventSignInNext},
};

// CSignUpWnd::Ctrl indexes these rows: Name 4, Mail 6, Password 8, Confirm 10, Next 12. Keep the
// enum in step with any row added or moved.
constexpr PageCtrlSpec kSignUpCtrls[] = {
    {K::Title, 667, 36, 55, 700, 45, 0},
    {K::Text, 668, 36, 130, 400, 50, 0},
    {K::Secondary, 669, 36, 170, 600, 40, 0},
    {K::Text, 672, 36, 216, 100, 20, 0},
    {K::Edit, 0, 36, 241, 200, 22, kEventSignUpName},
    {K::Text, 671, 36, 275, 300, 20, 0},
    {K::Edit, 0, 36, 300, 200, 22, kEventSignUpMail},
    {K::Text, 660, 36, 335, 300, 20, 0},
    {K::Password, 0, 36, 360, 200, 22, kEventSignUpPassword},
    {K::Text, 673, 36, 392, 300, 20, 0},
    {K::Password, 0, 36, 417, 200, 22, kEventSignUpConfirm},
    {K::Button, 602, 509, 525, 115, 25, kEventSignUpBack},
    {K::DefaultButton, 603, 639, 525, 115, 25, kEventSignUpNext},
};

// CCreateFinishWnd::Ctrl indexes these rows. The Text rows with id 0 (3, 5 and 7) get their name,
// mail and password mask in OnInitWnd, and rows 9 to 13 are rewritten there with a bullet in
// front.
constexpr PageCtrlSpec kCreatedCtrls[] = {
    {K::Title, 675, 36, 55, 700, 45, 0},
    {K::Text, 676, 36, 170, 700, 30, 0},
    {K::Secondary, 672, 36, 230, 200, 20, 0},
    {K::Text, 0, 36, 250, 200, 20, 0},
    {K::Secondary, 671, 36, 304, 200, 20, 0},
    {K::Text, 0, 36, 324, 200, 20, 0},
    {K::Secondary, 660, 36, 378, 200, 20, 0},
    {K::Text, 0, 36, 398, 200, 50, 0},
    {K::Text, 677, 415, 230, 300, 25, 0},
    {K::Secondary, 720, 415, 255, 300, 25, 0},
    {K::Secondary, 679, 415, 285, 200, 25, 0},
    {K::Secondary, 678, 415, 310, 300, 25, 0},
    {K::Secondary, 680, 415, 335, 300, 25, 0},
    {K::Secondary, 681, 415, 360, 300, 25, 0},
    {K::Button, 602, 509, 525, 115, 25, 0},
    {K::DefaultButton, 603, 639, 525, 115, 25, kEventCreatedNext},
};
// Must list the same ids in the same order as rows 9 to 13 of kCreatedCtrls, since OnInitWnd pairs
// them by position.
constexpr UINT kBulletTexts[] = {720, 679, 678, 680, 681};

// The agent's errors and their messages (caption, text), others the last row's.
struct ErrorText
{
    std::int32_t nError;
    UINT nCaption;
    UINT nText;
};
// The two tables differ because some codes appear for one request only: 1804 gives caption 686 and
// text 778 here, but after a sign-up it would fall through to kOtherError.
constexpr ErrorText kSignInErrors[] = {
    {1, 732, 733},   {20, 404, 733},  {230, 404, 733}, {40, 404, 751},   {140, 686, 687},
    {250, 769, 754}, {330, 404, 756}, {370, 770, 772}, {380, 773, 774},  {560, 690, 691},
    {570, 761, 760}, {600, 763, 762}, {610, 765, 764}, {1804, 686, 778}, {1806, 686, 779},
};
constexpr ErrorText kSignUpErrors[] = {
    {20, 404, 733},  {230, 404, 733}, {40, 404, 751},   {180, 689, 688},
    {250, 769, 754}, {330, 404, 756}, {360, 757, 758},  {520, 757, 775},
    {600, 763, 762}, {640, 768, 771}, {1800, 757, 776}, {1802, 757, 777},
};
// Its 0 is never compared. A failed request that left its error at 0 also ends up here, as neither
// table has a row for 0.
constexpr ErrorText kOtherError{0, 732, 752};

// Taking the table by array reference lets N be deduced, so no length can get out of step with the
// rows. The returned reference stays valid because the tables and kOtherError have static storage.
template <std::size_t N>
const ErrorText& ErrorFor(const ErrorText (&table)[N], std::int32_t nError)
{
    for (const ErrorText& row : table)
    {
        if (row.nError == nError)
        {
            return row;
        }
    }
    return kOtherError;
}

// Registers this phone with the account after a login or an account
// creation when the account lists no device yet; the add's own message
// when that fails.
WorkerResult AfterAccount(CQuillonWrapper* client, UINT message, std::int32_t result,
                          std::int32_t error, bool* pHasDevices)
{
    // On a failed login or creation, the device flag is left untouched and the request's own
    // result and error are passed on.
    if (result == 0)
    {
        *pHasDevices = client->GetDeviceList();
        // The add runs only when the device list came back empty. After a successful add, the flag
        // deliberately still says false: it describes the account before this phone joined, and
        // the sign-in page reads false as "go on to Wi-Fi".
        if (!*pHasDevices && client->AddDevice() != 0)
        {
            // This replaces the account message, so the page can tell that the account step worked
            // and only the phone's registration failed.
            return {WM_QUILLON_ADD_RESULT, 1, 0};
        }
    }
    return {message, static_cast<WPARAM>(result), static_cast<LPARAM>(error)};
}
} // namespace

// The table is kept by pointer, not copied, so it must outlive the page. The control slots start
// as null, so Control() returns null until OnInitWnd has filled them.
CWizardInputPage::CWizardInputPage(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType,
                                   const PageCtrlSpec* pSpecs, std::size_t nCount)
    : CQuillonWndBase(pParent, pResModule, dwType), m_pSpecs(pSpecs), m_ctrls(nCount, nullptr)
{
}

BOOL CWizardInputPage::OnInitWnd()
{
    CQuillonWndBase::OnInitWnd();
    // Fills one slot for each table row, which is what makes Control(n) match row n.
    MakeCtrls(m_pSpecs, m_ctrls.size(), m_ctrls.data());
    MakeFrameCtrls();
    return TRUE;
}

CWizardProgressPage::CWizardProgressPage(CPopupWnd* pParent, CResModule* pResModule, DWORD dwType,
                                         UINT nStatusId)
    : CQuillonWndBase(pParent, pResModule, dwType), m_nStatusId(nStatusId)
{
}

BOOL CWizardProgressPage::OnInitWnd()
{
    CQuillonWndBase::OnInitWnd();
    MakeProgressCtrls(m_nStatusId);
    return TRUE;
}

void CWizardProgressPage::ShowAddFailure(UINT nMessageId)
{
    ShowMessage(kCaptionNotAdded, nMessageId);
    // The box is modal and runs its own message loop, so the page may have been ended while it was
    // open. The flag therefore has to be tested after ShowMessage, not before.
    if (!m_bEnded)
    {
        GoBack();
    }
}

// ---- sign in

CSignInWnd::CSignInWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardInputPage(pParent, pResModule, enumWndType_SignIn, kSignInCtrls,
                       std::size(kSignInCtrls))
{
}

CSignInWnd::~CSignInWnd()
{
    JoinWorkers();
}

BOOL CSignInWnd::OnInitWnd()
{
    CWizardInputPage::OnInitWnd();
    // Row 10 is the button with text 602; it has no event on this page, so it is shown disabled.
    EnableCtrl(Control(10), FALSE);
    EnableCtrl(Control(Next), FALSE);
    return TRUE;
}

void CSignInWnd::UpdateNext()
{
    // The mail is trimmed but the password is not: spaces alone don't count as a mail address, yet
    // they do count as a password.
    const bool filled = !TrimTrailingSpaces(CtrlText(Control(Mail))).empty() &&
                        !CtrlText(Control(Password)).empty();
    EnableCtrl(Control(Next), filled ? TRUE : FALSE);
}

bool CSignInWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventSignInMail:
    case kEventSignInPassword:
        UpdateNext();
        return true;
    case kEventSignInNext:
        GoNext();
        return true;
    case kEventCreateAccount:
        OpenPage(
            m_signUp, [this] { return new CSignUpWnd(m_pParent, m_pResModule); }, this, false,
            nullptr);
        return true;
    case kEventSignInLink:
        OpenStridexSite(m_hWnd);
        return true;
    default:
        return CQuillonWndBase::OnCtrlEvent(dwEventId, dwValue);
    }
}

void CSignInWnd::GoNext()
{
    // The object is created once and then overwritten on later attempts, because the progress page
    // holds a raw pointer to it. Replacing it would leave that pointer dangling.
    if (!m_pCredentials)
    {
        m_pCredentials = std::make_unique<AccountCredentials>();
    }
    m_pCredentials->login = TrimTrailingSpaces(CtrlText(Control(Mail)));
    m_pCredentials->password = CtrlText(Control(Password));
    if (!CQuillonWrapper::IsValidEmailAddress(m_pCredentials->login))
    {
        ShowMessage(kCaptionBadMail, kTextBadMail);
        return;
    }
    OpenPage(
        m_signingIn, [this] { return new CSignInProcessWnd(m_pParent, m_pResModule); }, this, true,
        m_pCredentials.get());
}

CSignInProcessWnd::CSignInProcessWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardProgressPage(pParent, pResModule, enumWndType_SignInProcess, 662)
{
}

CSignInProcessWnd::~CSignInProcessWnd()
{
    // The worker writes to m_bHasDevices through a pointer, so it must have finished before this
    // class's members are destroyed. Joining in a base destructor would be too late.
    JoinWorkers();
}

// Receiving the credentials is what starts the login; null data starts nothing.
void CSignInProcessWnd::SetPageData(void* pData)
{
    m_pCredentials = static_cast<AccountCredentials*>(pData);
    if (!m_pCredentials)
    {
        return;
    }
    // The worker gets its own copy, so it never reads the shared object that the sign-in page
    // rewrites on another attempt.
    const AccountCredentials credentials = *m_pCredentials;
    CQuillonWrapper* client = m_pClient;
    StartWorker(kSignInWorker,
                [this, client, credentials]
                {
                    std::int32_t error = 0;
                    const std::int32_t result = client->AccountLogin(credentials, &error);
                    return AfterAccount(client, WM_QUILLON_SIGNIN_RESULT, result, error,
                                        &m_bHasDevices);
                });
}

void CSignInProcessWnd::GoNext()
{
    OpenPage(
        m_wifi, [this] { return new CSetupWiFiWnd(m_pParent, m_pResModule); }, this, false,
        nullptr);
}

bool CSignInProcessWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUILLON_ADD_RESULT)
    {
        ShowAddFailure(kWizardTextNotAdded);
        return true;
    }
    if (message != WM_QUILLON_SIGNIN_RESULT)
    {
        return false;
    }
    // wParam carries the request's result, with 0 for success, and lParam the agent's error. For
    // example, an error of 250 shows caption 769 with text 754.
    if (wParam != 0)
    {
        const ErrorText& text = ErrorFor(kSignInErrors, static_cast<std::int32_t>(lParam));
        ShowMessage(text.nCaption, text.nText);
        if (!m_bEnded)
        {
            GoBack();
        }
    }
    else if (!m_bHasDevices)
    {
        // Reaching this point with no devices listed means the add has succeeded too, since its
        // failure would have arrived as WM_QUILLON_ADD_RESULT.
        GoNext();
    }
    else
    {
        // The account already has devices, so the user chooses what to do with this phone. The new
        // page gets m_pPrevPage as its predecessor instead of this one, which keeps the progress
        // page out of the chain.
        OpenPage(
            m_replace, [this] { return new CReplaceIDWnd(m_pParent, m_pResModule); }, m_pPrevPage,
            true, m_pCredentials);
    }
    return true;
}

// ---- sign up

CSignUpWnd::CSignUpWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardInputPage(pParent, pResModule, enumWndType_SignUp, kSignUpCtrls,
                       std::size(kSignUpCtrls))
{
}

CSignUpWnd::~CSignUpWnd()
{
    JoinWorkers();
}

BOOL CSignUpWnd::OnInitWnd()
{
    CWizardInputPage::OnInitWnd();
    EnableCtrl(Control(Next), FALSE);
    return TRUE;
}

void CSignUpWnd::UpdateNext()
{
    const bool filled = !TrimTrailingSpaces(CtrlText(Control(Name))).empty() &&
                        !TrimTrailingSpaces(CtrlText(Control(Mail))).empty() &&
                        !CtrlText(Control(Password)).empty() && !CtrlText(Control(Confirm)).empty();
    EnableCtrl(Control(Next), filled ? TRUE : FALSE);
}

bool CSignUpWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    switch (dwEventId)
    {
    case kEventSignUpBack:
        GoBack();
        return true;
    case kEventSignUpName:
    case kEventSignUpMail:
    case kEventSignUpPassword:
    case kEventSignUpConfirm:
        UpdateNext();
        return true;
    case kEventSignUpNext:
        GoNext();
        return true;
    default:
        return CQuillonWndBase::OnCtrlEvent(dwEventId, dwValue);
    }
}

void CSignUpWnd::GoNext()
{
    // The fields are read into locals and stored only after all the checks pass, so a rejected
    // entry leaves the earlier credentials unchanged. The first failing check ends the attempt: a
    // bad address with a short password reports only the address.
    const std::u16string name = TrimTrailingSpaces(CtrlText(Control(Name)));
    const std::u16string mail = TrimTrailingSpaces(CtrlText(Control(Mail)));
    const std::u16string password = CtrlText(Control(Password));
    const std::u16string confirm = CtrlText(Control(Confirm));
    if (!CQuillonWrapper::IsValidEmailAddress(mail))
    {
        ShowMessage(kCaptionBadMail, kTextBadMail);
        return;
    }
    if (password.size() < kMinPassword)
    {
        ShowMessage(kCaptionShortPassword, kTextShortPassword);
        return;
    }
    // The comparison is exact, so case and trailing spaces matter.
    if (password != confirm)
    {
        ShowMessage(kCaptionMismatch, kTextMismatch);
        return;
    }
    if (!m_pCredentials)
    {
        m_pCredentials = std::make_unique<AccountCredentials>();
    }
    m_pCredentials->name = name;
    m_pCredentials->login = mail;
    m_pCredentials->password = password;
    OpenPage(
        m_creating, [this] { return new CSignUpProcessWnd(m_pParent, m_pResModule); }, this, true,
        m_pCredentials.get());
}

CSignUpProcessWnd::CSignUpProcessWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardProgressPage(pParent, pResModule, enumWndType_SignUpProcess, 698)
{
}

CSignUpProcessWnd::~CSignUpProcessWnd()
{
    JoinWorkers();
}

void CSignUpProcessWnd::SetPageData(void* pData)
{
    m_pCredentials = static_cast<AccountCredentials*>(pData);
    if (!m_pCredentials)
    {
        return;
    }
    const AccountCredentials credentials = *m_pCredentials;
    // Skips the creation when an earlier attempt already made this account. Retrying with the same
    // login and password only adds the phone, while changing either one creates an account again;
    // a changed name alone does not.
    const bool bCreate = !m_createdAccount || m_createdAccount->login != credentials.login ||
                         m_createdAccount->password != credentials.password;
    CQuillonWrapper* client = m_pClient;
    StartWorker(
        kSignUpWorker,
        [client, credentials, bCreate]
        {
            std::int32_t error = 0;
            // A skipped creation counts as success, so AfterAccount goes straight on to the device
            // list and the add.
            const std::int32_t result = bCreate ? client->AccountCreate(credentials, &error) : 0;
            // The flag is dropped: after a sign-up the page moves on in the same way whether or
            // not the account lists devices.
            bool hasDevices = false;
            return AfterAccount(client, WM_QUILLON_SIGNUP_RESULT, result, error, &hasDevices);
        });
}

void CSignUpProcessWnd::GoNext()
{
    OpenPage(
        m_created, [this] { return new CCreateFinishWnd(m_pParent, m_pResModule); }, this, true,
        m_pCredentials);
}

bool CSignUpProcessWnd::OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_QUILLON_SIGNUP_RESULT && message != WM_QUILLON_ADD_RESULT)
    {
        return false;
    }
    // A result that arrives while the page is closing is consumed without opening a box or another
    // page.
    if (m_bClosing)
    {
        return true;
    }
    if (message == WM_QUILLON_ADD_RESULT)
    {
        // The account exists now; the next attempt must not create it again.
        if (m_pCredentials)
        {
            // Stored by value because m_pCredentials points to the sign-up page's object, which
            // the next attempt overwrites before SetPageData compares the two.
            m_createdAccount = *m_pCredentials;
        }
        ShowAddFailure(kWizardTextNotAdded);
    }
    else if (wParam == 0)
    {
        GoNext();
    }
    else
    {
        const ErrorText& text = ErrorFor(kSignUpErrors, static_cast<std::int32_t>(lParam));
        ShowMessage(text.nCaption, text.nText);
        if (!m_bEnded)
        {
            GoBack();
        }
    }
    return true;
}

CCreateFinishWnd::CCreateFinishWnd(CPopupWnd* pParent, CResModule* pResModule)
    : CWizardInputPage(pParent, pResModule, enumWndType_CreateFinish, kCreatedCtrls,
                       std::size(kCreatedCtrls))
{
}

CCreateFinishWnd::~CCreateFinishWnd()
{
    JoinWorkers();
}

BOOL CCreateFinishWnd::OnInitWnd()
{
    CWizardInputPage::OnInitWnd();
    EnableCtrl(Control(14), FALSE);
    // A fixed mask, so neither the password nor its length is shown.
    SetText(Control(PasswordValue), u"******");
    for (std::size_t i = 0; i < std::size(kBulletTexts); ++i)
    {
        // For i = 2 this sets row 11 to a bullet followed by text 678.
        SetText(Control(FirstBullet + i), u"\u2022 " + ResText(kBulletTexts[i]));
    }
    // SetPageData only stores the pointer, so it has to run before this method for the name and
    // mail to appear.
    if (m_pCredentials)
    {
        SetText(Control(NameValue), m_pCredentials->name);
        SetText(Control(MailValue), m_pCredentials->login);
        // Text 675 is a format string that takes the name. The result is cut to 259 UTF-16 units;
        // a shorter title is kept whole.
        SetText(Control(Title),
                platform::base::Format(ResText(675).c_str(), m_pCredentials->name.c_str())
                    .substr(0, kWizardFieldChars));
    }
    return TRUE;
}

void CCreateFinishWnd::SetPageData(void* pData)
{
    m_pCredentials = static_cast<AccountCredentials*>(pData);
}

bool CCreateFinishWnd::OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue)
{
    if (dwEventId == kEventCreatedNext)
    {
        GoNext();
        return true;
    }
    return CQuillonWndBase::OnCtrlEvent(dwEventId, dwValue);
}

void CCreateFinishWnd::GoNext()
{
    OpenPage(
        m_wifi, [this] { return new CSetupWiFiWnd(m_pParent, m_pResModule); }, this, false,
        nullptr);
}
