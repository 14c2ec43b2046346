#pragma once

// The order of file nodes by a packed sort key: byte 0 the first attribute
// id, byte 1 the second, byte 2 the third (a zero byte ends the list);
// bit 25 makes the second attribute sort in the first one's direction
// (clear: the opposite one), bit 26 does the same for the third. Names and
// custom texts compare with letter case ignored, sizes, times and custom
// integers as numbers; other attributes compare equal, as do sizes and
// times of categories. Sorting computes each node's key once, so a sort
// costs n log n comparisons of ready keys and keeps equal nodes in order.

#include "platform/base/wintypes.h"

#include <vector>

class CBaseNode;
class CFileNode;

// Negative, 0 or positive as a sorts before, with or after b ascending.
int CompareNodes(const CBaseNode* a, const CBaseNode* b, DWORD key);
void SortNodes(std::vector<CFileNode*>& nodes, DWORD key, bool ascending);
