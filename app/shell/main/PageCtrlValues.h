#pragma once

// The pages' toolkit controls set and read by their property ids, as the
// page controller's files share them; a control that could not be made
// (null) takes nothing and reads as unset.

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/windows/CPopupWnd.h"

#include <string>

namespace page_ctrls
{
template <class T>
void Set(CBaseControl* control, INT id, T value)
{
    if (control != nullptr)
    {
        static_cast<void>(control->SetProperty(id, &value, 0));
    }
}

inline void SetText(CBaseControl* control, INT id, const std::u16string& text)
{
    CtrlText value{const_cast<WCHAR*>(text.c_str()), static_cast<INT>(text.size())};
    Set(control, id, value);
}

// A combo box's selection; -1 for none.
inline int Selection(CBaseControl* combo)
{
    INT selection = -1;
    if (combo == nullptr || FAILED(combo->GetProperty(enumComboBoxProp_CurSel, &selection, 0)))
    {
        return -1;
    }
    return selection;
}

inline void Enable(CBaseControl* control, bool enable)
{
    CPopupWnd::EnableCtrl(control, enable ? TRUE : FALSE);
}

inline void Show(CBaseControl* control, bool show)
{
    if (control != nullptr)
    {
        control->Show(show ? TRUE : FALSE);
    }
}
} // namespace page_ctrls
