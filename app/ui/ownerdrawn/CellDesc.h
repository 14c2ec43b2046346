#pragma once

// A row background described as vector shapes: a header of seven words,
// then P point parts and L layer parts of fourteen words each (the block
// is 28 + 56 * max(P + L, 1) bytes). Points place a polygon in percent of
// the target rectangle (plus pixel offsets), layers fill it solid or with
// a gradient, the background colour fills what the shape leaves.

#include "platform/ui/gdi_types.h"

#include <cstddef>

struct CellDescHeader
{
    DWORD dwBorderWidth;
    DWORD dwBorderMode; // nonzero: frame the shape with a brush
    COLORREF clrBorder;
    DWORD dwBackgroundSet;
    COLORREF clrBackground;
    DWORD dwPointCount;
    DWORD dwLayerCount;
};

constexpr DWORD kCellPartLayer = 0;
constexpr DWORD kCellPartPoint = 1;
constexpr DWORD kCellPositionPercent = 0x1;
constexpr DWORD kCellPositionPixels = 0x2;

struct CellDescPoint
{
    DWORD dwKind; // kCellPartPoint
    DWORD dwPositionFlags;
    INT nXPercent;
    INT nYPercent;
    INT nXOffset;
    INT nYOffset;
    DWORD dwUnused[4];
    DWORD dwEdge; // 1: draw the edge to the next point
    COLORREF clrEdge;
    DWORD dwUnused2[2];
};

struct CellDescLayer
{
    DWORD dwKind; // kCellPartLayer
    DWORD dwPositionFlags;
    INT nLeft;
    INT nTop;
    INT nRight;
    INT nBottom;
    INT nLeftPixels;
    INT nTopPixels;
    INT nRightPixels;
    INT nBottomPixels;
    DWORD dwFillKind; // 1 solid, 2 gradient
    DWORD dwColorOrDirection;
    COLORREF clrStart;
    COLORREF clrEnd;
};

union CellDescPart
{
    DWORD dwKind;
    CellDescPoint point;
    CellDescLayer layer;
};

struct CellDesc
{
    CellDescHeader header;
    CellDescPart parts[1]; // P points, then L layers
};

static_assert(sizeof(CellDescHeader) == 28 && sizeof(CellDescPart) == 56,
              "a cell description keeps its word layout");

// The parts of a description, P points then L layers.
inline CellDescPart* CellDescParts(CellDesc* desc)
{
    return desc->parts;
}
inline const CellDescPart* CellDescParts(const CellDesc* desc)
{
    return desc->parts;
}

constexpr std::size_t CellDescSize(DWORD points, DWORD layers)
{
    return sizeof(CellDescHeader) +
           sizeof(CellDescPart) * (points + layers > 0 ? points + layers : 1);
}
