/*
 * Keeps a folder of .vcf files as an address book: it lists and parses the cards, finds them by
 * id, writes them with a check for outside changes and deletes them. ReadFile joins each parsed
 * card with the exact bytes and the file state taken from the same descriptor, and Write and
 * StillAsRead compare against these later. LoadAll rebuilds the map from id to file, which lookups
 * consult first and which Write and Remove keep current under the folder's lock. One folder object
 * is shared through a process-wide, counted state, so each CWABHelper::Init needs its Uninit, even
 * when Init returned false.
 */
#include "server/addressbook/VCardFolder.h"

#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/config/registry.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "server/addressbook/CardReader.h"
#include "server/addressbook/RolodeckCommon.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::base::Utf8ToUtf16;

namespace
{
std::u16string Wide(const std::filesystem::path& path)
{
    return platform::fs::WideFromPath(path);
}

bool IsCardFile(const std::filesystem::path& path)
{
    // The extension is compared in lower case, so "Anna.VCF" counts, while a name with a leading
    // dot, such as ".tmp.vcf", is passed over.
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext == ".vcf" && path.filename().string()[0] != '.';
}

// A file name may carry the id only when it holds no path or odd characters.
bool SafeStem(const std::string& id)
{
    // No '/' is allowed and a leading dot is refused, so an id such as "../x" never becomes a
    // path. At most 199 bytes leave room for ".vcf" within the usual 255-byte limit of a file
    // name.
    return !id.empty() && id.size() < 200 &&
           std::all_of(id.begin(), id.end(),
                       [](unsigned char c) {
                           return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '@';
                       }) &&
           id[0] != '.';
}
} // namespace

