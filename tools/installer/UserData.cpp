/*
 * Asks the user during an uninstall whether to delete their settings data, keeps the answer in a
 * small file and deletes the data folders when the answer was yes. NInitDeleteInfo has to come
 * first: it writes the language and a "keep" flag to that file. NPromptUser then runs the question
 * in a child process, and the deleting actions read the flag through DeleteIfAsked, so the file
 * carries the answer between them. The first consuming read removes the file and leaves its
 * content in g_consumed for later reads in the same process. Deletion works on open folder
 * descriptors relative to the local data folder, so that a link is removed as itself and not
 * followed.
 */
#include "tools/installer/UserData.h"

#include "app/ui/windows/ProductWindows.h"
#include "platform/base/text.h"
#include "platform/fs/known_folders.h"
#include "tools/installer/PromptDialog.h"
#include "tools/installer/SystemActions.h"
#include "tools/installer/WindowRequests.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kDeleteInfoName = "lTSYScrubber42107612FX.tmp";
// Both folders are relative to the local data folder; SubFolderParts drops the leading slash. They
// are siblings under "Corvana", so deleting one leaves the other alone.
constexpr const char16_t* kSuiteData = u"/Corvana/Corvana Tessaly";
constexpr const char16_t* kNimbletData = u"/Corvana/Corvana Tessaly Dare";
// The longest an unanswered question may hold up the installation; after it the data stays.
constexpr std::chrono::minutes kPromptBound{10};

// One language's wording of the question; GetPromptText picks the row by its language number and
// the field by its kind.
struct PromptTexts
{
    INT32 language;
    const char16_t* question;
    const char16_t* caption;
    const char16_t* yes;
    const char16_t* no;
};

