#pragma once

#include "app/ui/ownerdrawn/CellDesc.h"

// Paints the description into the rectangle of the context: background
// around the shape, the layers inside it, then the border. Nothing for a
// null pointer or an empty rectangle.
void PaintCellDesc(const CellDesc* pDesc, HDC dc, const RECT* pRect);

// A description with no points and one solid layer covering the whole
// rectangle in the colour; the caller frees it with delete[].
CellDesc* MakeSolidCellDesc(COLORREF color);
// The size of a description from its header.
std::size_t CellDescByteSize(const CellDesc* pDesc);
