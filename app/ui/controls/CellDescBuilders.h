#pragma once

// Builders of cell descriptions (the row styles of the owner-drawn grid)
// for feature windows.

#include "app/ui/ownerdrawn/CellDesc.h"

// A zero-filled description with P point parts and L layer parts, the
// kinds of its parts written; null when it cannot be had. The caller fills
// it and frees it with FreeCellDesc.
CellDesc* CreateCellDesc(DWORD dwPoints, DWORD dwLayers);
void FreeCellDesc(CellDesc* pDesc);
// Gives each of the seven points of a seven-point shape a pixel offset:
// point i moves by values 2i and 2i + 1. 0 (nothing changed) for any other
// description or null arguments.
BOOL SetCellShapeOffsets(CellDesc* pDesc, const INT* pValues);
