/*
 * Brings the program's database up at the start and holds the COM pointers to its store until
 * Close. Init makes the folders, has Connect create the store object, notes the state of the
 * database file and only then calls Open. A file reported as damaged goes on to ReplaceDamaged,
 * which calls Open a second time. When Init fails, the reason is in m_strRefusal. The state noted
 * in m_found, with the new name in m_strSetAside, is kept for LossNotice, which puts it into words
 * later.
 */
#include "app/shell/main/PlanwellWrapper.h"

#include "app/settings/ConfigurationProvider.h"
#include "app/settings/ProfileMgt.h"
#include "app/ui/support/FolderHelpers.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"
#include "platform/fs/damaged_file.h"
#include "platform/fs/folder_tree.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"

#include <filesystem>
#include <system_error>

namespace
{
// The store's one user name and password where the settings name none.
constexpr const char16_t* kDefaultCredential = u"613";
// In-process server and handler, local and remote server.
constexpr DWORD kClassContext = 0x17;

// What the file held, as the person knows it.
constexpr const char16_t* kHeld =
    u" It held the folders and playlists chosen to sync with each phone, and the record of what "
    u"earlier syncs put on the phone: they are not in the new one. Choose them again on the "
    u"pages before the next sync.";

// A folder as a person reads it: below the home folder from "~".
std::u16string Shown(const std::filesystem::path& folder)
{
    const std::optional<std::filesystem::path> home =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::Profile);
    // With the home folder /home/a, the folder /home/a/data/Database becomes data/Database and is
    // shown as ~/data/Database. /srv/data becomes ../../srv/data, which lies outside the home
    // folder and is shown whole.
    const std::filesystem::path below = home ? folder.lexically_relative(*home) : folder;
    return below.empty() || below.native().starts_with("..")
               ? platform::fs::WideFromPath(folder)
               : u"~/" + platform::fs::WideFromPath(below);
}

// The credential of the application setting PimDbCredential. The store
// opens before the profile manager reads the settings, so they are read
// here, and never written: a first start makes no settings file early.
std::u16string ConfiguredCredential(const std::filesystem::path& settingsFile)
{
    CConfigurationProvider application(enumConfigurationKind_Application);
    // Without the installed defaults the user's file alone answers.
    (void)application.LoadDefaults();
    // Given an error code, exists does not throw; a path that cannot be examined counts as absent
    // and Load is skipped.
    std::error_code error;
    if (std::filesystem::exists(settingsFile, error))
    {
        (void)application.Load(nullptr, platform::fs::WideFromPath(settingsFile).c_str());
    }
    std::u16string credential;
    if (!application.GetValue(u"PimDbCredential", &credential) || credential.empty())
    {
        credential = kDefaultCredential;
    }
    return credential;
}

// The reason of the last error, in words.
std::u16string LastErrorText()
{
    const int error = static_cast<int>(platform::base::GetLastError());
    return platform::base::Utf8ToUtf16(std::system_category().message(error));
}
} // namespace

CPlanwellWrapper* CPlanwellWrapper::GetInstance()
{
    // Made at the first call and kept until the program ends; callers borrow the pointer and must
    // not delete it.
    static CPlanwellWrapper instance;
    return &instance;
}

bool CPlanwellWrapper::Init()
{
    // What an earlier call left is cleared first, so that Refusal and LossNotice speak of this
    // start alone.
    m_strRefusal.clear();
    m_found = Found::Readable;
    m_strSetAside.clear();
    WCHAR folder[MAX_PATH] = {};
    if (!CreateZoriDataFolder(folder))
    {
        m_strRefusal =
            u"The program's data folder could not be made. Corvana Tessaly cannot start.";
        return false;
    }
    m_strDataFolder = folder;
    // File names are appended to this text directly, so it has to end in a slash: /home/a/data
    // becomes /home/a/data/, and the database is then /home/a/data/Database/pim.db.
    if (m_strDataFolder.empty() || m_strDataFolder.back() != u'/')
    {
        m_strDataFolder += u'/';
    }
    const std::filesystem::path data(platform::base::Utf16ToUtf8(m_strDataFolder));
    platform::fs::EnsureFolderTree(data / "Database");
    platform::fs::EnsureFolderTree(data / "SyncData");
    // Open works through m_management, so the store object must exist before the database is
    // opened.
    if (!Connect())
    {
        m_strRefusal = u"The PIM store could not be opened: its COM server is not registered or "
                       u"does not load. Corvana Tessaly cannot start; installing the package "
                       u"again may mend it.";
        return false;
    }
    const std::u16string file = m_strDataFolder + u"Database/pim.db";
    // A start after the first has written the settings beside it: a file
    // that is not there then, or is empty, lost what it held.
    std::error_code error;
    const std::filesystem::path path = platform::fs::PathFromWide(file);
    if (std::filesystem::exists(data / "Application.config", error))
    {
        // This has to run before Open, which can make a missing file and so hide the loss. Where
        // the size cannot be read, file_size gives the largest value and not 0, so the file counts
        // as readable and Open decides.
        m_found = !std::filesystem::exists(path, error)          ? Found::Missing
                  : std::filesystem::file_size(path, error) == 0 ? Found::Empty
                                                                 : Found::Readable;
    }
    const HRESULT opened = Open(file);
    // Only this one result lets the file be moved. Another failure may come from a good file, so
    // it ends the start with the file untouched.
    if (opened == PIM_E_DAMAGEDFILE)
    {
        return ReplaceDamaged(file);
    }
    if (FAILED(opened))
    {
        m_strRefusal = u"The program's database pim.db in " + DatabaseFolder() +
                       u" could not be opened: another program may hold it, or a newer release "
                       u"of Corvana Tessaly wrote it. It was left as it is. Corvana Tessaly "
                       u"cannot start.";
        return false;
    }
    return true;
}

