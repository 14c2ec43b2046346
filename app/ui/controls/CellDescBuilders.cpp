/*
 * Allocates a cell description as one zeroed block with the points ahead of the layers, and shifts
 * the points of a seven-point one.
 */
#include "app/ui/controls/CellDescBuilders.h"

#include <cstring>
#include <new>

namespace
{
constexpr DWORD kShapePoints = 7;
} // namespace

CellDesc* CreateCellDesc(DWORD dwPoints, DWORD dwLayers)
{
    // The sum is unsigned and wraps: 0xFFFFFFFF points and 2 layers add up to 1, which is less
    // than the points alone.
    if (dwPoints + dwLayers < dwPoints)
    {
        return nullptr; // the header would claim parts the block has no room for
    }
    const std::size_t size = CellDescSize(dwPoints, dwLayers);
    auto* bytes = new (std::nothrow) BYTE[size];
    if (!bytes)
    {
        return nullptr;
    }
    std::memset(bytes, 0, size);
    auto* desc = reinterpret_cast<CellDesc*>(bytes);
    desc->header.dwPointCount = dwPoints;
    desc->header.dwLayerCount = dwLayers;
    CellDescPart* parts = CellDescParts(desc);
    for (DWORD i = 0; i < dwPoints + dwLayers; ++i)
    {
        // With 7 points and 2 layers, parts 0 to 6 are points and parts 7 and 8 are layers.
        parts[i].dwKind = i < dwPoints ? kCellPartPoint : kCellPartLayer;
    }
    return desc;
}

void FreeCellDesc(CellDesc* pDesc)
{
    // The block was allocated as a BYTE array and has to be released as one; null is accepted.
    delete[] reinterpret_cast<BYTE*>(pDesc);
}

BOOL SetCellShapeOffsets(CellDesc* pDesc, const INT* pValues)
{
    if (!pDesc || !pValues || pDesc->header.dwPointCount != kShapePoints)
    {
        return FALSE;
    }
    CellDescPart* parts = CellDescParts(pDesc);
    for (DWORD i = 0; i < kShapePoints; ++i)
    {
        CellDescPoint& point = parts[i].point;
        // The flag is added with OR, so position flags set earlier stay.
        point.dwPositionFlags |= kCellPositionPixels;
        point.nXOffset = pValues[2 * i];
        point.nYOffset = pValues[2 * i + 1];
    }
    return TRUE;
}
