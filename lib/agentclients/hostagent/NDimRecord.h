#pragma once

// Hostchat's n-dimensional records as its callers see them: a tree whose
// inner nodes hold children by name or by index and whose leaves hold one
// VARIANT, reached by a path of subscripts, one a level. The records are
// made, read and freed through the library's exports (Hostchat.h).

#include "platform/base/wintypes.h"
#include "platform/com/variant.h"

#include <cstdint>

// One step of a path. By name, value points at the caller's NUL-terminated
// UTF-16 name; by index, value is the zero-based index.
struct NDimSubscript
{
    std::uint32_t type;
    std::uintptr_t value;
};

constexpr std::uint32_t NDIM_SUBSCRIPT_NAME = 1;
constexpr std::uint32_t NDIM_SUBSCRIPT_INDEX = 2;
// Queries, only last in a path: the number of children (VT_UI4), how the
// children are addressed (VT_UI4: 1 by name, 2 by index, 0 a leaf), and the
// name of the child at position value (VT_BSTR).
constexpr std::uint32_t NDIM_SUBSCRIPT_COUNT = 0x10000;
constexpr std::uint32_t NDIM_SUBSCRIPT_TYPE = 0x20000;
constexpr std::uint32_t NDIM_SUBSCRIPT_KEY_OF_INDEX = 0x30002;

enum NDimNodeKind : std::int32_t
{
    enumNDimNodeKind_Named = 1,
    enumNDimNodeKind_Indexed = 2,
    enumNDimNodeKind_Leaf = 3,
    // Only asked for in lookups.
    enumNDimNodeKind_Inner = 4,
    enumNDimNodeKind_Any = 5,
};

inline NDimSubscript NDimName(const WCHAR* name)
{
    return {NDIM_SUBSCRIPT_NAME, reinterpret_cast<std::uintptr_t>(name)};
}
inline NDimSubscript NDimIndex(std::uint32_t index)
{
    return {NDIM_SUBSCRIPT_INDEX, index};
}

// A record: Query reads the leaf at a path (or answers a query subscript
// that ends it), Modify writes a leaf, making the missing nodes on the way.
// Both return nonzero on success. Values handed out belong to the caller.
class INDimRecord
{
public:
    virtual ~INDimRecord() = default;
    virtual int Query(VARIANT* out, std::uint32_t n, const NDimSubscript* path) = 0;
    virtual int Modify(const VARIANT* in, std::uint32_t n, const NDimSubscript* path) = 0;
};

// Called for every node of a dump: entering 1 on the way down and 0 on the
// way up, the subscript that leads to the node (null for the start node of
// an empty start path), the node type (0 leaf, 1 named, 2 indexed) and, on
// the way down to a leaf of a dump with values, its value.
using NDimRecordDumpCallback = void (*)(INDimRecord* record, void* userData, std::int32_t entering,
                                        const NDimSubscript* subscript, std::int32_t nodeType,
                                        const VARIANT* value);
