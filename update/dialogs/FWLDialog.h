#pragma once

// The 21 screens of an update session, one per situation of the upgrade
// state machine, all of one family: a white body with an image and the
// body text over a grey band with the buttons, laid out by the dialog's
// layout template, its texts from the language file. A dialog decides
// nothing: it shows the session's data and hands each button press (and
// the close box) to the state machine as an event, on the user-interface
// thread. The dialogs differ only in the data of their DialogSpec; the
// few that show session data, progress, a link or the cancelled screen's
// instructions say so there. A dialog only grows, to fit its texts.

#include "platform/ui/window_object.h"
#include "update/dialogs/FWLDialogLayout.h"
#include "update/dialogs/TextRenderer.h"
#include "update/engine/DialogHost.h"

#include <functional>
#include <string>
#include <vector>

namespace Firmlift
{
// Receives the user's answers (4 accept, retry, continue; 5 cancel, later, OK).
using DialogEventSink = std::function<void(int event)>;

enum DialogImage
{
    enumImage_Logo,    // a round badge, the maker's logo
    enumImage_Warning, // a yellow warning triangle
    enumImage_Network, // a globe beside a monitor
    enumImage_Check,   // a green check mark
};

enum DialogProgress
{
    enumProgress_None,
    enumProgress_Marquee,
    enumProgress_Set,
};

struct DialogButton
{
    int id;
    const char* labelKey;
    int event;
};

struct DialogSpec
{
    int key;
    const char* className;
    LayoutTemplate layout;
    int imageId;
    DialogImage image;
    DialogProgress progress;
    std::vector<DialogButton> buttons; // right to left
    int closeEvents;                   // cancels sent by the close box; 0: it cannot be closed
    const char* captionKey;
    const char* bodyKey;
    const char* linkKey; // the keyword that becomes a link, or null
};

// The specs in the order the manager creates the dialogs.
const std::vector<DialogSpec>& DialogSpecs();

constexpr int kProgressBarId = 4007;

// Whether an address may be opened from a link: http and https only (the
// release-notes address comes from a downloaded matrix file).
bool IsOpenableLink(const std::u16string& address);

class CFWLDialog : public platform::ui::WindowObject
{
public:
    CFWLDialog(const DialogSpec& spec, HWND parent, DialogEventSink sink);
    ~CFWLDialog() override;

    // Makes the hidden window, lays it out and starts its marquee.
    [[nodiscard]] bool Create();
    // Resets the progress and refreshes the data, then shows or hides.
    void ShowDialog(int command);
    void SetProgress(const UpgradeProgress& progress);
    void ResetProgress();
    void RefreshData();
    void LoadStrings();

    BOOL PreTranslateMessage(MSG* msg) override;

    int Key() const { return m_spec.key; }
    const DialogSpec& Spec() const { return m_spec; }
    const std::u16string& Caption() const { return m_caption; }
    const std::u16string& Body() const { return m_body; }
    const std::u16string& ProgressText() const { return m_progressText; }
    const std::u16string& LinkAddress() const { return m_linkAddress; }
    const std::vector<RECT>& LinkRects() const { return m_linkRects; }
    SIZE ClientSize() const { return {m_width, m_height}; }
    RECT GetTextRect() const { return TextRect(m_values, m_width, m_height); }
    void GrowBy(int dx, int dy);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ApplyLayout();
    void CentreOnDesktop();
    void Paint();
    // Grows the dialog until its texts fit; true when it grew.
    bool FitTexts(HDC dc);
    void PaintCancelledParts(HDC dc, int top, bool draw, int* bottom);
    void PaintImage(HDC dc);
    void OpenLink();
    void Send(int event);
    std::u16string ShownBody() const;
    bool IsProgressDialog() const;

    const DialogSpec& m_spec;
    HWND m_parent;
    DialogEventSink m_sink;
    LayoutValues m_values;
    int m_width = 0;
    int m_height = 0;
    CTextRenderer m_renderer;
    HBRUSH m_bodyBrush = nullptr;
    HBRUSH m_bandBrush = nullptr;
    HCURSOR m_hand = nullptr;

    std::u16string m_caption;
    std::u16string m_body;
    std::vector<std::u16string> m_buttonTexts;
    std::u16string m_keyword;
    std::vector<std::u16string> m_parts; // the cancelled screen's instruction parts

    // Session data (initial values until RefreshData).
    std::u16string m_deviceName = u"device";
    std::u16string m_currentVersion = u"N/A";
    std::u16string m_newVersion = u"N/A";
    std::u16string m_serialNumber = u"N/A";
    std::u16string m_drive;
    int m_neededSize = 0;
    std::u16string m_linkAddress;
    std::vector<RECT> m_linkRects;

    UpgradeProgress m_progress;
    std::u16string m_progressText;
};
} // namespace Firmlift
