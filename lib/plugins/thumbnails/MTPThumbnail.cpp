/*
 * Opens the source file itself as the thumbnail stream, in the mode the caller passes in through
 * mode; any answer but S_OK becomes E_FAIL.
 */
#include "lib/plugins/filestream/BaseStream.h"
#include "lib/plugins/thumbnails/BaseThumbnail.h"

HRESULT CMTPThumbnail::LoadThumb(const SourceInfo* source, const WCHAR* path, INT, INT, bool,
                                 const WCHAR*, INT* mode, IStream** stream)
{
    if (path == nullptr)
    {
        return E_POINTER;
    }
    if (stream == nullptr || mode == nullptr)
    {
        return E_FAIL;
    }
    *stream = nullptr;
    return CreateFileStream(stream, path, source, *mode) == S_OK ? S_OK : E_FAIL;
}
