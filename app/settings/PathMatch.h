#pragma once

// Which phone item a PC album or file stands for, by path: a PC path below
// the profile's root folder maps to the same path below the phone's root,
// one below the import folder to the phone path it was imported from, and
// any other to its whole path below the phone's root. Paths compare
// without case. Lookups go through hash indexes of the phone items' paths.

#include "app/settings/MediaItems.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class CComMediaMgt;

class CPathMatch
{
public:
    // The phone's media root (PhoneLibraryPath), the profile's root folder
    // and its import folder.
    CPathMatch(const std::u16string& phoneRoot, const std::u16string& rootFolder,
               const std::u16string& importFolder);
    // The full path of the phone manager's library (the root's first
    // sub-category), which stands for the phone's media root; the root item
    // itself is the playlist folder here. Empty without a manager.
    static std::u16string PhoneLibraryPath(CComMediaMgt* phone);

    // A phone item; the first one of a path wins.
    void AddPhoneItem(const std::u16string& phonePath, ItemID id);
    // The first phone item the PC path stands for; 0 when none.
    ItemID Find(const std::u16string& pcPath) const;
    // Remembers a PC path, for IsPaired.
    void AddPCPath(const std::u16string& pcPath);
    // Whether a remembered PC path stands for this phone path.
    bool IsPaired(const std::u16string& phonePath) const;
    // Whether the phone path and the PC path stand for each other.
    bool Matches(const std::u16string& phonePath, const std::u16string& pcPath) const;

private:
    struct Key
    {
        bool wholePath; // compared with the phone path itself, not its part after ":"
        std::u16string text;
    };
    std::optional<Key> KeyOf(const std::u16string& pcPath) const;
    static std::u16string PartAfterDrive(const std::u16string& phonePath);

    std::u16string m_strPhoneRoot;      // R
    std::u16string m_strPhoneRootLower; // R'
    std::u16string m_strRootFolder;
    std::u16string m_strImportFolder;
    std::unordered_map<std::u16string, ItemID> m_byPart;
    std::unordered_map<std::u16string, ItemID> m_byWhole;
    std::unordered_set<std::u16string> m_pcParts;
    std::unordered_set<std::u16string> m_pcWholes;
};
