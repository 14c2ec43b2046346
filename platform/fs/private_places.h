#pragma once

// What the suite makes for its user is the user's alone, whatever the umask
// and the mode of the home folder (useradd makes homes every user can
// read): every file it makes below the user's XDG data, config, state and
// cache folders and in its backup folder ("CorvanaTessaly" in the documents
// folder) is 0600 and every folder 0700; so are those XDG folders, and
// their parents below the home, when the suite makes them, as the XDG base
// directory rules ask. EnsureFolderTree, WriteFileAtomically and
// OpenFileForWriting give these modes by themselves; a writer that makes a
// file or folder on its own takes its mode from ModeForNewFile or
// ModeForNewFolder.
//
// Elsewhere a new file or folder gets what the umask leaves of 0666 or
// 0777: the music, pictures and videos a sync brings to the PC, and the
// folders they go to, are the user's own documents and follow the user's
// own rules, as the documents folder itself does.
//
// TightenSuiteFolders closes to others what lies in the suite's own folders
// (below those places) from an older version that left it open; the
// programs call it as they start.
// Limits: a place is told by its path as the known folders name it, not
// by where a link leads; a file moved in from elsewhere keeps its mode
// until the next start.

#include "platform/base/export.h"

#include <cstdio>
#include <filesystem>
#include <sys/types.h>

CORVANA_PLATFORM_API_BEGIN

namespace platform::fs
{
// Whether a file or folder made at the path is the user's alone.
bool IsPrivatePlace(const std::filesystem::path& path);
// The mode to make a file with: 0600 in a private place, else 0666 (for
// the umask to cut).
mode_t ModeForNewFile(const std::filesystem::path& path);
// The same for a folder: 0700, else 0777.
mode_t ModeForNewFolder(const std::filesystem::path& path);

// What a writer asks for beyond its place: a backup is the user's alone
// wherever the user keeps it.
enum class Privacy
{
    ByPlace,
    Private,
};

// open() of a file for writing (flags as open's: O_WRONLY or O_RDWR with
// O_CREAT, O_TRUNC, O_APPEND, O_EXCL; O_CLOEXEC is added): made when missing
// with ModeForNewFile; one that is there, in a private place, loses what
// group and others may do with it. The descriptor is the caller's to
// close; -1 with errno set.
int OpenFileForWriting(const std::filesystem::path& path, int flags,
                       Privacy privacy = Privacy::ByPlace);
// The same as a stdio stream, the caller's to fclose; null with errno set.
std::FILE* OpenStreamForWriting(const std::filesystem::path& path, int flags,
                                Privacy privacy = Privacy::ByPlace);

// Takes group's and others' bits off every file and folder of this user's
// in the suite's own folders: "Corvana" and "corvana" in the data folder,
// "corvana" in the config, state and cache folders, the backup folder.
// Links are neither followed nor changed.
void TightenSuiteFolders();
} // namespace platform::fs
CORVANA_PLATFORM_API_END
