#pragma once

// Rewriting what a window has already painted: its outer and client
// rectangles in its own coordinates, the box it is about to repaint, and
// a function run over every pixel of a rectangle of a device context.

#include "platform/ui/gdi_types.h"

// A function that rewrites one pixel in place (its answer is not used).
using PixelFunction = BYTE (*)(BYTE* red, BYTE* green, BYTE* blue);

// Both in window coordinates: the window (0, 0, width, height) and its
// client area inside it. Either output may be null.
BOOL GetWindowAndClientRects(HWND hwnd, RECT* pWindow, RECT* pClient);
// Takes the bounding box of what the window is about to repaint and
// invalidates it again, so that the window's own painting still draws it.
BOOL TakeUpdateBox(HWND hwnd, RECT* pBox);
// Copies the rectangle of the target into a 32-bit bitmap, calls the
// function on every pixel and copies the result back. A memory context
// the caller keeps saves making one per call.
BOOL ApplyPixelFunction(const RECT* pRect, HDC memoryDC, HDC target, PixelFunction function);
