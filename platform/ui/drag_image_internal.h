#pragma once

// The drag's side of its picture, for the drag loop.

#include "platform/ui/drag_image.h"

#include <memory>

namespace platform::ui::detail
{
class DragPicture
{
public:
    // The picture given for the data object, taken over for one drag;
    // null when there is none or its window cannot be made.
    static std::unique_ptr<DragPicture> Take(IDataObject* data);
    virtual ~DragPicture() = default;
    // The picture with the pointer at the screen point.
    virtual void MoveTo(POINT screen) = 0;
};
} // namespace platform::ui::detail
