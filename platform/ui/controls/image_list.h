#pragma once

// Image lists: a row of same-sized images, drawn by index. Buttons take
// their picture from one, list views their row height.

#include "platform/base/export.h"
#include "platform/ui/controls/button.h"

CORVANA_PLATFORM_API_BEGIN

namespace platform::ui
{
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// The index of the first image added (a bitmap as wide as several images
// adds them all), -1 on failure.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
} // namespace platform::ui
CORVANA_PLATFORM_API_END
