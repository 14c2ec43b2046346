#pragma once

// The main window's message boxes: the registry's one box at a time, owned
// by a window, with the program's information picture. A box asked for
// while another is open is not shown and answers 0, which every caller
// takes as not confirmed. UI thread only.

#include "app/ui/windows/CMsgBoxWnd.h"

#include <string>

class CPopupWnd;
class CResModule;

// The button sets of a box.
enum enumBoxButtons : DWORD
{
    enumBoxButtons_Ok = 0,
    enumBoxButtons_OkCancel = 2,
    enumBoxButtons_None = 3,
};

constexpr INT kBoxHeight = 230;

// The text of the id, empty when the string modules lack it.
std::u16string Text(CResModule* resources, UINT id);

// The description of a box with the program's picture.
MsgBoxParams BoxParams(CPopupWnd* owner, CResModule* resources, DWORD buttons);
// Shows the box as the registry's one message box: 1 OK, 2 Cancel or
// close, 0 when another box is open.
DWORD RunMsgBox(CMsgBoxWnd& box);

// Shows the box modally: 1 OK, 2 Cancel or close, 0 when another box is open.
DWORD ShowMessageText(CPopupWnd* owner, CResModule* resources, DWORD buttons,
                      const std::u16string& caption, const std::u16string& message,
                      INT height = kBoxHeight);

// What a start must tell the person (why it cannot go on, what it lost):
// on standard error, in the log and in a box with OK; nothing for an empty
// text.
void TellAtStart(CPopupWnd* owner, CResModule* resources, const std::u16string& message);

// A link below a box's message: the text of the id, and the address the
// box hands to the opener when it is clicked (only a web address is).
struct BoxLink
{
    UINT textId;
    std::u16string target;
};
// The box with one button and the link (none when the target is not a
// web address): 1 OK, 2 close, 0 when another box is open.
DWORD ShowLinkMessageText(CPopupWnd* owner, CResModule* resources, const std::u16string& caption,
                          const std::u16string& message, const BoxLink& link, INT height);
