// The control factory: one row per type number it makes.

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNComboBox.h"
#include "app/ui/controls/CNComplexControl.h"
#include "app/ui/controls/CNEdit.h"
#include "app/ui/controls/CNFindEdit.h"
#include "app/ui/controls/CNListBox.h"
#include "app/ui/controls/CNMenuCtrl.h"
#include "app/ui/controls/CNMultiColorPlotButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNRangeSlider.h"
#include "app/ui/controls/CNScrollBar.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/CNTabCtrl.h"

#include <array>
#include <memory>
#include <new>

namespace
{
// Ties a type number to a function that makes the object, since a constructor's address cannot be
// put in a table.
struct FactoryRow
{
    DWORD dwType;
    CBaseControl* (*make)(CResModule*);
};

// Answers null instead of throwing when memory runs out; CreateCtrl checks for it.
template <class Control>
CBaseControl* Make(CResModule* module)
{
    return new (std::nothrow) Control(module);
}

// The hosts of the owner-drawn controls take no resource module.
template <class Control>
CBaseControl* MakeHost(CResModule*)
{
    return new (std::nothrow) Control();
}

// Several numbers may share a class, as the three button types do; the object is not told which of
// them was asked for. The size has to match the rows: a larger one would still compile and add
// rows of type 0 with a null function.
constexpr std::array<FactoryRow, 19> kFactory{{
    {enumCtrlType_Button, &Make<CNButton>},
    {enumCtrlType_ButtonAlias3, &Make<CNButton>},
    {enumCtrlType_ButtonAlias4, &Make<CNButton>},
    {enumCtrlType_MultiColorPlotButton, &Make<CNMultiColorPlotButton>},
    {enumCtrlType_ComboBox, &Make<CNComboBox>},
    {enumCtrlType_Edit, &Make<CNEdit>},
    {enumCtrlType_FindEdit, &Make<CNFindEdit>},
    {enumCtrlType_Static, &Make<CNStatic>},
    {enumCtrlType_ProgressBar, &Make<CNProgressBar>},
    {enumCtrlType_ScrollBarAlias11, &Make<CNScrollBar>},
    {enumCtrlType_ScrollBar, &Make<CNScrollBar>},
    {enumCtrlType_TabCtrl, &Make<CNTabCtrl>},
    {enumCtrlType_MenuCtrl, &Make<CNMenuCtrl>},
    {enumCtrlType_Grid, &MakeHost<CNGrid>},
    {enumCtrlType_ListEx, &MakeHost<CNListEx>},
    {enumCtrlType_ListBox, &Make<CNListBox>},
    {enumCtrlType_TreeEx, &MakeHost<CNTreeEx>},
    {enumCtrlType_Panel, &Make<CNPanel>},
    {enumCtrlType_RangeSlider, &Make<CNRangeSlider>},
}};
} // namespace

// Looks the type up, makes the object and then its window. The record has to be the one for this
// type, because the type alone decides which class reads it. Null stands for a missing argument,
// an unknown type and a failed creation alike.
CBaseControl* CreateCtrl(DWORD dwType, const CtrlCreateParams* pParams, HWND hParent,
                         CResModule* pResModule)
{
    if (!hParent || !pParams)
    {
        return nullptr;
    }
    for (const FactoryRow& row : kFactory)
    {
        if (row.dwType != dwType)
        {
            continue;
        }
        // Holds the object until its window exists, so a failed Create deletes it on return.
        std::unique_ptr<CBaseControl> control(row.make(pResModule));
        if (!control || !control->Create(hParent, pParams))
        {
            return nullptr;
        }
        // From here on the caller owns the control.
        return control.release();
    }
    return nullptr;
}
