// Shows one feature window on the display it is given, then prints its
// outer size, its panels and every text control whose text does not fit
// its control, takes a screenshot of the display with ImageMagick's import
// and closes:
//   xvfb_windows_demo br|brprocess|disconnected|about <screenshot.png>

#include "app/windows/backup/CBRProcessWindow.h"
#include "app/windows/backup/CBRWindow.h"
#include "app/windows/frame/tests/xvfb_report.h"
#include "app/windows/status/CAboutWnd.h"
#include "app/windows/status/CDeviceDisconnectedWnd.h"
#include "platform/ui/window.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr,
                     "usage: xvfb_windows_demo br|brprocess|disconnected|about <screenshot.png>\n");
        return 2;
    }
    CResModule resources;
    if (!feature_windows_test::PrepareDisplayProgram(resources))
    {
        return 1;
    }
    std::unique_ptr<CFeatureWnd> window;
    const std::string which = argv[1];
    if (which == "br")
    {
        window = std::make_unique<CBRWindow>(&resources, nullptr);
    }
    else if (which == "brprocess")
    {
        // Without a profile the run ends at once: the window as it finished.
        window = std::make_unique<CBRProcessWindow>(&resources, nullptr, enumBROperation_Backup);
    }
    else if (which == "about")
    {
        window = std::make_unique<CAboutWnd>(&resources, nullptr);
    }
    else
    {
        window = std::make_unique<CDeviceDisconnectedWnd>(&resources, nullptr);
    }
    feature_windows_test::ReportOnceOnScreen(*window, argv[2]);
    const INT_PTR result = window->Show();
    window.reset();
    FreeResourceModules(&resources);
    return result == 0 ? 0 : 1;
}
