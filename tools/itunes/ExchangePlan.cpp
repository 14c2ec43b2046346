/*
 * Reads an exchange file's XML into a plan of playlist and track changes, or into a reason for
 * refusing it. ParseExchangePlan hands the text to a CPlanReader, which goes down from the
 * document to the folder control, the playlist entries and their tracks. The first refusal at any
 * level stops the reading and passes up as false, with the reason in m_error. Text is copied into
 * the plan, so nothing in it points into the XML document.
 */
#include "tools/itunes/ExchangePlan.h"

#include "lib/common/XmlPathHelpers.h"
#include "platform/base/case.h"
#include "platform/base/text.h"

#include <tinyxml2.h>

namespace
{
using tinyxml2::XMLElement;

// Names and paths are kept in the 260-character buffers iTunes' callers
// and the registry values use.
constexpr std::size_t kMaxText = MAX_PATH - 1;

// An unknown word gives nullopt, which drops the whole entry with its tracks. "None" is a real
// operation: the entry stays in the plan and its tracks are read.
std::optional<PlaylistOp> PlaylistOpOf(const std::string& word)
{
    using platform::base::EqualsAsciiNoCase;
    if (EqualsAsciiNoCase(word, "None"))
    {
        return PlaylistOp::None;
    }
    if (EqualsAsciiNoCase(word, "Insert"))
    {
        return PlaylistOp::Insert;
    }
    if (EqualsAsciiNoCase(word, "Rename"))
    {
        return PlaylistOp::Rename;
    }
    if (EqualsAsciiNoCase(word, "Delete"))
    {
        return PlaylistOp::Delete;
    }
    return std::nullopt;
}

// There is no "None" for tracks, so a track entry with that word is left out like one with an
// unknown word.
std::optional<TrackOp> TrackOpOf(const std::string& word)
{
    if (platform::base::EqualsAsciiNoCase(word, "Insert"))
    {
        return TrackOp::Insert;
    }
    if (platform::base::EqualsAsciiNoCase(word, "Delete"))
    {
        return TrackOp::Delete;
    }
    return std::nullopt;
}

// In the methods that return bool, false means the file is refused and m_error says why. True
// means reading goes on, which includes entries that were skipped, so it does not prove that
// something was added.
class CPlanReader
{
public:
    explicit CPlanReader(ExchangeKind kind) : m_kind(kind) {}

    LoadedExchange Read(std::string_view xml)
    {
        ExchangePlan plan;
        if (!ReadPlan(xml, plan))
        {
            // The plan may be partly filled by now; it is dropped, so a caller gets either a whole
            // plan or none.
            return {std::nullopt, m_error};
        }
        return {std::move(plan), {}};
    }

private:
    bool Refuse(std::string why)
    {
        m_error = std::move(why);
        return false;
    }

    // The text of the element after the key: the next "string" element, or
    // with anyElement the next element of any name. nullopt when the key,
    // that element or its text is missing.
    static std::optional<std::string> Value(XMLElement* dict, const char* key, bool anyElement)
    {
        XMLElement* keyElement = FindXmlChildByText(dict, key);
        if (keyElement == nullptr)
        {
            return std::nullopt;
        }
        // For a key followed by an "integer" and then a "string" element, the named search gives
        // the string's text, while anyElement gives the integer's.
        XMLElement* value = anyElement ? keyElement->NextSiblingElement()
                                       : keyElement->NextSiblingElement("string");
        // GetText gives null for an element without text, so an empty value is treated like a
        // missing key.
        if (value == nullptr || value->GetText() == nullptr)
        {
            return std::nullopt;
        }
        return std::string(value->GetText());
    }

    bool Text(const std::string& utf8, const char* what, std::u16string& text)
    {
        auto wide = platform::base::Utf8ToUtf16Strict(utf8);
        if (!wide)
        {
            return Refuse(std::string(what) + " is not UTF-8");
        }
        // The length is counted in UTF-16 units after the conversion: 259 pass and 260 are
        // refused, and a character outside the basic plane counts as two. The output is assigned
        // only after both checks.
        if (wide->size() > kMaxText)
        {
            return Refuse(std::string(what) + " is longer than 259 characters: " + utf8);
        }
        text = std::move(*wide);
        return true;
    }

    // A missing id is no error and leaves the output empty. Only a value that is present but
    // cannot be parsed refuses the file.
    bool Id(XMLElement* dict, const char* key, std::optional<PersistentId>& id)
    {
        auto text = Value(dict, key, false);
        if (!text)
        {
            return true;
        }
        id = ParsePersistentId(platform::base::Utf8ToUtf16(*text));
        return id ? true : Refuse(std::string(key) + " is no persistent id: " + *text);
    }