std::string NewCardUid()
{
    std::string text = platform::base::GuidToUtf8(platform::base::CreateGuid());
    // The GUID text must come with one enclosing character at each end, such as braces; both are
    // cut off here.
    text = text.substr(1, text.size() - 2);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string RevisionNow()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// When open fails, m_dir is negative and OpenFile and StatFile go by full paths instead. m_folder
// must stay declared before m_dir, because its value is used to open the descriptor.
CVCardFolder::CVCardFolder(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_dir(open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

CVCardFolder::~CVCardFolder()
{
    if (m_dir >= 0)
    {
        close(m_dir);
    }
}

int CVCardFolder::OpenFile(const std::filesystem::path& file) const
{
    // Path elements are compared as written, so another spelling of the same folder merely takes
    // the longer way below.
    if (m_dir >= 0 && file.parent_path() == m_folder)
    {
        return openat(m_dir, file.filename().c_str(), O_RDONLY | O_CLOEXEC);
    }
    return open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

int CVCardFolder::StatFile(const std::filesystem::path& file, struct stat* info) const
{
    if (m_dir >= 0 && file.parent_path() == m_folder)
    {
        // Flag 0 follows symbolic links, as openat does in OpenFile, so the inode seen here is
        // comparable with the one ReadFile took.
        return fstatat(m_dir, file.filename().c_str(), info, 0);
    }
    return stat(file.c_str(), info);
}

// A file replaced by a rename normally shows another inode, and an edit in place another time or
// size. The time is joined into nanoseconds exactly as in ReadFile: 1 s and 500 ns give
// 1000000500. A file that is gone fails the lookup and gives false.
bool CVCardFolder::StillAsRead(const CFolderCard& card) const
{
    struct stat info
    {
    };
    return StatFile(card.file, &info) == 0 &&
           static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec ==
               card.changed &&
           static_cast<std::uint64_t>(info.st_size) == card.size &&
           static_cast<std::uint64_t>(info.st_ino) == card.inode;
}

std::optional<CFolderCard> CVCardFolder::ReadFile(const std::filesystem::path& file)
{
    // The state comes from the open file itself, so it describes the bytes read.
    const int fd = OpenFile(file);
    if (fd < 0)
    {
        return std::nullopt;
    }
    struct stat info
    {
    };
    std::string content;
    // A directory named like a card opens without error, so the file type is tested before
    // anything is read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok)
    {
        content.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        // Fills the presized text first, then probes for the end. For a file of 100 bytes the
        // first read normally brings all 100 and the second returns 0, which ends the loop; if the
        // file has grown, the extra bytes are appended and the probing goes on.
        for (;;)
        {
            ssize_t n;
            if (done < content.size())
            {
                n = read(fd, content.data() + done, content.size() - done);
            }
            else
            {
                // The end is found (or the file grew meanwhile) without
                // growing the text of every file.
                char more[4096];
                n = read(fd, more, sizeof more);
                if (n > 0)
                {
                    content.append(more, static_cast<std::size_t>(n));
                    done += static_cast<std::size_t>(n);
                    continue;
                }
            }
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                // Zero is the end of the file, also when it shrank after fstat; a negative result
                // is a real error, since EINTR was retried above.
                ok = n == 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Cuts the unfilled tail of a file that proved shorter than its stated size, so that no
        // padding zeros reach the parser.
        content.resize(done);
    }
    close(fd);
    if (!ok)
    {
        RolodeckLog(u"CWABAddrBook:: cannot read %s", Wide(file).c_str());
        return std::nullopt;
    }
    std::optional<CVCard> card = CVCard::Parse(content);
    if (!card)
    {
        RolodeckLog(u"CWABAddrBook:: skipped malformed card %s", Wide(file).c_str());
        return std::nullopt;
    }
    std::string id = ReadUid(*card);
    if (id.empty())
    {
        id = file.stem().string();
    }
    // The values fill the members in their declared order, so both lists must change together. The
    // raw bytes go along because Write compares them with the file.
    return CFolderCard{file,
                       id,
                       std::move(*card),
                       std::move(content),
                       static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                           info.st_mtim.tv_nsec,
                       static_cast<std::uint64_t>(info.st_size),
                       static_cast<std::uint64_t>(info.st_ino)};
}

std::vector<CFolderCard> CVCardFolder::LoadAll(std::vector<std::filesystem::path>* unreadable)
{
    std::vector<std::string> names;
    std::error_code error;
    // With an error code given, a failed listing ends the loop instead of throwing, and the names
    // found so far are still loaded.
    for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error))
    {
        std::string name = it->path().filename().string();
        if (IsCardFile(name))
        {
            names.push_back(std::move(name));
        }
    }
    if (error)
    {
        RolodeckLog(u"CWABAddrBook:: cannot list %s (%hs)", Wide(m_folder).c_str(),
                    error.message().c_str());
    }
    // Directory order is arbitrary. Sorting fixes the order of the result and also which file wins
    // a repeated UID: of a.vcf and b.vcf, a.vcf is kept.
    std::sort(names.begin(), names.end());
    std::vector<CFolderCard> cards;
    cards.reserve(names.size());
    std::unordered_map<std::string, std::filesystem::path> ids;
    ids.reserve(names.size());
    for (const std::string& name : names)
    {
        const std::filesystem::path file = m_folder / name;
        std::optional<CFolderCard> card = ReadFile(file);
        if (!card)
        {
            // A file that cannot be read or parsed costs only itself.
            if (unreadable)
            {
                unreadable->push_back(file);
            }
            continue;
        }
        // emplace leaves an existing entry alone, so the map still names the earlier file for the
        // log. The repeated file goes into neither the result nor the unreadable list.
        if (!ids.emplace(card->id, file).second)
        {
            RolodeckLog(u"CWABAddrBook:: %s repeats the UID of %s; skipped", Wide(file).c_str(),
                        Wide(ids[card->id]).c_str());
            continue;
        }
        cards.push_back(std::move(*card));
    }
    // Locked only for the swap, after all the file reading, so other threads' lookups do not wait
    // for the disk. Replacing the whole map also drops the ids of vanished files.
    std::lock_guard guard(m_lock);
    m_files = std::move(ids);
    return cards;
}

// Tries the cheapest way first: the map, then a file named after the id, then a full reload. The
// answer may be out of date, so ReadById still compares the id found in the file.
std::optional<std::filesystem::path> CVCardFolder::FileOf(const std::string& id)
{
    {
        // This guard must end before LoadAll is called, which takes the same non-recursive mutex.
        std::lock_guard guard(m_lock);
        auto found = m_files.find(id);
        if (found != m_files.end())
        {
            return found->second;
        }
    }
    if (SafeStem(id))
    {
        std::filesystem::path file = FileFor(id);
        std::error_code error;
        if (std::filesystem::exists(file, error))
        {
            return file;
        }
    }
    // A card made since the last load under another name: look once.
    LoadAll();
    std::lock_guard guard(m_lock);
    auto found = m_files.find(id);
    return found != m_files.end() ? std::optional(found->second) : std::nullopt;
}

std::optional<CFolderCard> CVCardFolder::ReadById(const std::string& id)
{
    std::optional<std::filesystem::path> file = FileOf(id);
    if (!file)
    {
        return std::nullopt;
    }
    std::optional<CFolderCard> card = ReadFile(*file);
    if (card && card->id != id)
    {
        return std::nullopt; // the file now holds another card
    }
    return card;
}

std::filesystem::path CVCardFolder::FileFor(const std::string& uid) const
{
    return m_folder / (uid + ".vcf");
}

WriteResult CVCardFolder::Write(const std::filesystem::path& file, const CVCard& card,
                                const std::optional<std::string>& expected)
{
    // All the bytes are compared, not just time and size as in StillAsRead. A file that can no
    // longer be read counts as changed.
    if (expected)
    {
        std::optional<std::string> now = platform::fs::ReadFileContent(file);
        if (!now || *now != *expected)
        {
            return WriteResult::Changed;
        }
    }
    if (!platform::fs::WriteFileAtomically(file, card.Serialize()))
    {
        RolodeckLog(u"CWABAddrBook:: cannot write %s", Wide(file).c_str());
        return WriteResult::Failed;
    }
    std::string id = ReadUid(card);
    // Makes a new card findable without a reload. A card without a UID goes by its file's stem, so
    // there is no id to enter here.
    if (!id.empty())
    {
        std::lock_guard guard(m_lock);
        m_files[id] = file;
    }
    return WriteResult::Written;
}

bool CVCardFolder::Remove(const std::string& id)
{
    std::optional<CFolderCard> card = ReadById(id);
    if (!card)
    {
        return false; // gone, or not a card of ours to remove
    }
    std::error_code error;
    // This is also false when the file vanished after the read. The map entry is dropped only
    // after a successful removal.
    if (!std::filesystem::remove(card->file, error))
    {
        return false;
    }
    std::lock_guard guard(m_lock);
    m_files.erase(id);
    return true;
}

namespace
{
// refs counts failed Init calls too, so folder can be null while refs is above zero. Both members
// are used only under lock.
struct HelperState
{
    std::mutex lock;
    LONG refs = 0;
    std::shared_ptr<CVCardFolder> folder;
};

HelperState& Helper()
{
    static HelperState state;
    return state;
}
} // namespace

std::filesystem::path CWABHelper::FolderPath()
{
    using namespace platform::config;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", 0,
                     KEY_READ, &key) == ERROR_SUCCESS)
    {
        char16_t value[1040] = {};
        // One character of the buffer is held back from the query, so at most 1039 of the 1040 are
        // filled and the zeroed last one ends the text.
        DWORD size = sizeof value - sizeof(char16_t);
        DWORD type = 0;
        const LONG read = RegQueryValueEx(key, static_cast<const char16_t*>(nullptr), nullptr,
                                          &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        // A missing or empty value, or one of another type, falls through to the default folder.
        if (read == ERROR_SUCCESS && type == REG_SZ && value[0])
        {
            return platform::fs::PathFromWide(value);
        }
    }
    std::optional<std::filesystem::path> data =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::LocalAppData);
    return data ? *data / "contacts" : std::filesystem::path();
}

bool CWABHelper::Init(bool lookUp)
{
    HelperState& state = Helper();
    std::lock_guard guard(state.lock);
    // Counted before anything can fail, so a caller owes an Uninit after a false result as well.
    ++state.refs;
    RolodeckLog(u"CWABHelper::Init, RefCount=%d", state.refs);
    if (!lookUp && state.folder)
    {
        return true; // an item or group of a book that found the folder
    }
    std::filesystem::path path = FolderPath();
    std::error_code error;
    if (path.empty() || !std::filesystem::is_directory(path, error))
    {
        RolodeckLog(u"CWABHelper::Init, no address-book folder %s", Wide(path).c_str());
        return false;
    }
    // An unchanged path keeps the present object and its id map. After a change of the setting,
    // holders of the old folder go on using it until they let go.
    if (!state.folder || state.folder->Path() != path)
    {
        state.folder = std::make_shared<CVCardFolder>(path);
    }
    return true;
}

void CWABHelper::Uninit()
{
    HelperState& state = Helper();
    std::lock_guard guard(state.lock);
    if (state.refs <= 0)
    {
        RolodeckLog(u"CWABHelper::Uninit without Init");
        return;
    }
    --state.refs;
    RolodeckLog(u"CWABHelper::Uninit, RefCount=%d", state.refs);
    if (state.refs == 0)
    {
        // Drops only this reference; a book that took Folder() keeps the object alive.
        state.folder.reset();
    }
}

std::shared_ptr<CVCardFolder> CWABHelper::Folder()
{
    HelperState& state = Helper();
    std::lock_guard guard(state.lock);
    return state.folder;
}

LONG CWABHelper::RefCount()
{
    HelperState& state = Helper();
    std::lock_guard guard(state.lock);
    return state.refs;
}
