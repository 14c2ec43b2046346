#pragma once

// The picture a drag shows under the pointer, as the home platform's
// drag-source helper gives it: a source hands the picture over for its
// data object before DoDragDrop, and the drag shows it wherever the
// pointer goes, in a click-through popup (WS_EX_TRANSPARENT, so the
// window under the pointer is the one below it) with the pointer at the
// picture's offset and the key colour cut away. Targets need no helper of
// their own for it.

#include "platform/base/export.h"
#include "platform/ui/data_object.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
struct SHDRAGIMAGE
{
    SIZE sizeDragImage{};
    POINT ptOffset{}; // the pointer's place in the picture
    HBITMAP hbmpDragImage = nullptr;
    COLORREF crColorKey = 0;
};

// The picture for the next drag of the data object (replacing one given
// before); the bitmap is the drag's from then on, also on failure.
// E_INVALIDARG for a null argument or bitmap.
HRESULT InitializeDragImage(const SHDRAGIMAGE* image, IDataObject* data);

// The window showing the picture of the drag running on this thread, null
// when none shows one; for tests that look at it.
HWND GetDragImageWindow();
} // namespace platform::ui
CORVANA_PLATFORM_API_END
