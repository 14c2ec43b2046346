#pragma once

// Keeps the browsers from sending the phone's private addresses to a proxy
// server: Firefox's preferences of the user's first profile (prefs.js, UTF-8
// text, lines of any length) and the desktop's proxy exceptions (GSettings
// org.gnome.system.proxy ignore-hosts).

#include <filesystem>
#include <optional>
#include <string>

// The prefs.js text with the phone network among the proxy exceptions, or
// nullopt when it needs no change. Lines other than the changed one come
// back byte for byte.
std::optional<std::string> AddPhoneNetworkToPrefs(const std::string& content);

// The first profile's folder from profiles.ini, nullopt when none.
std::optional<std::filesystem::path> FirstFirefoxProfile();
// Whether a running Firefox holds the profile (its "lock" link, or a lock
// on ".parentlock"): its prefs.js would be overwritten when it exits.
bool IsFirefoxProfileLocked(const std::filesystem::path& profile);

// True when prefs.js was found and read; sets FirefoxProxy when it was
// changed, or when the change waits for Firefox to close.
[[nodiscard]] bool CheckProxyFirefox();
// True when the desktop's proxy exceptions were extended.
[[nodiscard]] bool CheckProxyDesktop();
// Whether the default web browser is Firefox (the desktop's http handler).
bool IsDefaultBrowserFirefox();
