#pragma once

// Drag and drop between the windows of the process, in the shapes of the
// home platform's OLE drag and drop: a window registers a drop target; a
// source runs DoDragDrop with its data object and drop source, which holds
// the pointer until the drag ends, finds the registered window under the
// pointer and tells its target what comes (DragEnter, DragOver, DragLeave,
// Drop), asks the source whether to go on and which feedback to show.
//
// Within the process, which is all the suite needs: only this process's
// windows are targets, its data objects are called directly and nothing
// is marshalled.
//
// The loop of DoDragDrop takes the mouse and keyboard input of the thread
// (the display's input, or input records posted as the display would:
// each message's point and key state count, as of that message) and
// dispatches every other message as usual, so timers, painting and posted
// messages go on. The key state it passes is that of the mouse messages
// (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON, MK_SHIFT, MK_CONTROL) with the
// Shift, Control and Alt (MK_ALT) keys as their key messages left them;
// Escape pressed since the last question is the source's escape flag.
// The window under the pointer is the deepest visible, enabled window
// there; click-through popups (WS_EX_TRANSPARENT, such as the drag's own
// picture) are looked through. A window's target is its own registration
// or else that of the nearest parent that has one.
//
// Called on the thread of the windows (the user-interface thread).

#include "platform/base/export.h"
#include "platform/ui/data_object.h"
#include "platform/ui/input.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

// The Alt key in a drag's key state.
constexpr DWORD MK_ALT = 0x20;

constexpr HRESULT DRAGDROP_S_DROP = static_cast<HRESULT>(0x00040100);
constexpr HRESULT DRAGDROP_S_CANCEL = static_cast<HRESULT>(0x00040101);
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = static_cast<HRESULT>(0x00040102);
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102);

// A point in screen coordinates.
struct POINTL
{
    LONG x = 0;
    LONG y = 0;
};

struct IDropSource : IUnknown
{
    static constexpr IID iid = MakeGuid(0x00000121, 0x0000, 0x0000, 0xC000, 0x000000000046);

    // S_OK goes on, DRAGDROP_S_DROP drops, DRAGDROP_S_CANCEL gives up.
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    // DRAGDROP_S_USEDEFAULTCURSORS lets the drag show its own pointer: the
    // no-drop pointer without an effect, the arrow with one.
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

protected:
    ~IDropSource() = default;
};

struct IDropTarget : IUnknown
{
    static constexpr IID iid = MakeGuid(0x00000122, 0x0000, 0x0000, 0xC000, 0x000000000046);

    // effect comes in as the effects the source allows and goes out as the
    // one the target would take.
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

protected:
    ~IDropTarget() = default;
};

// The window's target, which keeps a reference until the registration is
// revoked or the window goes. E_INVALIDARG for a null target,
// DRAGDROP_E_INVALIDHWND for no window, DRAGDROP_E_ALREADYREGISTERED for a
// window that has one.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
// Drops the registration's reference; DRAGDROP_E_NOTREGISTERED without one.
HRESULT RevokeDragDrop(HWND hwnd);

// Runs the drag until the source drops or gives up, or the drag loses the
// pointer or meets WM_QUIT (posted again for the loop outside): then
// DRAGDROP_S_DROP or DRAGDROP_S_CANCEL, and effect is the effect the
// target took (DROPEFFECT_NONE when none took the data: a release over no
// target, or over one whose effect was none, tells that target DragLeave
// instead of Drop). E_INVALIDARG for a null argument. The effects a target
// is offered are okEffects; what it answers is cut to them.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
