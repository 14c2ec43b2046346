/*
 * Keeps the player's library on disk as XSPF files, one XML document per playlist, beside the
 * media files found in the music folder. Open yields a library only if that folder exists;
 * Playlists and NewPlaylist then hand out CXspfPlaylist objects, each holding its parsed document
 * and a list of media records that point into it. Edits go through Change, which alters the
 * document, writes the whole file and, if that fails, reads the file back. Code that deletes or
 * reloads nodes must keep the record list in step, because the records hold raw element pointers.
 */
#include "lib/plugins/wmplaylist/XspfLibrary.h"

#include "lib/plugins/wmplaylist/MusicFiles.h"
#include "platform/base/case.h"
#include "platform/base/percent_encoding.h"
#include "platform/base/text.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/known_folders.h"
#include "platform/fs/paths.h"
#include "platform/fs/trash.h"

#include <algorithm>
#include <tinyxml2.h>

namespace stdfs = std::filesystem;

namespace
{
constexpr const char* kNamespace = "http://xspf.org/ns/0/";
constexpr std::u16string_view kExtension = u".xspf";
constexpr std::string_view kFileScheme = "file://";

// Element names compare without a namespace prefix.
bool IsNamed(const tinyxml2::XMLElement* pElement, std::string_view name)
{
    std::string_view full = pElement->Name();
    const std::size_t colon = full.find(':');
    return (colon == std::string_view::npos ? full : full.substr(colon + 1)) == name;
}

// Looks at direct children only and returns the first match, or null.
tinyxml2::XMLElement* Child(tinyxml2::XMLElement* pParent, std::string_view name)
{
    for (auto* pChild = pParent->FirstChildElement(); pChild != nullptr;
         pChild = pChild->NextSiblingElement())
    {
        if (IsNamed(pChild, name))
        {
            return pChild;
        }
    }
    return nullptr;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case to lower: 'F' (0x46) becomes 'f' (0x66), which gives 15.
    // Digits have already returned above.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Only a "%" followed by two hex digits is decoded: "a%20b" becomes "a b", while "100%"
        // and "%zz" stay as written.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0)
        {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        }
        else
        {
            bytes += text[i];
        }
    }
    return bytes;
}

bool HasScheme(std::string_view location)
{
    const std::size_t colon = location.find(':');
    // A single letter before the colon does not count as a scheme, so "C:/a.mp3" is handled as a
    // path while "http:" is a scheme.
    return colon != std::string_view::npos && colon > 1 &&
           std::all_of(location.begin(), location.begin() + colon,
                       [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                  c == '-' || c == '.';
                       });
}

// The path a location names; a location of another scheme stays as it is.
std::u16string PathOfLocation(std::string_view location, const stdfs::path& folder)
{
    if (location.starts_with(kFileScheme))
    {
        std::string_view rest = location.substr(kFileScheme.size());
        if (rest.starts_with("localhost/"))
        {
            rest.remove_prefix(9);
        }
        return platform::base::Utf8ToUtf16(PercentDecode(rest));
    }
    if (HasScheme(location))
    {
        return platform::base::Utf8ToUtf16(location);
    }
    // A relative location counts from the playlist's own folder: "../a.mp3" in "/m/Playlists"
    // gives "/m/a.mp3". An absolute path replaces the folder when joined.
    return platform::fs::WideFromPath((folder / PercentDecode(location)).lexically_normal());
}

// The counterpart of the file branch of PathOfLocation: the path is encoded as UTF-8 bytes, so
// what Append writes can be read back by Load.
std::string LocationOfPath(std::u16string_view path)
{
    return std::string(kFileScheme) +
           platform::base::PercentEncode(platform::base::Utf16ToUtf8(path), "/-._~");
}

