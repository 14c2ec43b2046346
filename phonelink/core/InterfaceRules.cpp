/*
 * Classifies phones by comparing interface names, configuration strings and product ids with fixed
 * tables, and for some questions also with numbers from the ini file. The functions keep no state
 * of their own. Whatever CheckingDualModem accepts, CheckingDual accepts too, but not the other
 * way round.
 */
#include "phonelink/core/InterfaceRules.h"

#include "phonelink/protocols/CoreLink.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace
{
constexpr std::array<std::string_view, 13> kFlashNames = {
    "Corvana Flash",
    "Corvana Ilq AP Flash",
    "Corvana Pellion OS",
    "Corvana Pellion Filesystem",
    "Secure Corvana Flash",
    "Secure Corvana Boot",
    "FLASHJNQ",
    "Corvana AP Flash",
    "Corvana BP Flash",
    "Corvana AP Filesystem",
    "pbi",
    "Freescale Flash",
    "Secure Corvana AP Flash",
};
constexpr std::array<std::string_view, 3> kATNames = {
    "Corvana AT Comm Interface", "Corvana AT Port Interface", "Corvana Communication Interface"};
constexpr std::array<std::string_view, 3> kR4VConfigurations = {
    "TCMD+MCU logging+DSP logging", "Modem + CONFIG 8 Configuration", "MCU Logging+test cmd+accy"};
// "Modem + CONFIG 8 Configuration" is also in the list above, so such a phone passes both tests.
constexpr std::array<std::string_view, 3> kDualConfigurations = {
    "Corvana CDC Configuration", "Modem + CONFIG 8 Configuration", "Corvana KBN-MCPC"};

template <std::size_t N>
bool IsOneOf(const CString& text, const std::array<std::string_view, N>& list)
{
    return std::find(list.begin(), list.end(), std::string_view(text.Str())) != list.end();
}

// An empty key is not looked up and counts as 0, which none of the callers takes as a match.
int IniValue(const char* section, const CString& key)
{
    const int none = 0;
    int value = 0;
    if (!key.IsEmpty())
    {
        ReadIniInt(section, key.Str(), &none, &value);
    }
    return value;
}
} // namespace

bool IsFlashInterfaceName(const CString& name)
{
    // The prefix covers names such as "Corvana Boot 2"; "Secure Corvana Boot" does not start with
    // it and needs its table entry.
    return IsOneOf(name, kFlashNames) || name.Str().starts_with("Corvana Boot");
}

bool IsATInterfaceName(const CString& name)
{
    return IsOneOf(name, kATNames);
}

bool NeedsR4VConfiguration(const CString& configuration)
{
    return IsOneOf(configuration, kR4VConfigurations) ||
           IniValue("R4V_CONFIG_DEVICE", configuration) == 1;
}

bool CheckingDual(const VYXDeviceSessionInfo& info)
{
    if (IniValue("DUAL_MODE", info.strConfiguration) > 0 ||
        IsOneOf(info.strConfiguration, kDualConfigurations))
    {
        LogCoreMessage(0xFFFF, 1, 2, "CheckingDual - Dual config string.");
        return true;
    }
    // The product id is tried only after the configuration string has failed to match.
    if (IniValue("DUAL_MODE", info.strPID) > 0)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CheckingDual - Dual PID.");
        return true;
    }
    return false;
}

bool CheckingDualModem(const VYXDeviceSessionInfo& info)
{
    const int value = IniValue("DUAL_MODE", info.strConfiguration);
    // A value of 1 or 3 makes the phone dual for CheckingDual but not here, and the product id is
    // not consulted.
    if (IsOneOf(info.strConfiguration, kDualConfigurations) || value == 2 || value == 4)
    {
        LogCoreMessage(0xFFFF, 1, 2, "CheckingDual - Dual MDM config string.");
        return true;
    }
    return false;
}

// 0 is a real answer here, so callers must compare with -1 to detect that no configuration is
// known.
int TargetConfigurationForInterface(const CString& name)
{
    if (IsFlashInterfaceName(name))
    {
        return 0;
    }
    if (name == "Corvana DSP Logger")
    {
        return 3;
    }
    if (name == "Corvana MCU Data Logger" || name == "Corvana Test Command")
    {
        return 8;
    }
    return -1;
}
