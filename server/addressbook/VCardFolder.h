#pragma once

// The system address-book kind on this system: a folder of vCard files
// (one card per ".vcf" file, vCard 3.0, the layout that command-line
// address books and CardDAV sync tools share), with groups as group cards
// (KIND:group with MEMBER lines) in the same folder. The folder is
// "contacts" in the user's data folder unless the setting "Wab File Name"
// of the WAB's registry key names another.
//
// Guarantees: a card is written through a temporary file and a rename, so
// a reader (and a crash) sees the old card or the new one; a write made on
// a card read earlier first checks that the file still holds what was read
// and otherwise reports a changed object; a file that does not parse as one
// vCard is logged and skipped and never written over or removed. Limits:
// nothing locks the folder against another program between the check and
// the rename; vCard 2.1 files with quoted-printable lines count as malformed.

#include "platform/base/wintypes.h"
#include "server/addressbook/VCard.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct stat;

struct CFolderCard
{
    std::filesystem::path file;
    std::string id; // the UID, or the file's stem when the card has none
    CVCard card;
    std::string content; // the file's bytes, as read
    // The file's state when it was read (changed time, size, inode), to tell
    // whether it still holds what was read without reading it again.
    std::int64_t changed = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
};

enum class WriteResult
{
    Written,
    Changed, // the file no longer holds what was read
    Failed,
};

class CVCardFolder
{
public:
    explicit CVCardFolder(std::filesystem::path folder);
    ~CVCardFolder();
    CVCardFolder(const CVCardFolder&) = delete;
    CVCardFolder& operator=(const CVCardFolder&) = delete;

    const std::filesystem::path& Path() const { return m_folder; }

    // Every card of the folder, in file-name order; malformed and unreadable
    // files are logged and left out, and listed by `unreadable` (their file).
    std::vector<CFolderCard> LoadAll(std::vector<std::filesystem::path>* unreadable = nullptr);
    // One card by its entry id's text (UID or file stem).
    std::optional<CFolderCard> ReadById(const std::string& id);
    std::optional<CFolderCard> ReadFile(const std::filesystem::path& file);
    // Writes the card into its file; with `expected`, only while the file
    // still holds those bytes.
    WriteResult Write(const std::filesystem::path& file, const CVCard& card,
                      const std::optional<std::string>& expected);
    // A new card's file (named by its UID).
    std::filesystem::path FileFor(const std::string& uid) const;
    bool Remove(const std::string& id);
    // Whether the card's file is still as it was when the card was read.
    bool StillAsRead(const CFolderCard& card) const;

private:
    std::optional<std::filesystem::path> FileOf(const std::string& id);

    // Opens and looks up a file of the folder by its name, below the folder's
    // own descriptor (one short lookup instead of the whole path's).
    int OpenFile(const std::filesystem::path& file) const;
    int StatFile(const std::filesystem::path& file, struct stat* info) const;

    std::filesystem::path m_folder;
    int m_dir = -1;
    std::mutex m_lock;
    std::unordered_map<std::string, std::filesystem::path>
        m_files; // id -> file, from the last load
};

// The process-wide state of the system address-book kind (in place of the
// WAB library): the folder, looked up on the first reference, and a count
// of the objects of that kind, both under one lock.
class CWABHelper
{
public:
    // Takes a reference; true when the folder exists. An address book looks
    // the folder up afresh; its items and groups (lookUp false) count only.
    [[nodiscard]] static bool Init(bool lookUp = false);
    static void Uninit();
    static std::shared_ptr<CVCardFolder> Folder();
    static LONG RefCount();
    // Where the folder is (whether or not it exists).
    static std::filesystem::path FolderPath();
};

// A new card UID (a random UUID in lower case).
std::string NewCardUid();
// The current time as a vCard REV value (UTC).
std::string RevisionNow();
