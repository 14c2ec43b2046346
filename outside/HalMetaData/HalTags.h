#pragma once

// Tags and embedded pictures between TagLib's files and a general property
// container, for every file kind TagLib writes (ID3v2, MP4, ASF, FLAC and
// Xiph comments).

#include "outside/HalMetaData/HalMetaData.h"

#include <taglib/tfile.h>
#include <vector>

namespace HalMetaData
{
void ReadTags(TagLib::File* file, IPropertyContainer* general);
// Sets the file's tags to the container's: an absent text clears the tag,
// a number is written when present, and the file's pictures become the
// container's.
void WriteTags(TagLib::File* file, IPropertyContainer* general);

// The bytes of the file's first embedded picture, the front cover when
// there is one; empty when it has none.
std::vector<unsigned char> FirstPictureOf(TagLib::File* file);

// For the plain audio kinds.
const char16_t* MimeTypeOf(TagLib::File* file);
const char16_t* FormatOf(TagLib::File* file);
const char16_t* CodecOf(TagLib::File* file);

// A new stream at the end of the container, with one reference; null when
// it cannot be made.
IPropertyContainer* AppendStream(IMetaDataContainer* metadata);
} // namespace HalMetaData
