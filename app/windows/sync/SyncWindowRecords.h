#pragma once

// The creation records of the sync window's controls, kept while the
// window lives (the controls read them when they are made).

#include "app/ui/controls/CNButton.h"
#include "app/ui/controls/CNPanel.h"
#include "app/ui/controls/CNProgressBar.h"
#include "app/ui/controls/CNStatic.h"

struct SyncWindowRecords
{
    StaticCreateParams left, phase[4], right, title, status, count;
    PanelCreateParams pictures, bottom;
    ProgressBarCreateParams bar;
    ButtonCreateParams button;
};