// Each language number occurs once. Regional variants need rows of their own, since the lookup
// compares the whole number: 1046 and 2070 are both Portuguese but worded differently.
constexpr PromptTexts kPromptTexts[] = {
    {1028, u"確定要刪除 CORVANA TESSALY 的所有設定資料?", u"訊息", u"是", u"否"},
    {1029, u"Chcete skutečně odstranit veškeré konfigurační údaje aplikace CORVANA TESSALY?",
     u"Zpráva", u"Ano", u"Ne"},
    {1030, u"Er du sikker på, at du ønsker at slette alle konfigurationsdata for CORVANA TESSALY?",
     u"Meddelelse", u"Ja", u"Nej"},
    {1031,
     u"Sind Sie sicher, dass Sie alle Konfigurationsdaten für CORVANA TESSALY löschen möchten?",
     u"Nachricht", u"Ja", u"Nein"},
    {1032,
     u"Είστε βέβαιοι ότι θέλετε να διαγράψετε όλα τα δεδομένα ρύθμισης παραμέτρων για το CORVANA "
     u"TESSALY?",
     u"Μήνυμα", u"Ναι", u"Δεν"},
    {1033, u"Are you sure you want to delete all your private data?", u"Message", u"Yes", u"No"},
    {1034, u"¿Confirma que desea borrar todos los datos de la configuración de CORVANA TESSALY?",
     u"Mensaje", u"Sí", u"No"},
    {1036,
     u"Êtes-vous certain de vouloir supprimer toutes les données de configuration de CORVANA "
     u"TESSALY?",
     u"Message", u"Oui", u"Non"},
    {1038, u"CORVANA TESSALY összes konfigurációs adatát valóban törölni akarjuk?", u"Üzenet",
     u"Igen", u"Nem"},
    {1040, u"Eliminare tutti i dati di configurazione per CORVANA TESSALY?", u"Messaggio", u"Sì",
     u"No"},
    {1041, u"本当にCORVANA TESSALYの設定データすべてを削除しますか?", u"メッセージ", u"はい",
     u"いいえ"},
    {1042, u"CORVANA TESSALY에 대한 모든 구성 데이터를 삭제하시겠습니까?", u"메시지", u"예",
     u"아니요"},
    {1043, u"Weet u zeker dat u alle configuratiegegevens voor CORVANA TESSALY wilt verwijderen?",
     u"Bericht", u"Ja", u"Nee"},
    {1044, u"Er du sikker på at du vil slette alle konfigurasjonsdata for CORVANA TESSALY?",
     u"Melding", u"Ja", u"Nei"},
    {1045, u"Czy na pewno chcesz usunąć wszystkie dane dotyczące konfiguracji CORVANA TESSALY?",
     u"Komunikat", u"Tak", u"Nie"},
    {1046, u"Tem certeza de que deseja excluir toda a configuração do CORVANA TESSALY?",
     u"Mensagem", u"Sim", u"Não"},
    {1049, u"Вы действительно хотите удалить все конфигурационные данные для CORVANA TESSALY?",
     u"Сообщение", u"ДА", u"Нет"},
    {1051, u"Určite chcete vymazať všetky vaše dáta o konfigurácii pre CORVANA TESSALY?", u"Správa",
     u"Áno", u"Nie"},
    {1053, u"Vill du radera alla konfigurerade data för CORVANA TESSALY?", u"Meddelande", u"Ja",
     u"Nej"},
    {1054, u"คุณแน่ใจหรือไม่ว่าต้องการลบข้อมูลการกำหนดค่าทั้งหมดสำหรับ CORVANA TESSALY", u"ข้อความ", u"ใช่",
     u"ไม่"},
    {1055, u"CORVANA TESSALY için tüm yapılandırma verinizi silmek istediğinizden emin misiniz?",
     u"Mesaj", u"Evet", u"Hayır"},
    {1057, u"Anda yakin ingin menghapus semua data konfigurasi Anda untuk CORVANA TESSALY?",
     u"Pesan", u"Ya", u"Tidak"},
    {1122, u"Haluatko varmasti poistaa kaikki CORVANA TESSALYIN määritystiedot?", u"Viesti",
     u"Kyllä", u"Ei"},
    {2052, u"是否确定要删除所有 CORVANA TESSALY 配置数据?", u"消息", u"是", u"否"},
    {2057, u"Are you sure you want to delete all your configuration data for CORVANA TESSALY?",
     u"Message", u"Yes", u"No"},
    {2070, u"Tem a certeza que deseja apagar todos os dados de configuração do CORVANA TESSALY?",
     u"Mensagem", u"Sim", u"Não"},
    {2110, u"Adakah anda pasti mahu memadam semua data konfigurasi bagi CORVANA TESSALY?", u"Mesej",
     u"Ya", u"Tidak"},
    {3084,
     u"Voulez-vous vraiment supprimer toutes vos données de configuration pour CORVANA TESSALY?",
     u"Message", u"Oui", u"Non"},
    {13322, u"¿Desea eliminar toda la información de configuración del TESSALY CORVANA?",
     u"Mensaje", u"Sí", u"No"},
};

// The language of the dialog, 1033 until NInitDeleteInfo or NPromptUser sets it.
INT32 g_language = 1033;
// The answer once the file has been consumed. While it is set, ReadDeleteInfo answers from it and
// does not touch the disk; NInitDeleteInfo clears it.
std::optional<DeleteInfo> g_consumed;

std::string ProcessText()
{
    return "ProcessID = " + std::to_string(getpid());
}

// A folder of ours: made 0700 when missing; an existing one must be a
// folder of this user, not a link, and open to no one else.
bool EnsurePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // An existing folder is no error here, but it may have been made by someone else, so the
    // checks below decide whether it is used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        return false;
    }
    struct stat info;
    // lstat looks at the entry itself, so a link to a proper folder is refused too.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
    {
        return false;
    }
    return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

void DeleteEntriesAt(int folderFd);

// Removes the entry of the open folder: a folder with what it holds, anything
// else (a link included) as itself.
void DeleteEntryAt(int folderFd, const char* name)
{
    struct stat info;
    if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        return;
    }
    if (!S_ISDIR(info.st_mode))
    {
        unlinkat(folderFd, name, 0);
        return;
    }
    // O_NOFOLLOW makes the open fail if the entry was replaced by a link after the check above, so
    // the deletion cannot wander to another place.
    const int child = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0)
    {
        return;
    }
    DeleteEntriesAt(child); // closes child
    // Removing the folder works only when it is empty; if something inside could not be deleted,
    // the folder stays and no error is reported.
    unlinkat(folderFd, name, AT_REMOVEDIR);
}