class CXspfMedia final : public IPlayerMedia
{
public:
    CXspfMedia(tinyxml2::XMLElement* pTrack, std::u16string path)
        : m_pTrack(pTrack), m_strPath(std::move(path))
    {
    }
    const std::u16string& SourceUrl() const override { return m_strPath; }
    tinyxml2::XMLElement* Track() const { return m_pTrack; }

private:
    // Owned by the playlist's document, not by this record. It dangles once the element is deleted
    // or the document is cleared, though the path remains usable.
    tinyxml2::XMLElement* m_pTrack;
    std::u16string m_strPath;
};

class CXspfPlaylist final : public IPlayerPlaylist
{
public:
    explicit CXspfPlaylist(stdfs::path path) : m_path(std::move(path)) {}

    bool Load()
    {
        // The records go first, since clearing the document frees the elements they point to.
        m_tracks.clear();
        m_doc.Clear();
        const std::optional<std::string> content = platform::fs::ReadFileContent(m_path);
        if (!content || m_doc.Parse(content->data(), content->size()) != tinyxml2::XML_SUCCESS ||
            m_doc.RootElement() == nullptr || !IsNamed(m_doc.RootElement(), "playlist"))
        {
            return false;
        }
        if (tinyxml2::XMLElement* pList = Child(m_doc.RootElement(), "trackList"))
        {
            for (auto* pTrack = pList->FirstChildElement(); pTrack != nullptr;
                 pTrack = pTrack->NextSiblingElement())
            {
                tinyxml2::XMLElement* pLocation =
                    IsNamed(pTrack, "track") ? Child(pTrack, "location") : nullptr;
                // A track without location text gets no record, but its element stays in the
                // document and is written back by later saves.
                if (pLocation != nullptr && pLocation->GetText() != nullptr)
                {
                    m_tracks.push_back(std::make_shared<CXspfMedia>(
                        pTrack, PathOfLocation(pLocation->GetText(), m_path.parent_path())));
                }
            }
        }
        return true;
    }

    // A new playlist's document: the root and its title.
    bool Create(std::u16string_view name)
    {
        m_doc.Clear();
        m_doc.InsertEndChild(m_doc.NewDeclaration());
        tinyxml2::XMLElement* pRoot = m_doc.NewElement("playlist");
        pRoot->SetAttribute("version", "1");
        pRoot->SetAttribute("xmlns", kNamespace);
        // The root must be in the document before SetText runs, because SetText finds it through
        // RootElement.
        m_doc.InsertEndChild(pRoot);
        SetText("title", name);
        pRoot->InsertEndChild(m_doc.NewElement("trackList"));
        return Save();
    }

    std::u16string Name() const override
    {
        // A playlist without a title goes by its file name without the extension.
        const std::u16string title = Text("title");
        return title.empty() ? platform::fs::WideFromPath(m_path.stem()) : title;
    }
    std::u16string Author() const override { return Text("creator"); }
    std::u16string SourceUrl() const override { return platform::fs::WideFromPath(m_path); }
    std::vector<std::shared_ptr<IPlayerMedia>> Items() const override
    {
        // The copies share the records in m_tracks, so a media object from this list can later be
        // recognised by its address in Remove.
        return {m_tracks.begin(), m_tracks.end()};
    }

    bool SetName(std::u16string_view name) override
    {
        return Change([&] { SetText("title", name); });
    }
    bool SetAuthor(std::u16string_view author) override
    {
        return Change([&] { SetText("creator", author); });
    }

