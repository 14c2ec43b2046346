#pragma once

// What the agent's dialogs decide, apart from drawing them: the driver
// version the about box shows, and how the option picker turns the
// addresses its page's links go to into its result.

#include <optional>
#include <string>

// "4.7.1" -> "DD04.07.01": one-digit parts get a leading zero.
std::string NormalizeDriverVersion(const std::string& version);
// Compares two versions part by part as numbers (a missing part is 0, a
// non-numeric part compares as text); <0, 0 or >0.
int CompareVersions(const std::string& left, const std::string& right);
// The driver package's version (installation or merge-module key, the
// higher of the two), normalised.
std::string GetDriverVersion();

// Result codes of the option picker.
enum OptionPickerResult
{
    PICKER_ENDED_OUTSIDE = 0,
    PICKER_EXIT = 1,
    PICKER_NOT_NOW = 2,
    PICKER_DOWNLOAD = 3,
    PICKER_PORTAL = 4,
    PICKER_NO_INTERNET = 5,
};

// The page may steer the agent only through http(s) links to the phone's
// own address (the host of the page the picker was opened with): any other
// link is refused (not followed, its marker words ignored).
class OptionPickerLogic
{
public:
    explicit OptionPickerLogic(const std::string& pageUrl);

    // Whether the link may be followed at all.
    bool IsAllowed(const std::string& url) const;
    // Before a navigation: an install link is checked (the answer of the
    // install link check is given); the dialog's result when it ends here.
    std::optional<int> BeforeNavigate(const std::string& url, bool (*check)(const std::string&));
    // After a navigation: the result when a marker ends the dialog.
    std::optional<int> NavigateComplete(const std::string& url);
    // A download began.
    std::optional<int> FileDownload();

    bool bDontAsk = false;
    bool bInstallRequested = false;

private:
    std::string m_Host;
};

// The host of an http(s) address, lower case; empty for anything else.
std::string HttpHost(const std::string& url);
