// The sync window's questions and notices: a question of the sync's
// threads waits for the UI thread's answer, which the person gives in a
// box of the window's own.

#include "app/ui/support/Placeholders.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/windows/sync/CSyncWindow.h"
#include "app/windows/sync/TextCut.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/window.h"

using namespace platform::ui;

namespace
{
constexpr std::size_t kLongestMessage = 2048;
// The contacts sync's notices of a book it did not sync with, by kind (1 to
// 5; 4, a sync moved to a newly chosen book, is told in the history alone),
// and the media sync's of a full phone.
constexpr UINT kBookNoticeTexts[] = {4302, 4303, 4304, 0, 4311};
constexpr UINT kPhoneFullText = 4313;
// The question of a phone that reports no contact: what it found, what each
// answer does, and the answers (delete on the PC, keep, the default).
constexpr UINT kEmptyPhoneTextId = 3950;
constexpr UINT kEmptyPhoneAnswersTextId = 3951;
constexpr UINT kEmptyPhoneDeleteTextId = 3952;
constexpr UINT kEmptyPhoneKeepTextId = 3953;
} // namespace

BYTE CSyncWindow::AskOnUIThread(UINT message, WPARAM wParam, LPARAM lParam, BYTE fallback)
{
    std::unique_lock lock(m_answerLock);
    m_bAnswer = fallback;
    {
        std::lock_guard guard(m_updateLock);
        if (m_bClosing || !PostMessageW(m_hWnd, message, wParam, lParam))
        {
            return m_bAnswer;
        }
        m_bAnswerReady = false;
    }
    m_answered.wait(lock, [this] { return m_bAnswerReady; });
    return m_bAnswer;
}

void CSyncWindow::Answer(BYTE answer)
{
    std::lock_guard lock(m_answerLock);
    m_bAnswer = answer;
    m_bAnswerReady = true;
    m_answered.notify_all();
}

void CSyncWindow::ReleaseQuestion()
{
    std::lock_guard lock(m_answerLock);
    m_bAnswerReady = true;
    m_answered.notify_all();
}

void CSyncWindow::ShowNotice()
{
    std::u16string message;
    for (UINT id : {345u, 347u})
    {
        const std::u16string text = ResText(id);
        if (text.size() < kLongestMessage)
        {
            message += (message.empty() ? u"" : u"\r\n\r\n") + text;
        }
    }
    static_cast<void>(ShowBox(message, {0, 2, 380, 230, 0}));
    Answer(1);
}

std::optional<std::u16string> CSyncWindow::NoticeText(const SyncNotice& notice)
{
    if (notice.lKind == kSyncNoticePhoneFull)
    {
        return FormatResourceText(ResText(kPhoneFullText),
                                  {platform::base::Utf8ToUtf16(std::to_string(notice.lFiles)),
                                   notice.pszFiles ? notice.pszFiles : u""});
    }
    if (notice.lKind < 1 || notice.lKind > 5 || !kBookNoticeTexts[notice.lKind - 1])
    {
        return std::nullopt;
    }
    const std::u16string chosen = notice.pszChosen ? notice.pszChosen : u"";
    const std::u16string synced = notice.pszSynced ? notice.pszSynced : u"";
    std::vector<std::u16string> names{chosen};
    if (notice.lKind == 2)
    {
        names.insert(names.begin(), synced);
    }
    return FormatResourceText(ResText(kBookNoticeTexts[notice.lKind - 1]), names);
}

void CSyncWindow::ShowSyncNotice()
{
    std::u16string message;
    {
        std::lock_guard guard(m_updateLock);
        message = m_strNotice;
    }
    // What happened, then what to do: two paragraphs.
    if (const std::size_t end = message.find(u'\n'); end != std::u16string::npos)
    {
        message.replace(end, 1, u"\r\n\r\n");
    }
    static_cast<void>(ShowBox(Cut(message, kLongestMessage), {0, 2, 420, 250, 1}));
}

void CSyncWindow::ShowQuestion(UINT messageId, UINT detailId, UINT yesId, BYTE* answer)
{
    std::u16string message = ResText(messageId);
    if (detailId)
    {
        message += u"\r\n\r\n" + ResText(detailId);
    }
    AskInBox(message, {yesId, 117, 1}, answer);
}

// Deleting every PC copy of a phone's contacts is never the answer a key
// gives: Return takes the second button, keep, as Escape and a close do.
void CSyncWindow::ShowEmptyPhoneQuestion(std::int32_t synced, BYTE* answer)
{
    const std::u16string message =
        platform::base::Format(ResText(kEmptyPhoneTextId).c_str(), static_cast<int>(synced)) +
        u"\r\n\r\n" + ResText(kEmptyPhoneAnswersTextId);
    AskInBox(message, {kEmptyPhoneDeleteTextId, kEmptyPhoneKeepTextId, 2}, answer);
}

void CSyncWindow::AskInBox(const std::u16string& message, const QuestionButtons& buttons,
                           BYTE* answer)
{
    *answer = ShowBox(Cut(message, kLongestMessage), {2, 4, 380, 230, 1}, &buttons) == 1 ? 1 : 0;
}

int CSyncWindow::ShowBox(const std::u16string& message, const BoxShape& shape,
                         const QuestionButtons* buttons)
{
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = m_hWnd;
    params.pResModule = m_pResModule;
    params.dwButtons = shape.dwButtons;
    params.dwStyleFlags = shape.dwStyleFlags;
    params.nWidth = shape.nWidth;
    params.nHeight = shape.nHeight;
    params.dwIcon = shape.dwIcon;
    const std::u16string caption = ResText(103);
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    if (buttons)
    {
        g_MsgBoxButtonTemplate.ok.dwTextId = buttons->yesId;
        g_MsgBoxButtonTemplate.cancel.dwTextId = buttons->noId;
        g_MsgBoxButtonTemplate.dwDefaultResult = buttons->defaultResult;
    }
    m_pOpenBox = &box;
    box.ShowModal();
    m_pOpenBox = nullptr;
    return box.GetResult();
}
