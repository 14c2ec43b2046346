#pragma once

// Device-context scopes: the state of a device context is saved when the
// scope opens and restored when it closes. The limiting scope also clips
// drawing to a rectangle (less an optional region) and puts the logical
// origin at the rectangle's top-left corner.

#include "platform/ui/gdi_types.h"

class CDCSaver
{
public:
    // The context may be null; then nothing is saved.
    explicit CDCSaver(HDC dc);
    virtual ~CDCSaver();
    CDCSaver(const CDCSaver&) = delete;
    CDCSaver& operator=(const CDCSaver&) = delete;

protected:
    HDC m_hDC;
    int m_nSaved;
};

class CLimitRectDCSaver : public CDCSaver
{
public:
    // The rectangle and the region are in the context's logical
    // coordinates as they are before the scope opens.
    CLimitRectDCSaver(HDC dc, const RECT& rect, HRGN exclude = nullptr);
};

// One rectangle between an outer and an inner rectangle, chosen by a
// two-nibble code: the low nibble the horizontal extent (1 outer left to
// inner left, 2 inner right to outer right, 4 inner left to inner right,
// 8 outer left to outer right), the high nibble the vertical one alike.
RECT FramePieceRect(const RECT& outer, const RECT& inner, UINT code);

// The eight pieces around an inner rectangle, in the order they are
// always walked: the corners, the left and right edges, top and bottom.
inline constexpr UINT kFramePieces[8] = {0x11, 0x21, 0x12, 0x22, 0x41, 0x42, 0x14, 0x24};