    std::shared_ptr<IPlayerMedia> Append(std::u16string_view path) override
    {
        tinyxml2::XMLElement* pTrack = nullptr;
        // On failure the document has been reloaded and pTrack no longer points to a live element,
        // so it must not be used.
        if (!Change(
                [&]
                {
                    tinyxml2::XMLElement* pList = Child(m_doc.RootElement(), "trackList");
                    if (pList == nullptr)
                    {
                        pList = m_doc.NewElement("trackList");
                        m_doc.RootElement()->InsertEndChild(pList);
                    }
                    pTrack = m_doc.NewElement("track");
                    tinyxml2::XMLElement* pLocation = m_doc.NewElement("location");
                    pLocation->SetText(LocationOfPath(path).c_str());
                    pTrack->InsertEndChild(pLocation);
                    pList->InsertEndChild(pTrack);
                }))
        {
            return nullptr;
        }
        // The record is added only after the save, so m_tracks never lists a track that the file
        // lacks because of a failed write.
        m_tracks.push_back(std::make_shared<CXspfMedia>(pTrack, std::u16string(path)));
        return m_tracks.back();
    }

    bool Remove(const IPlayerMedia& media) override
    {
        // Matching by address, not by path, removes the chosen entry even when the same file is
        // listed twice. A record from before a reload is not found, so its stale element pointer
        // is never followed.
        auto it = std::find_if(m_tracks.begin(), m_tracks.end(),
                               [&](const auto& pTrack) { return pTrack.get() == &media; });
        if (it == m_tracks.end())
        {
            return false;
        }
        tinyxml2::XMLElement* pTrack = (*it)->Track();
        if (!Change([&] { pTrack->Parent()->DeleteChild(pTrack); }))
        {
            return false;
        }
        // The element is already freed here; pTrack serves only as a value to compare and must not
        // be dereferenced.
        m_tracks.erase(std::find_if(m_tracks.begin(), m_tracks.end(),
                                    [&](const auto& pEntry) { return pEntry->Track() == pTrack; }));
        return true;
    }

    bool Clear() override
    {
        return Change(
            [&]
            {
                for (const auto& pTrack : m_tracks)
                {
                    pTrack->Track()->Parent()->DeleteChild(pTrack->Track());
                }
                // Emptied inside the edit, right after the elements are freed. If the save then
                // fails, Load fills the list again from the file.
                m_tracks.clear();
            });
    }

private:
    std::u16string Text(std::string_view name) const
    {
        // Child takes a mutable element, hence the cast; nothing is changed here. A missing
        // element and one without text both give an empty string.
        auto* pRoot = const_cast<tinyxml2::XMLDocument&>(m_doc).RootElement();
        tinyxml2::XMLElement* pElement = pRoot != nullptr ? Child(pRoot, name) : nullptr;
        return pElement != nullptr && pElement->GetText() != nullptr
                   ? platform::base::Utf8ToUtf16(pElement->GetText())
                   : std::u16string();
    }

    void SetText(std::string_view name, std::u16string_view text)
    {
        tinyxml2::XMLElement* pRoot = m_doc.RootElement();
        tinyxml2::XMLElement* pElement = Child(pRoot, name);
        if (pElement == nullptr)
        {
            // XSPF puts title and creator before the track list.
            pElement = m_doc.NewElement(std::string(name).c_str());
            tinyxml2::XMLElement* pList = Child(pRoot, "trackList");
            if (pList != nullptr && pList->PreviousSibling() != nullptr)
            {
                // The new element lands directly before the track list: with title and trackList
                // present, a new creator makes the order title, creator, trackList.
                pRoot->InsertAfterChild(pList->PreviousSibling(), pElement);
            }
            else if (pList != nullptr)
            {
                pRoot->InsertFirstChild(pElement);
            }
            else
            {
                pRoot->InsertEndChild(pElement);
            }
        }
        pElement->SetText(platform::base::Utf16ToUtf8(text).c_str());
    }

    // Applies the edit and stores the file; when it cannot be stored the
    // playlist is read again, as the file still holds it.
    template <typename Edit>
    bool Change(Edit edit)
    {
        // Without a root there is nothing to edit, and the edits dereference it without a check of
        // their own.
        if (m_doc.RootElement() == nullptr)
        {
            return false;
        }
        edit();
        if (Save())
        {
            return true;
        }
        // Load makes new records, so media objects handed out earlier no longer belong to this
        // playlist after a failed save.
        Load();
        return false;
    }

