#pragma once

// The picture files of the thumbnail cache, below the cache folder in the
// level folders of the cache-path scheme (CachePath.h).
//
// Guarantees: a picture is written whole as a temporary file (without a
// name where the file system allows it, writer_temporary.h) and only then
// given its own, so no reader finds a part of one; a write that fails, or a
// writer killed on the way, leaves no file. Every file and folder made takes
// the mode of the cache folder's place (private_places.h): a cache in the
// user's data folder is the user's alone. Where the file system makes no
// unnamed files a picture is 0600 wherever it lies, and what a killed writer
// left goes with the next picture of its folder. Not guaranteed: the
// pictures are not synced to the disk (they can be made again, and a row
// naming an empty file is forgotten).
// Cost: the place's modes are read once (ModesOf), and may serve every
// opening of the same cache; a picture costs one open, its writes and one
// link, and the level folders are made only when the open finds them
// missing.

#include "platform/base/wintypes.h"
#include "platform/com/stream.h"

#include <string>
#include <sys/types.h>

class CThumbnailFiles
{
public:
    struct Modes
    {
        mode_t file = 0666;
        mode_t folder = 0777;
    };
    // The modes of what is made below the folder, as its place has them.
    static Modes ModesOf(const std::u16string& folder);

    // Makes the cache folder (a separator at its end) when it is missing;
    // `modes` are ModesOf the folder.
    void Open(const std::u16string& cacheFolder, int depth, const Modes& modes);
    const Modes& FileModes() const { return m_modes; }

    // A picture's path; empty for an empty name or before Open.
    std::u16string PathOf(const WCHAR* name) const;
    // Whether the file is there with at least one byte.
    static bool IsUsable(const std::u16string& path);
    // Copies the stream of `streamSize` bytes from `offset` into the new
    // file `path`. False, with nothing left behind, when nothing is read, the
    // stream cannot be read whole or the file cannot be written.
    [[nodiscard]] bool Write(IStream* stream, UINT64 offset, UINT64 streamSize,
                             const std::u16string& path);
    static void Delete(const std::u16string& path);

private:
    [[nodiscard]] bool MakeLevelFolders(const std::u16string& path);

    std::u16string m_strFolder;
    int m_nDepth = 0;
    Modes m_modes;
};
