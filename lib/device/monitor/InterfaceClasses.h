/*
 * Holds the class strings that the listener and the plug-ins compare with upper-cased input. Each
 * constant must therefore stay in upper case and keep its braces: with a single lower-case digit
 * its class would no longer match. The views point at literals, so copies of them stay valid for
 * the whole run.
 */
#pragma once

// The device-interface classes the monitor knows, as upper-cased GUID strings.

#include <string_view>

namespace Plugwatch
{
inline constexpr std::u16string_view kClassUsb = u"{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
inline constexpr std::u16string_view kClassVolume = u"{53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}";
inline constexpr std::u16string_view kClassWpd = u"{6AC27878-A6FA-4155-BA85-F98F491D4F33}";
inline constexpr std::u16string_view kClassImage = u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
inline constexpr std::u16string_view kClassDisk = u"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
inline constexpr std::u16string_view kClassNet = u"{AD498944-762F-11D0-8DCB-00C04FC3358C}";
inline constexpr std::u16string_view kClassAdb = u"{F72FE0D4-CBCB-407D-8814-9ED673D0DD6B}";
inline constexpr std::u16string_view kClassModem = u"{2C7089AA-2E0E-11D1-B114-00C04FC2AAE4}";
// Registered, it stands for every class.
inline constexpr std::u16string_view kClassAll = u"{E74E5656-9ADC-439A-8D15-08F8C0BF6BDC}";
} // namespace Plugwatch
