// A stand-in for the iTunes playlist plug-in as the link check asks it:
// iTunes is there, in a version whose playlists can be linked.

#include "lib/categories/ExternalPlaylist.h"

#include <string_view>

CORVANA_EXPORT INT32 NExternalPlaylist_GetGeneralInfos(INT32 count, WCHAR (*keys)[MAX_PATH],
                                                       WCHAR (*values)[MAX_PATH], INT32*)
{
    for (INT32 i = 0; i < count; ++i)
    {
        const std::u16string_view key(keys[i]);
        const std::u16string_view value = key == u"ITuneAppExist"     ? u"true"
                                          : key == u"ITuneAppVersion" ? u"9.0"
                                                                      : u"";
        value.copy(values[i], MAX_PATH - 1);
        values[i][value.size()] = 0;
    }
    return 0;
}
