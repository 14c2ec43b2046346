// Copying and freeing the media of data objects.

#include "platform/ui/data_object.h"

#include "platform/ui/gdi_objects.h"

#include <cstring>
#include <vector>

namespace platform::ui
{
namespace
{
// Duplicates and frees the handles that carry dragged data. A copy is a new bitmap or memory
// block, chosen by the clipboard format, and the source stays as it was. Freeing goes by the
// medium's type and leaves the medium empty.
HBITMAP CopyBitmap(HBITMAP source)
{
    BITMAP info{};
    std::vector<DWORD> pixels;
    if (!GetObjectW(source, sizeof info, &info) || !GetBitmapPixels(source, pixels))
    {
        return nullptr;
    }
    // The copy has 32 bits per pixel whatever the source had, to match the DWORD pixels.
    return CreateBitmap(info.bmWidth, info.bmHeight, 1, 32, pixels.data());
}

HGLOBAL CopyBlock(HGLOBAL source, UINT flags)
{
    const SIZE_T size = GlobalSize(source);
    const void* from = GlobalLock(source);
    if (!from)
    {
        return nullptr;
    }
    HGLOBAL copy = GlobalAlloc(flags, size);
    if (void* to = copy ? GlobalLock(copy) : nullptr)
    {
        std::memcpy(to, from, size);
        GlobalUnlock(copy);
    }
    GlobalUnlock(source);
    return copy;
}
} // namespace

void ReleaseStgMedium(STGMEDIUM* medium)
{
    if (!medium)
    {
        return;
    }
    switch (medium->tymed)
    {
    case TYMED_HGLOBAL:
        // With pUnkForRelease set the block belongs to that object, and freeing it here would free
        // it twice.
        if (!medium->pUnkForRelease && medium->hGlobal)
        {
            GlobalFree(medium->hGlobal);
        }
        break;
    case TYMED_GDI:
        if (!medium->pUnkForRelease && medium->hBitmap)
        {
            DeleteObject(medium->hBitmap);
        }
        break;
    case TYMED_ISTREAM:
        // A stream is a reference of its own, whoever owns the medium.
        if (medium->pstm)
        {
            medium->pstm->Release();
        }
        break;
    default:
        break;
    }
    // Released last, since this may destroy the owner and the data with it.
    if (medium->pUnkForRelease)
    {
        medium->pUnkForRelease->Release();
    }
    *medium = STGMEDIUM{};
}

HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags)
{
    if (!source)
    {
        return nullptr;
    }
    // Any other format is taken to be a global memory block.
    if (format == CF_BITMAP)
    {
        return CopyBitmap(static_cast<HBITMAP>(source));
    }
    return CopyBlock(source, flags);
}
} // namespace platform::ui