// Deletes everything in the open folder and closes it.
void DeleteEntriesAt(int folderFd)
{
    DIR* listing = fdopendir(folderFd);
    // On success the listing owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    if (listing == nullptr)
    {
        close(folderFd);
        return;
    }
    // The names are gathered before anything is deleted, because removing entries while readdir
    // walks the folder leaves it open which ones it still returns.
    std::vector<std::string> names;
    while (dirent* entry = readdir(listing))
    {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        {
            names.emplace_back(entry->d_name);
        }
    }
    const int fd = dirfd(listing);
    for (const std::string& name : names)
    {
        DeleteEntryAt(fd, name.c_str());
    }
    closedir(listing);
}

// The parts of a sub-folder argument; nothing when a part is "." or "..".
std::optional<std::vector<std::string>> SubFolderParts(std::u16string_view text)
{
    std::vector<std::string> parts;
    std::string current;
    const std::string utf8 = platform::base::Utf16ToUtf8(text);
    // The loop runs one step past the end so that the last part is handled like one followed by a
    // separator. Both slashes separate, and empty parts are dropped: "/Corvana/Corvana Tessaly"
    // gives "Corvana" and "Corvana Tessaly".
    for (std::size_t i = 0; i <= utf8.size(); ++i)
    {
        if (i == utf8.size() || utf8[i] == '/' || utf8[i] == '\\')
        {
            if (current == "." || current == "..")
            {
                return std::nullopt;
            }
            if (!current.empty())
            {
                parts.push_back(current);
            }
            current.clear();
        }
        else
        {
            current += utf8[i];
        }
    }
    // A text without parts, such as "" or "/", would mean the local data folder itself, so it is
    // refused.
    if (parts.empty())
    {
        return std::nullopt;
    }
    return parts;
}

// Consumes the answer, yet can be called for several folders in one process: the first call
// removes the file, later ones get the same answer from g_consumed.
void DeleteIfAsked(const char16_t* folder)
{
    DeleteInfo info;
    ReadDeleteInfo(&info, true);
    if (info.deleteFlag == 1)
    {
        KxScrubber(folder);
    }
}
} // namespace

INT32 CurrentLanguageId()
{
    return g_language;
}

// Also creates the private folder when it is missing, so even a plain read may make it. Nothing is
// returned when the folder fails the ownership or link checks.
std::optional<std::filesystem::path> GetDeleteInfoPath()
{
    auto common = platform::fs::GetKnownFolder(platform::fs::KnownFolder::CommonAppData, true);
    if (!common)
    {
        return std::nullopt;
    }
    const std::filesystem::path folder = *common / "Corvana Tessaly" / "Installer";
    if (!EnsurePrivateFolder(folder))
    {
        Trace("the installer's private folder cannot be used: " + folder.string());
        return std::nullopt;
    }
    const std::filesystem::path path = folder / kDeleteInfoName;
    Trace("\nPath : " + path.string());
    return path;
}

