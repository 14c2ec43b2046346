/*
 * Hands a window's display name to a started program as an environment entry and, in that program,
 * wraps the named window as the foreign owner of its own top-level window.
 */
#include "platform/ui/parent_window.h"

#include "platform/ui/display_server.h"
#include "platform/ui/window_internal.h"

#include <QWindow>
#include <cstdlib>

namespace platform::ui
{
namespace
{
constexpr const char* kParentVariable = "CORVANA_PARENT_WINDOW";
} // namespace

std::string ParentWindowEntry(HWND hwnd)
{
    detail::WindowData* top = detail::TopLevelOf(hwnd);
    if (!top || !top->surface || !top->surface->host)
    {
        return {};
    }
    const std::string name = detail::DisplayNameOf(top->surface->host->winId());
    return name.empty() ? std::string() : std::string(kParentVariable) + "=" + name;
}

BOOL BelongToParentWindow(HWND hwnd)
{
    detail::WindowData* data = detail::Data(hwnd);
    const char* named = std::getenv(kParentVariable);
    const unsigned long window = named ? detail::ExistingWindowNamed(named) : 0;
    if (!data || data->parent || window == 0)
    {
        return FALSE;
    }
    // The wrapper from fromWinId belongs to the caller, so a repeated call deletes the earlier one
    // before replacing it.
    delete data->foreignOwner.data();
    data->foreignOwner = QWindow::fromWinId(window);
    return data->foreignOwner ? TRUE : FALSE;
}
} // namespace platform::ui
