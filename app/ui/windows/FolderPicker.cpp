#include "app/ui/windows/FolderPicker.h"

#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/FormatHelpers.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/windows/CMsgBoxWnd.h"
#include "app/ui/windows/CPopupWnd.h"
#include "platform/fs/drive_type.h"
#include "platform/fs/paths.h"
#include "platform/ui/folder_picker.h"

#include <filesystem>
#include <system_error>
#include <vector>

using namespace platform::ui;

namespace
{
constexpr std::size_t kLongestPath = 256;
constexpr INT kTextProperty = 2; // the text of the edit and static controls

// Whether the format's conversions are exactly one that takes a wide text
// ("%s", "%ls" or "%ws", with flags, width and precision); "%%" is no
// conversion.
bool TakesOneWideText(std::u16string_view format)
{
    int conversions = 0;
    bool wideText = false;
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != u'%')
        {
            continue;
        }
        if (++i < format.size() && format[i] == u'%')
        {
            continue;
        }
        while (i < format.size() &&
               std::u16string_view(u"-+ #0").find(format[i]) != std::u16string_view::npos)
        {
            ++i;
        }
        while (i < format.size() && ((format[i] >= u'0' && format[i] <= u'9') || format[i] == u'.'))
        {
            ++i;
        }
        std::u16string_view size;
        const std::size_t sizeStart = i;
        while (i < format.size() &&
               std::u16string_view(u"hlwLIjzt").find(format[i]) != std::u16string_view::npos)
        {
            ++i;
        }
        size = format.substr(sizeStart, i - sizeStart);
        if (i >= format.size())
        {
            return false; // a conversion cut short
        }
        ++conversions;
        wideText = format[i] == u's' && (size.empty() || size == u"l" || size == u"w");
    }
    return conversions == 1 && wideText;
}

// While the check's box is open, the owner's handlers still run (its
// timers, a click that reached it) and may check a folder again: that check
// answers no without a box of its own, so the question stands on the screen
// once, not box over box.
thread_local bool t_bAsking = false;

// The drive of a folder that may not exist yet is that of its nearest
// existing ancestor.
UINT DriveTypeOf(const std::filesystem::path& folder)
{
    std::filesystem::path probe = folder;
    std::error_code error;
    while (!probe.empty() && !std::filesystem::exists(probe, error) && probe != probe.parent_path())
    {
        probe = probe.parent_path();
    }
    return platform::fs::GetDriveType(probe);
}
} // namespace

std::u16string NotLocalFolderMessage(const std::u16string& text, const std::u16string& path)
{
    if (TakesOneWideText(text))
    {
        return FormatString(text.c_str(), path.c_str());
    }
    return text + u"\n" + path;
}

bool BrowseFolderToCtrl(HWND hOwner, CBaseControl* pCtrl, WCHAR* pPath)
{
    if (!pCtrl || !pPath)
    {
        return false;
    }
    BROWSEINFOW info;
    info.hwndOwner = hOwner;
    info.ulFlags = kFolderPickerFlags;
    auto* window = dynamic_cast<CPopupWnd*>(WindowObject::FromHandle(hOwner));
    if (window)
    {
        CPopupWnd::SetCovered(window, TRUE);
    }
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (window)
    {
        CPopupWnd::SetCovered(window, FALSE);
    }
    if (!item)
    {
        return false;
    }
    const bool obtained = SHGetPathFromIDListW(item, pPath) != FALSE;
    ILFree(item);
    if (!obtained)
    {
        return false;
    }
    CtrlText text{pPath, static_cast<INT>(std::u16string_view(pPath).size())};
    return SUCCEEDED(pCtrl->SetProperty(kTextProperty, &text, 0));
}

bool ValidateLocalFolder(HWND hOwner, const std::u16string& path, CResModule* pResModule)
{
    if (path.empty() || !pResModule || !hOwner || path.size() > kLongestPath)
    {
        return false;
    }
    const std::filesystem::path folder = platform::fs::PathFromWide(path);
    if (DriveTypeOf(folder) == platform::fs::DRIVE_FIXED)
    {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error) && !EnsureFolder(path.c_str()))
        {
            return false;
        }
        // A file of that name counts as made, but is no folder to use.
        return std::filesystem::is_directory(folder, error);
    }
    const std::optional<std::u16string> text = LoadWholeString(pResModule, kStringNotLocalFolder);
    if (!text || t_bAsking)
    {
        return false;
    }
    MsgBoxParams params{};
    InitMsgBoxParams(&params);
    params.hOwner = hOwner;
    params.pResModule = pResModule;
    const std::u16string caption =
        LoadWholeString(pResModule, kStringLocalFolderCaption).value_or(u"");
    const std::u16string message = NotLocalFolderMessage(*text, path);
    CMsgBoxWnd box(&params, caption.c_str(), message.c_str());
    t_bAsking = true;
    box.ShowModal();
    t_bAsking = false;
    return false;
}
