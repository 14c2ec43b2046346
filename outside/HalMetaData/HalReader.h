#pragma once

// Reading a media file from a stream into a metadata container: pictures
// through Qt's image codecs and libexif; tags, embedded pictures and the
// properties of plain audio through TagLib; the streams of containers that
// may carry video (and of files TagLib does not know) through libavformat.

#include "outside/HalMetaData/HalMetaData.h"

namespace HalMetaData
{
struct ReadOptions
{
    // Thorough reads decode the start of every stream for its parameters;
    // fast ones take what the file's headers say.
    bool thorough = false;
};

// S_OK when any reader understood the file, E_FAIL otherwise.
[[nodiscard]] HRESULT ReadMedia(IStream* stream, IMetaDataContainer* metadata,
                                const ReadOptions& options);
} // namespace HalMetaData