    bool Save()
    {
        tinyxml2::XMLPrinter printer;
        m_doc.Print(&printer);
        // CStrSize counts the terminating null, which must not end up in the file.
        return platform::fs::WriteFileAtomically(
            m_path,
            std::string_view(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)));
    }

    stdfs::path m_path;
    tinyxml2::XMLDocument m_doc;
    std::vector<std::shared_ptr<CXspfMedia>> m_tracks;
};

// The library's media files as a playlist that cannot be edited.
class CAllMedia final : public IPlayerPlaylist
{
public:
    explicit CAllMedia(std::vector<std::shared_ptr<IPlayerMedia>> items) : m_items(std::move(items))
    {
    }
    std::u16string Name() const override { return u"All Music"; }
    std::u16string Author() const override { return {}; }
    // The empty address tells RemovePlaylist that no file stands behind this playlist.
    std::u16string SourceUrl() const override { return {}; }
    std::vector<std::shared_ptr<IPlayerMedia>> Items() const override { return m_items; }
    bool SetName(std::u16string_view) override { return false; }
    bool SetAuthor(std::u16string_view) override { return false; }
    std::shared_ptr<IPlayerMedia> Append(std::u16string_view) override { return nullptr; }
    bool Remove(const IPlayerMedia&) override { return false; }
    bool Clear() override { return false; }

private:
    std::vector<std::shared_ptr<IPlayerMedia>> m_items;
};

class CFileMedia final : public IPlayerMedia
{
public:
    explicit CFileMedia(std::u16string path) : m_strPath(std::move(path)) {}
    const std::u16string& SourceUrl() const override { return m_strPath; }

private:
    std::u16string m_strPath;
};

// A file name for a playlist name: no folder separators or control
// characters, not hidden.
std::u16string FileNameOf(std::u16string_view name)
{
    std::u16string file;
    for (char16_t c : name)
    {
        file += c == u'/' || c == u'\\' || c < 0x20 ? u'_' : c;
    }
    // An empty name becomes "_" and ".mix" becomes "_.mix"; the check follows the replacement, so
    // "AC/DC" simply gives "AC_DC".
    if (file.empty() || file.front() == u'.')
    {
        file.insert(file.begin(), u'_');
    }
    // Leaves room for the extension and a number such as " (2)" that NewPlaylist adds.
    return file.substr(0, 200);
}
} // namespace

std::shared_ptr<CXspfLibrary> CXspfLibrary::Open()
{
    // Asking makes no folder: without the user's music folder there is no library.
    const std::optional<stdfs::path> music =
        platform::fs::GetKnownFolder(platform::fs::KnownFolder::Music);
    std::error_code error;
    if (!music || !stdfs::is_directory(*music, error))
    {
        return nullptr;
    }
    // The playlist folder need not exist yet; NewPlaylist creates it when the first playlist is
    // made.
    return std::make_shared<CXspfLibrary>(*music, *music / "Playlists");
}

CXspfLibrary::CXspfLibrary(stdfs::path musicFolder, stdfs::path playlistFolder)
    : m_musicFolder(std::move(musicFolder)), m_playlistFolder(std::move(playlistFolder))
{
}

std::shared_ptr<IPlayerPlaylist> CXspfLibrary::AllMedia()
{
    const std::optional<std::vector<std::string>> files =
        ListMusicFiles(m_musicFolder, m_playlistFolder);
    // A listing that failed gives null, which a caller can tell from a music folder without files,
    // where the playlist is merely empty.
    if (!files)
    {
        return nullptr;
    }
    std::vector<std::shared_ptr<IPlayerMedia>> items;
    items.reserve(files->size());
    for (const std::string& file : *files)
    {
        items.push_back(std::make_shared<CFileMedia>(platform::base::Utf8ToUtf16Escaped(file)));
    }
    return std::make_shared<CAllMedia>(std::move(items));
}

