// The standard control classes, registered on first use of any class.

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/date_time.h"
#include "platform/ui/controls/month_calendar.h"
#include "platform/ui/image.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window_internal.h"

namespace platform::ui::detail
{
// The static flag makes every call after the first return at once, so callers can call this freely
// before they look up a class.
void RegisterStandardClasses()
{
    static bool registered = false;
    if (registered)
    {
        return;
    }
    // Set before the loop, so that a call arriving while the classes are being added does not
    // start over.
    registered = true;
    struct Standard
    {
        LPCWSTR name;
        WNDPROC procedure;
        UINT style;
        LPCWSTR cursor;
        HBRUSH background;
    };
    // Each row pairs a class name with its procedure. Without CS_DBLCLKS a window gets no
    // WM_LBUTTONDBLCLK, which StaticProcedure, for one, needs to send STN_DBLCLK. The background
    // brushes are null, so no class brush erases these windows and painting the background falls
    // to the procedures.
    const Standard classes[] = {
        {WC_BUTTONW, &ButtonProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, nullptr},
        {WC_STATICW, &StaticProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, nullptr},
        {TOOLTIPS_CLASSW, &ToolTipProcedure, CS_DBLCLKS | CS_SAVEBITS, IDC_ARROW, nullptr},
        {WC_SCROLLBARW, &ScrollBarProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, nullptr},
        {PROGRESS_CLASSW, &ProgressProcedure, CS_PARENTDC, IDC_ARROW, nullptr},
        {WC_LISTBOXW, &ListBoxProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, nullptr},
        {WC_EDITW, &EditProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_IBEAM, nullptr},
        {WC_COMBOBOXW, &ComboBoxProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, nullptr},
        {WC_TABCONTROLW, &TabProcedure, CS_DBLCLKS | CS_PARENTDC, IDC_ARROW, nullptr},
        {WC_HEADERW, &HeaderProcedure, CS_DBLCLKS, IDC_ARROW, nullptr},
        {WC_LISTVIEWW, &ListViewProcedure, CS_DBLCLKS, IDC_ARROW, nullptr},
        {WC_TREEVIEWW, &TreeViewProcedure, CS_DBLCLKS, IDC_ARROW, nullptr},
        {DATETIMEPICK_CLASSW, &DateTimeProcedure, CS_DBLCLKS, IDC_ARROW, nullptr},
        {MONTHCAL_CLASSW, &MonthCalendarProcedure, CS_DBLCLKS, IDC_ARROW, nullptr},
    };
    for (const Standard& entry : classes)
    {
        WNDCLASSEXW info;
        info.lpszClassName = entry.name;
        info.lpfnWndProc = entry.procedure;
        info.style = entry.style;
        // The null instance asks for a system cursor: the I-beam for the edit class, the arrow for
        // the rest.
        info.hCursor = LoadCursorW(nullptr, entry.cursor);
        info.hbrBackground = entry.background;
        AddClass(info);
    }
}
} // namespace platform::ui::detail
