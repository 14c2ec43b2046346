#pragma once

// The media player whose music library the profile follows
// ("MusicLinkLibrary"), the playlist plug-ins' information asked through
// the category library, and the process-wide holder that keeps the iTunes
// playlist plug-in loaded.

#include "platform/base/wintypes.h"

#include <string>
#include <vector>

class CComMediaMgt;

inline constexpr char16_t kLinkITunes[] = u"iTunes";
inline constexpr char16_t kLinkWindowsMediaPlayer[] = u"WindoweMediaPlayer";

void LoadExternLibraryHolder();
void DestroyExternLibraryHolder();

// The plug-in's values: its four folders ("songsheaf.dll" without
// presence) or whether it is installed and its version (presence, or
// "Queuesmith.dll"). Another key leaves the list as it was.
void GetExternPlaylistInfo(std::vector<std::u16string>* values, CComMediaMgt* manager,
                           const WCHAR* plugin, bool presence);
// Whether a plug-in's presence values (installed, version) name a player
// whose playlists can be linked: installed ("true" in any case) in a
// version whose first part starts with a number of at least `major`.
bool IsPresenceUsable(const std::vector<std::u16string>& values, int major);
bool IsITunesPluginUsable(CComMediaMgt* manager);
bool IsWMPPluginUsable(CComMediaMgt* manager);
bool IsITunesPluginEnabled(CComMediaMgt* manager);
bool IsWMPPluginEnabled(CComMediaMgt* manager);

// 0 iTunes, 1 Windows Media Player, -1 none.
INT32 GetMusicLinkLibrary();
// Stores the value in the profile (saved first), then switches the music
// manager's session to it; false when the value could not be stored.
bool SetMusicLinkLibrary(const WCHAR* value, CComMediaMgt* manager);
void ApplyMusicLinkLibrary(CComMediaMgt* manager, const WCHAR* value, bool withFolders);