    bool ReadTrack(XMLElement* dict, std::vector<TrackEntry>& tracks)
    {
        auto word = Value(dict, "Operate", false);
        auto op = word ? TrackOpOf(*word) : std::nullopt;
        // Skipping comes before the other checks, so a malformed id or an overlong path in a
        // skipped entry does not refuse the file.
        if (!op)
        {
            return true;
        }
        TrackEntry track;
        track.op = *op;
        if (!Id(dict, "MediaPersistentID", track.id))
        {
            return false;
        }
        // Every track of the "TSY" kind thus has an id in the plan, while an "ITune" track without
        // one keeps nullopt.
        if (m_kind == ExchangeKind::TSY && !track.id)
        {
            track.id = PersistentId{};
        }
        auto path = Value(dict, "MediaPath", m_kind == ExchangeKind::TSY);
        if (path && !Text(*path, "MediaPath", track.path))
        {
            return false;
        }
        // Only an insertion needs a path; a deletion may come without one and then carries an
        // empty path.
        if (track.op == TrackOp::Insert && track.path.empty())
        {
            return Refuse("a track entry to " + *word + " has no \"MediaPath\"");
        }
        tracks.push_back(std::move(track));
        return true;
    }

    bool ReadPlaylist(XMLElement* dict, std::vector<PlaylistEntry>& entries)
    {
        auto word = Value(dict, "Operate", false);
        auto op = word ? PlaylistOpOf(*word) : std::nullopt;
        if (!op)
        {
            return true;
        }
        PlaylistEntry entry;
        entry.op = *op;
        // The "ITune" kind finds every playlist by its name; the "TSY" kind
        // needs one only to name a new playlist or to rename one.
        const bool anyElement = m_kind == ExchangeKind::TSY && *op == PlaylistOp::Insert;
        // A "TSY" insertion without a name is not refused here. Its name stays nullopt, so whoever
        // applies the plan has to allow for that.
        const bool needed = m_kind == ExchangeKind::ITune || *op == PlaylistOp::Rename;
        auto name = Value(dict, "PlaylistName", anyElement);
        if (name)
        {
            // Text writes into the string inside the optional, so that string must exist before it
            // is dereferenced.
            entry.name.emplace();
            if (!Text(*name, "PlaylistName", *entry.name))
            {
                return false;
            }
        }
        else if (needed)
        {
            return Refuse("a playlist entry to " + *word + " has no \"PlaylistName\"");
        }
        // For the "ITune" kind the id is not looked at, so a malformed one there does not refuse
        // the file.
        if (m_kind == ExchangeKind::TSY && !Id(dict, "PlaylistPersistentID", entry.id))
        {
            return false;
        }
        XMLElement* array = dict->FirstChildElement("array");
        for (XMLElement* track = array ? array->FirstChildElement("dict") : nullptr;
             track != nullptr; track = track->NextSiblingElement("dict"))
        {
            if (!ReadTrack(track, entry.tracks))
            {
                return false;
            }
        }
        // Entries keep the document's order, but skipped ones take no place: of three entries with
        // "Insert", an unknown word and "Delete", the last gets index 1.
        entries.push_back(std::move(entry));
        return true;
    }

    bool ReadFolderControl(XMLElement* top, ExchangePlan& plan)
    {
        // Takes the first "key" element whatever its text is, so the folder control must come
        // before any other key of the top dict.
        XMLElement* key = top->FirstChildElement("key");
        if (key == nullptr)
        {
            return Refuse("there is no folder control");
        }
        FolderControl folder;
        const char* enable = key->Attribute("Enable");
        // Only "false", in any letter case, disables the folder. A missing attribute or a value
        // such as "0" leaves it enabled.
        folder.enabled = enable == nullptr ||
                         !platform::base::EqualsAsciiNoCase(std::string_view(enable), "false");
        // A disabled folder needs no name: the key's text is not read and the name stays empty.
        if (folder.enabled)
        {
            const char* name = key->GetText();
            if (name == nullptr || name[0] == 0)
            {
                return Refuse("the folder control names no folder");
            }
            if (!Text(name, "the folder name", folder.name))
            {
                return false;
            }
        }
        plan.folder = std::move(folder);
        return true;
    }

    bool ReadPlan(std::string_view xml, ExchangePlan& plan)
    {
        tinyxml2::XMLDocument document;
        // The size is passed along because a string_view need not end in a zero byte.
        if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        {
            return Refuse(std::string("it is no XML document: ") + document.ErrorStr());
        }
        XMLElement* top = FindXmlNodeByPath(&document, "/plist/dict");
        if (top == nullptr)
        {
            return Refuse("it has no plist > dict");
        }
        if (m_kind == ExchangeKind::TSY && !ReadFolderControl(top, plan))
        {
            return false;
        }
        XMLElement* array = top->FirstChildElement("array");
        // Without an array the loop does not run, and the result is a valid plan with no entries.
        for (XMLElement* entry = array ? array->FirstChildElement("dict") : nullptr;
             entry != nullptr; entry = entry->NextSiblingElement("dict"))
        {
            if (!ReadPlaylist(entry, plan.entries))
            {
                return false;
            }
        }
        return true;
    }

    ExchangeKind m_kind;
    std::string m_error;
};
} // namespace

LoadedExchange ParseExchangePlan(ExchangeKind kind, std::string_view xml)
{
    // A new reader for each call means that no error text carries over from an earlier file.
    return CPlanReader(kind).Read(xml);
}