bool CXspfLibrary::Playlists(std::vector<std::shared_ptr<IPlayerPlaylist>>& out)
{
    out.clear();
    std::error_code error;
    if (!stdfs::exists(m_playlistFolder, error))
    {
        // A folder that is not there yet means no playlists and counts as success; only a failed
        // check is an error.
        return !error;
    }
    stdfs::directory_iterator it(m_playlistFolder, error);
    if (error)
    {
        return false;
    }
    std::vector<stdfs::path> files;
    for (; it != stdfs::directory_iterator(); it.increment(error))
    {
        if (error)
        {
            return false;
        }
        const std::u16string name = platform::fs::WideFromPath(it->path().filename());
        // The name must be longer than the extension, so a file called just ".xspf" is passed
        // over; the test also keeps substr within range.
        if (it->is_regular_file(error) && name.size() > kExtension.size() &&
            platform::base::EqualsNoCase(
                std::u16string_view(name).substr(name.size() - kExtension.size()), kExtension))
        {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified, so sorting by path gives the same order on each read.
    std::sort(files.begin(), files.end());
    for (const stdfs::path& file : files)
    {
        auto pPlaylist = std::make_shared<CXspfPlaylist>(file);
        // A file that cannot be read or is not a playlist is left out without failing the others.
        if (pPlaylist->Load())
        {
            out.push_back(std::move(pPlaylist));
        }
    }
    return true;
}

std::shared_ptr<IPlayerPlaylist> CXspfLibrary::NewPlaylist(std::u16string_view name)
{
    std::error_code error;
    stdfs::create_directories(m_playlistFolder, error);
    if (error)
    {
        return nullptr;
    }
    const std::u16string base = FileNameOf(name);
    stdfs::path file =
        m_playlistFolder / platform::fs::PathFromWide(base + std::u16string(kExtension));
    // Looks for a free name: if "Mix.xspf" exists, "Mix (2).xspf" is tried next, up to "Mix
    // (1000).xspf". An error also enters the loop, so that it ends in null and is not taken for a
    // free name.
    for (int n = 2; stdfs::exists(file, error) || error; ++n)
    {
        if (error || n > 1000)
        {
            return nullptr;
        }
        file = m_playlistFolder /
               platform::fs::PathFromWide(base + u" (" +
                                          platform::base::Utf8ToUtf16(std::to_string(n)) + u")" +
                                          std::u16string(kExtension));
    }
    auto pPlaylist = std::make_shared<CXspfPlaylist>(file);
    // The title keeps the name as given; only the file name was altered, so "AC/DC" still shows
    // with its slash.
    return pPlaylist->Create(name) ? pPlaylist : nullptr;
}

bool CXspfLibrary::IsInPlaylistFolder(const stdfs::path& file) const
{
    std::error_code error;
    // Links and ".." are resolved on both sides before comparing, so two spellings of one folder
    // match. A file that does not exist fails here.
    const stdfs::path real = stdfs::canonical(file, error);
    if (error)
    {
        return false;
    }
    const stdfs::path folder = stdfs::canonical(m_playlistFolder, error);
    // The file must lie directly in the folder: "/m/Playlists/a.xspf" passes,
    // "/m/Playlists/old/a.xspf" does not.
    return !error && real.parent_path() == folder;
}

bool CXspfLibrary::RemovePlaylist(const IPlayerPlaylist& playlist)
{
    const std::u16string source = playlist.SourceUrl();
    // A playlist without a file, such as the one from AllMedia, has nothing to remove, and that
    // counts as success.
    if (source.empty())
    {
        return true;
    }
    const stdfs::path file = platform::fs::PathFromWide(source);
    // Only a playlist file of the library itself goes, and to the trash.
    return IsInPlaylistFolder(file) && !stdfs::is_symlink(file) && platform::fs::MoveToTrash(file);
}
