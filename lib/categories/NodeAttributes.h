#pragma once

// Reading node attributes as the exports hand them out: the one rule for
// single reads, bulk reads of a category's files and reads of search hits.

#include "lib/categories/model/ShelverTypes.h"

#include <cstddef>

class CCategorySession;
class CBaseNode;

// The element size of an attribute in bulk reads.
std::size_t AttributeElementSize(int attribute);
// Reads one attribute of the node of the id (0: the root for attribute 1)
// into out: 0, 1 or 2 as NShelver_GetItemAttribute answers.
[[nodiscard]] INT32 ReadNodeAttribute(CCategorySession& session, ItemID id, int attribute,
                                      void* out);
