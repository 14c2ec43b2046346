// Shows one of the fitness device's windows on the display it is given,
// with the networks the agent (CORVANA_AGENT_PORT on this machine) reports
// once its scan is in: the Wi-Fi settings window, the wizard's sign-in page
// or its Wi-Fi set-up page. Prints the window's outer size and every text
// that does not fit its control, takes a screenshot and closes the window:
//   xvfb_fitness_demo wifi|signin|setup <screenshot.png>

#include "app/windows/fitness/CWiFiSettingWnd.h"
#include "app/windows/fitness/WizardPages.h"
#include "app/windows/frame/tests/xvfb_report.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: xvfb_fitness_demo wifi|signin|setup <screenshot.png>\n");
        return 2;
    }
    CResModule resources;
    if (!feature_windows_test::PrepareDisplayProgram(resources))
    {
        return 1;
    }
    CQuillonWrapper::SetIPAddressSource([] { return std::u16string(u"127.0.0.1"); });
    CQuillonWrapper::GetInstance()->GetDeviceState();
    std::unique_ptr<CQuillonWnd> window;
    if (std::strcmp(argv[1], "wifi") == 0)
    {
        window = std::make_unique<CWiFiSettingWnd>(nullptr, &resources);
    }
    else if (std::strcmp(argv[1], "signin") == 0)
    {
        window = std::make_unique<CSignInWnd>(nullptr, &resources);
    }
    else
    {
        window = std::make_unique<CSetupWiFiWnd>(nullptr, &resources);
    }
    feature_windows_test::ReportOnceOnScreen(*window, argv[2]);
    const INT_PTR result = window->Show();
    window.reset();
    CQuillonWrapper::SetIPAddressSource({});
    FreeResourceModules(&resources);
    return result == 0 ? 0 : 1;
}
