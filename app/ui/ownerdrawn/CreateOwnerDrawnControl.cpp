// The owner-drawn controls' factory. The grid, the check-box list and the
// check-box tree are not part of this build yet: every kind is refused,
// so their hosts fail to create rather than show an empty control.

#include "app/ui/ownerdrawn/IControl.h"

IControl* CreateOwnerDrawnControl(DWORD, HWND, const ControlCreateInfo*, void*)
{
    return nullptr;
}
