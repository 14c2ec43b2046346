/*
 * Finds, loads and frees the string and image modules in the program folder and serves texts and
 * pictures from them by id. InitResourceModules fills the holder, after which LoadString looks in
 * the string module first and then in the fallback, and FreeResourceModules clears it. The
 * language is read when the modules are loaded, so a later change has no effect on a filled
 * holder. The string module's name is process-wide state and must be set before loading.
 */
#include "app/ui/support/ResModule.h"

#include "app/ui/support/FolderHelpers.h"
#include "app/ui/support/Placeholders.h"
#include "app/ui/support/UILanguage.h"
#include "platform/base/format.h"
#include "platform/fs/paths.h"
#include "platform/module/resource_file.h"
#include "platform/ui/image.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr WORD kEnglish = 1033;

std::u16string& StringModuleName()
{
    static std::u16string name = u"Wordhoard.nls";
    return name;
}

constexpr const char16_t* kImageModule = u"Pictorium.res";
// A text longer than this many characters is taken for damage.
constexpr std::size_t kLongestText = 1048319;

WORD CurrentLanguage()
{
    // A language id of 0 counts as English.
    WORD language = GetUILanguageId();
    return language ? language : kEnglish;
}

std::optional<std::u16string> ProgramFolder()
{
    WCHAR folder[MAX_PATH];
    if (!GetModuleDir(folder))
    {
        return std::nullopt;
    }
    return std::u16string(folder);
}

std::u16string LanguageFolderName(WORD language)
{
    WCHAR folder[6];
    GetLanguageFolder(language, folder);
    return folder;
}

HANDLE LoadFile(const std::u16string& path)
{
    return platform::module::LoadResourceFile(platform::fs::PathFromWide(path));
}

HANDLE LoadStringModuleOf(WORD language)
{
    auto folder = ProgramFolder();
    if (!folder)
    {
        return nullptr;
    }
    std::u16string path = *folder + LanguageFolderName(language) + u"/" + StringModuleName();
    // English steps in only when the language's file does not exist. A file that exists but cannot
    // be loaded gives null.
    if (!IsExistingFile(path.c_str()))
    {
        path = *folder + LanguageFolderName(kEnglish) + u"/" + StringModuleName();
    }
    return LoadFile(path);
}

// The text of the id from the string module, else (for an id other than 0)
// from the fallback module.
std::optional<std::u16string> FindText(const CResModule& holder, UINT id)
{
    auto text = platform::module::FindResourceString(holder.m_hStringModule, id);
    // Id 0 is never looked up in the fallback module.
    if (!text && id != 0 && holder.m_hFallbackStringModule)
    {
        text = platform::module::FindResourceString(holder.m_hFallbackStringModule, id);
    }
    return text;
}
} // namespace

void SetStringModuleName(std::u16string_view fileName)
{
    StringModuleName() = std::u16string(fileName);
}

HBITMAP CResModule::LoadBitmap(UINT id)
{
    return m_hImageModule
               ? platform::ui::LoadBitmapW(m_hImageModule, platform::ui::MAKEINTRESOURCEW(id))
               : nullptr;
}

HICON CResModule::LoadIcon(UINT id, int width, int height)
{
    if (!m_hImageModule)
    {
        return nullptr;
    }
    return static_cast<HICON>(platform::ui::LoadImageW(
        m_hImageModule, platform::ui::MAKEINTRESOURCEW(id), platform::ui::IMAGE_ICON, width, height,
        platform::ui::LR_DEFAULTCOLOR));
}

bool CResModule::LoadString(UINT id, WCHAR* buffer, int bufferChars)
{
    if (!m_hStringModule || !buffer || bufferChars <= 0)
    {
        return false;
    }
    auto text = FindText(*this, id);
    if (!text)
    {
        // A missing text empties the buffer, whereas the argument check above leaves it untouched.
        buffer[0] = 0;
        return false;
    }
    platform::base::CopyToBuffer(buffer, static_cast<std::size_t>(bufferChars), *text);
    // The raw text is cut to the buffer first and replaced afterwards, so a placeholder that the
    // cut splits stays unreplaced. The result is ignored because false only means that the text is
    // empty.
    ReplacePlaceholders(buffer, bufferChars);
    return true;
}

int CResModule::GetStringLength(UINT id)
{
    auto text = FindText(*this, id);
    if (!text)
    {
        m_wszScratch[0] = 0;
        return 0;
    }
    platform::base::CopyToBuffer(m_wszScratch, MAX_PATH, *text);
    if (text->size() > kLongestText)
    {
        return 0;
    }
    // LoadString needs room for the raw text as well as the replaced one, so the longer counts:
    // "[WINDOWS_MEDIA_PLAYER]" has 22 characters and its replacement 20, which gives 22.
    return static_cast<int>(std::max(text->size(), ReplacePlaceholdersIn(*text).size()));
}

std::optional<std::u16string> LoadWholeString(CResModule* holder, UINT id)
{
    if (!holder)
    {
        return std::nullopt;
    }
    // The extra character holds the terminator. It also keeps the size above 0 for a missing text,
    // so that LoadString gets as far as the lookup and reports it missing.
    std::vector<WCHAR> text(static_cast<std::size_t>(holder->GetStringLength(id)) + 1, 0);
    if (!holder->LoadString(id, text.data(), static_cast<int>(text.size())))
    {
        return std::nullopt;
    }
    return std::u16string(text.data());
}

HANDLE LoadResourceModule(bool stringModule)
{
    if (stringModule)
    {
        return LoadStringModuleOf(CurrentLanguage());
    }
    auto folder = ProgramFolder();
    return folder ? LoadFile(*folder + kImageModule) : nullptr;
}

HANDLE LoadFallbackStringModule()
{
    return LoadStringModuleOf(kEnglish);
}

bool InitResourceModules(CResModule* holder)
{
    if (!holder)
    {
        return false;
    }
    // The handles are overwritten without being freed, so the holder must be fresh or already
    // emptied by FreeResourceModules.
    holder->m_hStringModule = LoadResourceModule(true);
    if (GetUILanguageId() != kEnglish)
    {
        holder->m_hFallbackStringModule = LoadFallbackStringModule();
    }
    holder->m_hImageModule = LoadResourceModule(false);
    // On failure the modules that did load stay in the holder, and FreeResourceModules is still
    // needed to release them.
    return holder->m_hImageModule && holder->m_hStringModule;
}

void FreeResourceModules(CResModule* holder)
{
    if (!holder)
    {
        return;
    }
    // Each handle is set to null once freed, so a second call does nothing.
    for (HANDLE* module :
         {&holder->m_hImageModule, &holder->m_hStringModule, &holder->m_hFallbackStringModule})
    {
        if (*module)
        {
            platform::module::FreeResourceFile(*module);
            *module = nullptr;
        }
    }
}

bool GetHelpFilePath(CResModule*, WCHAR* out)
{
    if (!out)
    {
        return false;
    }
    auto folder = ProgramFolder();
    if (!folder)
    {
        return false;
    }
    auto helpFile = [&](WORD language)
    { return *folder + u"Helpers/CORVANATESSALY_" + LanguageFolderName(language) + u".html"; };
    std::u16string path = helpFile(CurrentLanguage());
    if (!IsExistingFile(path.c_str()))
    {
        // The English path is not tested for existence, so a true result means that the path fits
        // the buffer and not that the file is there.
        path = helpFile(kEnglish);
    }
    return platform::base::CopyWhole(out, MAX_PATH, path);
}