bool WriteDeleteInfo(const DeleteInfo& info)
{
    auto path = GetDeleteInfoPath();
    if (!path)
    {
        return false;
    }
    // Four bytes of language, lowest first, then the flag. Language 1033 (0x0409) with flag 0
    // becomes 09 04 00 00 00.
    std::array<unsigned char, 5> bytes{};
    const auto language = static_cast<UINT32>(info.language);
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = static_cast<unsigned char>(language >> (8 * i));
    }
    bytes[4] = info.deleteFlag;
    // Written in place of any old file, never through a link.
    const std::filesystem::path temporary = path->string() + ".new";
    // A leftover from an interrupted write must go first, since O_EXCL refuses an existing file.
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        Trace("Error : " + std::to_string(errno));
        return false;
    }
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool closed = close(fd) == 0;
    // The rename swaps the finished file in as one step, so a reader finds either the old content
    // or all five new bytes.
    if (!written || !closed || rename(temporary.c_str(), path->c_str()) != 0)
    {
        Trace("Error : " + std::to_string(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

// False means the file could not be reached or opened, and nothing is then cached. A file of the
// wrong length still returns true, with the default values in info.
bool ReadDeleteInfo(DeleteInfo* info, bool consume)
{
    *info = DeleteInfo{};
    if (g_consumed)
    {
        *info = *g_consumed;
        return true;
    }
    auto path = GetDeleteInfoPath();
    if (!path)
    {
        return false;
    }
    const int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    // One byte more than a valid file holds, so that a longer file reads as 6 and is rejected
    // instead of passing as a valid 5.
    std::array<unsigned char, 6> bytes{};
    const ssize_t got = read(fd, bytes.data(), bytes.size());
    close(fd);
    // Removed before the content is checked, so a malformed file does not survive a consuming read
    // either.
    if (consume)
    {
        unlink(path->c_str());
    }
    if (got != 5)
    {
        Trace("Error : the delete-info file holds " + std::to_string(got) + " bytes");
    }
    else
    {
        UINT32 language = 0;
        for (int i = 0; i < 4; ++i)
        {
            language |= static_cast<UINT32>(bytes[i]) << (8 * i);
        }
        info->language = static_cast<INT32>(language);
        // Any flag byte other than exactly 1 counts as "keep".
        info->deleteFlag = bytes[4] == 1 ? 1 : 0;
    }
    if (consume)
    {
        g_consumed = *info;
    }
    return true;
}

// Kinds 1 to 4 are question, caption, yes and no; any other kind returns false with an empty text.
// A language without a row, such as 1037, gets the English fallback.
bool GetPromptText(int kind, INT32 language, std::u16string* text)
{
    text->clear();
    PromptTexts fallback{0, u"Are you sure you want to delete all your private data?", u"Message",
                         u"Yes", u"No"};
    const PromptTexts* texts = &fallback;
    for (const PromptTexts& entry : kPromptTexts)
    {
        if (entry.language == language)
        {
            texts = &entry;
        }
    }
    switch (kind)
    {
    case 1:
        *text = texts->question;
        return true;
    case 2:
        *text = texts->caption;
        return true;
    case 3:
        *text = texts->yes;
        return true;
    case 4:
        *text = texts->no;
        return true;
    default:
        return false;
    }
}

// Returns 1 once the folder could be opened for deletion, even if some entries then resisted, and
// 0 when it is missing, a link or not a folder. Links in the path above the folder are followed,
// unlike in KxScrubber.
int DeleteFolderRecursive(const std::filesystem::path& folder)
{
    // Guards against an empty path and "/".
    if (folder.native().size() <= 1)
    {
        return 0;
    }
    const int parent = open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
    {
        return 0;
    }
    const std::string name = folder.filename().string();
    struct stat info;
    int listed = 0;
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
    {
        const int fd =
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
        {
            listed = 1;
            DeleteEntriesAt(fd);
            unlinkat(parent, name.c_str(), AT_REMOVEDIR);
        }
    }
    close(parent);
    return listed;
}

// Deletes one folder below the local data folder. True means it was found and its deletion
// attempted, not that everything in it is gone; a missing folder gives false.
bool KxScrubber(const char16_t* subFolder)
{
    if (subFolder == nullptr)
    {
        return false;
    }
    Trace("Begin to delete user data");
    Trace(ProcessText());
    auto parts = SubFolderParts(subFolder);
    if (!parts)
    {
        Trace("the folder to delete leaves the local data folder: " +
              platform::base::Utf16ToUtf8(subFolder));
        return false;
    }
    auto local = platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    if (!local)
    {
        return false;
    }
    int fd = open(local->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Every part down to the folder's parent must be a folder, not a link.
    for (std::size_t i = 0; fd >= 0 && i + 1 < parts->size(); ++i)
    {
        // Each step opens the next part relative to the folder already held, then lets that one
        // go. For "/Corvana/Corvana Tessaly" the loop runs once, for "Corvana", which is itself
        // kept. A failed open leaves fd negative and ends the walk.
        const int next =
            openat(fd, (*parts)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd < 0)
    {
        Trace("End");
        return false;
    }
    struct stat info;
    bool deleted = false;
    const char* last = parts->back().c_str();
    if (fstatat(fd, last, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
    {
        DeleteEntryAt(fd, last);
        deleted = true;
    }
    else if (errno != ENOENT)
    {
        Trace("the folder to delete is a link or no folder: " + std::string(last));
    }
    close(fd);
    Trace("End");
    return deleted;
}

// A variable that is set but empty counts as no display.
bool HasUserDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
        {
            return true;
        }
    }
    return false;
}

// Starts a fresh round with the flag at "keep", so that an answer left from an earlier run cannot
// delete anything. A failed write is only traced, and the action still succeeds.
UINT NInitDeleteInfo(MSIHANDLE handle)
{
    std::string text;
    INT32 language = 0;
    if (GetMsiProperty(handle, "ProductLanguage", &text) == 0)
    {
        // Text that is not a number converts to 0, which then falls back to 1033 like a missing
        // property.
        language = static_cast<INT32>(std::strtol(text.c_str(), nullptr, 10));
    }
    g_language = language != 0 ? language : 1033;
    Trace("\nProduct language : " + text);
    Trace(ProcessText());
    // Without this, an answer consumed earlier in this process would hide the new file.
    g_consumed.reset();
    if (!WriteDeleteInfo({g_language, 0}))
    {
        Trace("the delete-info file cannot be written");
    }
    return kActionSuccess;
}

UINT NPromptUser(MSIHANDLE handle)
{
    std::string product;
    if (GetMsiProperty(handle, "ProductName", &product) != 0 || product.empty())
    {
        product = platform::base::Utf16ToUtf8(kProductName);
    }
    DeleteInfo info;
    // Read without consuming, because the later deleting actions still need the file.
    ReadDeleteInfo(&info, false);
    g_language = info.language;
    if (!HasUserDisplay())
    {
        // Nobody to ask: the user data stays.
        Trace("no display to ask on, the user data stays");
        return kActionSuccess;
    }
    // The product's windows stand aside while the question is asked.
    const std::u16string name = platform::base::Utf8ToUtf16(product);
    static_cast<void>(AskProductWindows(name, true));
    Trace("End show windows");
    // The dialog runs in a child of its own, so that a display that cannot
    // be reached (Qt then ends its process) answers "keep" instead of
    // failing the installation.
    const pid_t child = fork();
    if (child == 0)
    {
        // _exit skips the exit handlers and the buffered output copied from the parent, which
        // would otherwise run or be written twice.
        _exit(ShowDeletePrompt(g_language) ? 0 : 1);
    }
    // A question nobody answers keeps the data too, and never holds the
    // installation for good.
    if (child > 0 && WaitForChild(child, kPromptBound) == kNotInTime)
    {
        Trace("the question was not answered in time, the user data stays");
    }
    // Reached after an answer, a timeout and a failed fork alike, so the windows are not left
    // standing aside.
    static_cast<void>(AskProductWindows(name, false));
    Trace("End show windows");
    return kActionSuccess;
}

// Asks nothing and leaves the flag untouched, so after NInitDeleteInfo alone the data stays.
UINT NPromptUser2(MSIHANDLE)
{
    Trace("NPromptUser2 Called, For silent uninstall.");
    return kActionSuccess;
}

// Succeeds whether or not anything was deleted, so leftover data does not fail the uninstall.
UINT NScrubber(MSIHANDLE)
{
    DeleteIfAsked(kSuiteData);
    return kActionSuccess;
}

UINT NDeleteNimbletUserData(MSIHANDLE)
{
    Trace("Delete user data " + ProcessText());
    DeleteIfAsked(kNimbletData);
    return kActionSuccess;
}

// Obeys the stored answer just as NScrubber does, but takes no installer handle and returns no
// result.
void NDeleteInfoDuringMaintanence()
{
    Trace("Delete user data during Maintanence " + ProcessText());
    DeleteIfAsked(kSuiteData);
}

void NDeleteNimbletInfoDuringMaintanence()
{
    Trace("Delete user data during Maintanence " + ProcessText());
    DeleteIfAsked(kNimbletData);
}

// Deletes without reading the stored answer, so the caller must already be sure; the same goes for
// NForceToDeleteNimbletUserData.
void NForceToScrubber()
{
    KxScrubber(kSuiteData);
}

void NForceToDeleteNimbletUserData()
{
    Trace("Begin to delete Nimblet user data");
    Trace(ProcessText());
    KxScrubber(kNimbletData);
}
