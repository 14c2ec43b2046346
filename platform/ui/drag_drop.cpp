// Drop-target registrations and the loop of a drag.

#include "platform/ui/drag_drop.h"

#include "platform/com/com_ptr.h"
#include "platform/msg/queue.h"
#include "platform/ui/drag_image_internal.h"
#include "platform/ui/image.h"
#include "platform/ui/window_internal.h"
#include "platform/ui/window_object.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::ui
{
namespace
{
using TargetPtr = com::ComPtr<IDropTarget>;

// The lock guards the map. References taken out of the map are released after the lock is let go,
// because a target's Release may run foreign code that registers or revokes again, and the mutex
// is not recursive.
struct Registrations
{
    std::mutex lock;
    std::map<HWND, TargetPtr> targets;
};

Registrations& TheRegistrations()
{
    // Allocated once and not deleted, so no target is released by static destruction at process
    // exit.
    static auto* registrations = new Registrations;
    return *registrations;
}

// Registrations of windows that went; their targets are released by the
// caller, outside the lock.
std::vector<TargetPtr> TakeGone(Registrations& all)
{
    // Needs the lock held by the caller. Each dead entry's reference is moved out before the
    // erase, so erasing releases nothing.
    std::vector<TargetPtr> gone;
    for (auto it = all.targets.begin(); it != all.targets.end();)
    {
        if (IsWindow(it->first))
        {
            ++it;
            continue;
        }
        gone.push_back(std::move(it->second));
        it = all.targets.erase(it);
    }
    return gone;
}

// The target of the window, or of its nearest parent that has one.
TargetPtr TargetOf(HWND hwnd, HWND& registered)
{
    Registrations& all = TheRegistrations();
    // Declared outside the locked block, so the swept references are released after the guard is
    // gone.
    std::vector<TargetPtr> gone;
    TargetPtr target;
    registered = nullptr;
    {
        std::lock_guard guard(all.lock);
        gone = TakeGone(all);
        // Climbs only from child windows: for a popup GetParent gives the owner, whose target must
        // not receive drags over the popup. The loop ends at the first registration, and
        // registered keeps the window that holds it, which may be an ancestor of the one passed
        // in.
        for (; hwnd && !target;
             hwnd = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr)
        {
            if (auto found = all.targets.find(hwnd); found != all.targets.end())
            {
                target = found->second;
                registered = hwnd;
            }
        }
    }
    return target;
}

// The deepest visible, enabled window at the screen point, looking through
// click-through popups.
HWND WindowUnder(POINT screen)
{
    const std::vector<HWND> tops = detail::TopLevels();
    // The first top-level window that passes the test wins, so the order of the list decides
    // between overlapping windows.
    for (HWND top : tops)
    {
        detail::WindowData* data = detail::Data(top);
        const LONG style = detail::StyleOf(top);
        const QPoint at(screen.x, screen.y);
        // The rectangle is in screen coordinates but the shape is relative to the window: with the
        // top left at (100, 50), the point (130, 70) is tested as (30, 20).
        if (!data || !(style & WS_VISIBLE) || (style & WS_DISABLED) ||
            (detail::ExStyleOf(top) & WS_EX_TRANSPARENT) || IsIconic(top) ||
            !data->rect.contains(at) || !detail::InShape(*data, at - data->rect.topLeft()))
        {
            continue;
        }
        HWND hwnd = top;
        for (;;)
        {
            // Client coordinates differ at each level, so every step converts afresh from the
            // screen point. The descent stops when the lookup gives the window itself, or null for
            // a point outside its client area.
            POINT client = screen;
            ScreenToClient(hwnd, &client);
            HWND child = ChildWindowFromPointEx(
                hwnd, client, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
            if (!child || child == hwnd)
            {
                return hwnd;
            }
            hwnd = child;
        }
    }
    return nullptr;
}

// State of one drag. Run feeds messages to TakeInput, which updates point, keys and escape flag;
// the source is then asked, and Track or Finish acts on that state. The current target and its
// window are set and cleared together.
class Drag
{
public:
    Drag(IDataObject* data, IDropSource* source, DWORD okEffects)
        : m_data(data), m_source(source), m_ok(okEffects)
    {
    }

    // Blocks in a nested message loop until the drag ends. Each way out of the loop passes through
    // Finish, so an entered target hears either Drop or DragLeave, and then shares the cleanup
    // below.
    HRESULT Run(DWORD* effect)
    {
        *effect = DROPEFFECT_NONE;
        // A window of its own holds the pointer, so no window acts on the
        // drag's input.
        HWND tracker = CreateWindowExW(0, WindowObject::PlainClassName(), u"", WS_POPUP, 0, 0, 0, 0,
                                       nullptr, nullptr, nullptr, nullptr);
        if (!tracker)
        {
            return E_OUTOFMEMORY;
        }
        const HCURSOR cursor = GetCursor();
        SetCapture(tracker);
        m_picture = detail::DragPicture::Take(m_data);
        // Before the first mouse message, the position of the last retrieved message stands in for
        // the pointer. The macros read signed halves, so points left of or above the origin stay
        // negative.
        const DWORD where = msg::GetMessagePos();
        m_point = POINT{GET_X_LPARAM(static_cast<LPARAM>(where)),
                        GET_Y_LPARAM(static_cast<LPARAM>(where))};
        m_keys = KeysNow();
        // Enters the target under the starting point at once, without waiting for the pointer to
        // move.
        Track();
        HRESULT result = DRAGDROP_S_CANCEL;
        for (;;)
        {
            MSG msg;
            const BOOL got = msg::GetMessageW(&msg, nullptr, 0, 0);
            if (got <= 0)
            {
                // Zero is WM_QUIT and a negative value an error; both cancel the drag. The quit is
                // posted again with its exit code because this loop has consumed it.
                if (got == 0)
                {
                    msg::PostQuitMessage(static_cast<int>(msg.wParam));
                }
                result = Finish(false, effect);
                break;
            }
            if (!TakeInput(msg))
            {
                msg::DispatchMessageW(&msg);
                // A dispatched handler may have taken the capture, for example by opening
                // something modal. The drag no longer owns the pointer then and is cancelled.
                if (GetCapture() != tracker)
                {
                    result = Finish(false, effect);
                    break;
                }
                continue;
            }
            const HRESULT answer = m_source->QueryContinueDrag(m_escape, m_keys);
            // Cleared after each question, so one press of Escape is reported once, even if the
            // source chooses to go on.
            m_escape = FALSE;
            if (answer == S_OK)
            {
                Track();
                continue;
            }
            // Any answer other than S_OK ends the drag, and only DRAGDROP_S_DROP drops. A failure
            // code first lets the target leave and then replaces the cancel result.
            result = Finish(answer == DRAGDROP_S_DROP, effect);
            if (FAILED(answer))
            {
                result = answer;
            }
            break;
        }
        // Released only if still held, so a capture that another window took during the drag is
        // left alone.
        if (GetCapture() == tracker)
        {
            ReleaseCapture();
        }
        DestroyWindow(tracker);
        m_picture.reset();
        SetCursor(cursor);
        return result;
    }

private:
    static DWORD KeysNow()
    {
        DWORD keys = 0;
        const std::pair<int, DWORD> known[] = {{VK_LBUTTON, MK_LBUTTON}, {VK_RBUTTON, MK_RBUTTON},
                                               {VK_MBUTTON, MK_MBUTTON}, {VK_SHIFT, MK_SHIFT},
                                               {VK_CONTROL, MK_CONTROL}, {VK_MENU, MK_ALT}};
        for (const auto& [key, bit] : known)
        {
            // GetKeyState sets the high bit for a key that is down, which makes the result
            // negative.
            keys |= GetKeyState(key) < 0 ? bit : 0;
        }
        return keys;
    }

    // Mouse and key messages are the drag's: their point and keys are
    // taken and they go no further.
    bool TakeInput(const MSG& msg)
    {
        constexpr DWORD kMouseKeys = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL;
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)
        {
            POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // Wheel messages carry screen coordinates and share wParam between the keys and the
            // wheel delta, so they skip the conversion and use only the low word. Other mouse
            // messages are converted from their window, or fall back to the message's own point if
            // that fails.
            const bool client = msg.message != WM_MOUSEWHEEL;
            if (!client || !msg.hwnd || !ClientToScreen(msg.hwnd, &point))
            {
                point = client ? msg.pt : point;
            }
            m_point = point;
            const WPARAM keys = client ? msg.wParam : LOWORD(msg.wParam);
            // Mouse messages do not report Alt, so its bit is carried over from the key messages.
            // With MK_ALT (0x20) held, a message reporting only the left button (1) gives 0x21.
            m_keys = (m_keys & MK_ALT) | (static_cast<DWORD>(keys) & kMouseKeys);
            return true;
        }
        if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN &&
            msg.message != WM_SYSKEYUP)
        {
            return false;
        }
        const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
        auto note = [&](DWORD bit) { m_keys = down ? (m_keys | bit) : (m_keys & ~bit); };
        switch (static_cast<int>(msg.wParam))
        {
        case VK_SHIFT:
            note(MK_SHIFT);
            break;
        case VK_CONTROL:
            note(MK_CONTROL);
            break;
        case VK_MENU:
            note(MK_ALT);
            break;
        case VK_ESCAPE:
            // A key release does not clear the flag; it stays set until the source has been asked.
            m_escape = m_escape || down;
            break;
        default:
            break;
        }
        // Keys without a bit of their own are swallowed too, and each still leads to a question to
        // the source.
        return true;
    }

    // The target under the pointer is told where the drag is, the source
    // shows what a drop would do.
    void Track()
    {
        HWND registered = nullptr;
        TargetPtr target = TargetOf(WindowUnder(m_point), registered);
        const POINTL point{m_point.x, m_point.y};
        DWORD effect = DROPEFFECT_NONE;
        // Compares the registered windows, not the windows under the pointer: moving between two
        // children of one registered window remains a DragOver. The old target leaves before the
        // new one enters, and the held reference lets it be told even if it was revoked meanwhile.
        if (registered != m_targetWindow)
        {
            if (m_target)
            {
                m_target->DragLeave();
            }
            m_target = target;
            m_targetWindow = registered;
            // The effect goes in as what the source allows and is overwritten by the target. A
            // failed call counts as no effect, but the target stays current and gets DragOver
            // next.
            effect = m_ok;
            if (m_target && FAILED(m_target->DragEnter(m_data, m_keys, point, &effect)))
            {
                effect = DROPEFFECT_NONE;
            }
        }
        else if (m_target)
        {
            effect = m_ok;
            if (FAILED(m_target->DragOver(m_keys, point, &effect)))
            {
                effect = DROPEFFECT_NONE;
            }
        }
        // Cut to the allowed effects: with copy and move allowed (3), an answer of link (4)
        // becomes 0, and move with link (6) becomes move (2).
        m_effect = m_target ? effect & m_ok : DROPEFFECT_NONE;
        if (m_picture)
        {
            m_picture->MoveTo(m_point);
        }
        // Asked after m_effect is settled, since the source's feedback and the default pointer
        // both depend on it.
        if (m_source->GiveFeedback(m_effect) == DRAGDROP_S_USEDEFAULTCURSORS)
        {
            SetCursor(LoadCursorW(nullptr, m_effect == DROPEFFECT_NONE ? IDC_NO : IDC_ARROW));
        }
    }

    // Ends the current target's part in the drag. A release over a target with no effect sends
    // DragLeave, yet the result is still DRAGDROP_S_DROP with effect none, so callers must look at
    // the effect too.
    HRESULT Finish(bool drop, DWORD* effect)
    {
        HRESULT result = drop ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL;
        *effect = DROPEFFECT_NONE;
        if (!m_target)
        {
            return result;
        }
        if (drop && m_effect != DROPEFFECT_NONE)
        {
            DWORD taken = m_ok;
            const HRESULT dropped =
                m_target->Drop(m_data, m_keys, POINTL{m_point.x, m_point.y}, &taken);
            // A failed Drop returns the target's own error and leaves the effect at none, so a
            // source that moves data has no reason to delete its original.
            if (FAILED(dropped))
            {
                result = dropped;
            }
            else
            {
                *effect = taken & m_ok;
            }
        }
        else
        {
            m_target->DragLeave();
        }
        m_target.Reset();
        m_targetWindow = nullptr;
        return result;
    }

    // Borrowed like the source below: no reference is taken here, so the caller's pointers must
    // stay valid until Run returns.
    IDataObject* m_data;
    IDropSource* m_source;
    DWORD m_ok;
    std::unique_ptr<detail::DragPicture> m_picture;
    POINT m_point{};
    DWORD m_keys = 0;
    BOOL m_escape = FALSE;
    TargetPtr m_target;
    HWND m_targetWindow = nullptr;
    // The last answer cut to the allowed effects; Finish uses it to choose between Drop and
    // DragLeave.
    DWORD m_effect = DROPEFFECT_NONE;
};
} // namespace

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target)
{
    if (!target)
    {
        return E_INVALIDARG;
    }
    if (!IsWindow(hwnd))
    {
        return DRAGDROP_E_INVALIDHWND;
    }
    Registrations& all = TheRegistrations();
    // Declared before the guard, so it is destroyed after the guard has unlocked, and the swept
    // targets are released outside the lock.
    std::vector<TargetPtr> gone;
    std::lock_guard guard(all.lock);
    gone = TakeGone(all);
    // try_emplace leaves an existing entry untouched, so a second registration fails without
    // replacing the first target.
    if (!all.targets.try_emplace(hwnd, TargetPtr(target)).second)
    {
        return DRAGDROP_E_ALREADYREGISTERED;
    }
    return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd)
{
    Registrations& all = TheRegistrations();
    // Outlives the locked block, so the registration's reference is released with the mutex free.
    // A drag that is over this target keeps its own reference.
    TargetPtr revoked;
    {
        std::lock_guard guard(all.lock);
        auto found = all.targets.find(hwnd);
        if (found == all.targets.end())
        {
            return DRAGDROP_E_NOTREGISTERED;
        }
        revoked = std::move(found->second);
        all.targets.erase(found);
    }
    return S_OK;
}

// Returns only when the drag is over; the Drag object lives on the stack for that time. With a
// null argument nothing is written to effect.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect)
{
    if (!data || !source || !effect)
    {
        return E_INVALIDARG;
    }
    return Drag(data, source, okEffects).Run(effect);
}
} // namespace platform::ui