std::u16string CPlanwellWrapper::DatabaseFolder() const
{
    return Shown(platform::fs::PathFromWide(m_strDataFolder) / "Database");
}

// Needs m_strDataFolder and m_management, which Init sets before calling it. The one credential is
// passed twice, as user name and as password.
HRESULT CPlanwellWrapper::Open(const std::u16string& file)
{
    const std::filesystem::path data = platform::fs::PathFromWide(m_strDataFolder);
    platform::com::Bstr credential(ConfiguredCredential(data / "Application.config"));
    platform::com::Bstr path(file);
    return m_management->OpenPimDatabase(nullptr, credential.Get(), credential.Get(), path.Get());
}

bool CPlanwellWrapper::ReplaceDamaged(const std::u16string& file)
{
    // Kept beside it for a person to look at; the program starts anew.
    const std::optional<std::filesystem::path> aside =
        platform::fs::SetAsideDamagedDatabase(platform::fs::PathFromWide(file));
    if (!aside)
    {
        m_strRefusal = u"The program's database pim.db in " + DatabaseFolder() +
                       u" is damaged and could not be set aside (" + LastErrorText() +
                       u"). Corvana Tessaly cannot start; move the file away to start with a "
                       u"new one.";
        return false;
    }
    m_found = Found::Damaged;
    // Only the file name is kept, because the messages name the folder themselves.
    m_strSetAside = platform::fs::WideFromPath(aside->filename());
    // The damaged file is out of the way, so the same path now gets a new database. This is tried
    // once: a second failure of any kind refuses the start.
    if (FAILED(Open(file)))
    {
        m_strRefusal = u"The program's database pim.db in " + DatabaseFolder() +
                       u" was damaged and set aside as " + m_strSetAside +
                       u", but a new one could not be made. Corvana Tessaly cannot start.";
        return false;
    }
    return true;
}

std::u16string CPlanwellWrapper::LossNotice() const
{
    // A known phone means that a lost file may have held choices for it. Without one, a missing or
    // empty file gives no notice.
    const bool phoneKnown =
        !ReadStringSetting(enumConfigurationKind_Application, u"LastUsedProfileID").empty();
    const std::u16string file = u"The program's database pim.db";
    switch (m_found)
    {
    // Told whether or not a phone is known, since a file now lies in the folder under another
    // name.
    case Found::Damaged:
        return file + u" was damaged. It was set aside as " + m_strSetAside + u" in " +
               DatabaseFolder() + u", and a new one was made." + kHeld;
    case Found::Missing:
        return phoneKnown ? file + u" in " + DatabaseFolder() +
                                u" was missing, and a new one was made." + kHeld
                          : std::u16string();
    case Found::Empty:
        return phoneKnown ? file + u" in " + DatabaseFolder() +
                                u" was empty, and a new one was made." + kHeld
                          : std::u16string();
    case Found::Readable:
        break;
    }
    return {};
}

// Creates the store object first and then asks it for the profile access. When only the second
// step fails, m_management stays set until Close.
bool CPlanwellWrapper::Connect()
{
    if (FAILED(platform::com::CoCreateInstance(CLSID_PimManagement, nullptr, kClassContext,
                                               IPimManagement::iid, m_management.ReceiveVoid())))
    {
        return false;
    }
    LONG error = 0;
    return SUCCEEDED(m_management->GetProfileAccess(&error, m_access.Receive()));
}

bool CPlanwellWrapper::SetCurrentProfile(const WCHAR* profileId)
{
    if (profileId == nullptr || !m_management)
    {
        return false;
    }
    platform::com::Bstr id(profileId);
    LONG error = 0;
    // The HRESULT alone decides; the separate error number is not looked at.
    return SUCCEEDED(m_management->SetCurrentProfile(&error, id.Get()));
}

void CPlanwellWrapper::Close()
{
    // The database is closed while the store object is still held, and a failure to close does not
    // stop the release. Both pointers end empty, so a second Close has nothing to do and
    // SetCurrentProfile answers false.
    if (m_management)
    {
        LONG error = 0;
        (void)m_management->ClosePimDatabase(&error);
    }
    m_access.Reset();
    m_management.Reset();
}
