// The control factory: one row per type number it makes.

#include "app/ui/controls/CBaseControl.h"
#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNMultiColorPlotButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNStatic.h"

#include <array>
#include <memory>
#include <new>

namespace
{
struct FactoryRow
{
    DWORD dwType;
    CBaseControl* (*make)(CResModule*);
};

template <class Control>
CBaseControl* Make(CResModule* module)
{
    return new (std::nothrow) Control(module);
}

constexpr std::array<FactoryRow, 6> kFactory{{
    {enumCtrlType_Button, &Make<CNButton>},
    {enumCtrlType_ButtonAlias3, &Make<CNButton>},
    {enumCtrlType_ButtonAlias4, &Make<CNButton>},
    {enumCtrlType_MultiColorPlotButton, &Make<CNMultiColorPlotButton>},
    {enumCtrlType_Static, &Make<CNStatic>},
    {enumCtrlType_Panel, &Make<CNPanel>},
}};
} // namespace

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
        std::unique_ptr<CBaseControl> control(row.make(pResModule));
        if (!control || !control->Create(hParent, pParams))
        {
            return nullptr;
        }
        return control.release();
    }
    return nullptr;
}
