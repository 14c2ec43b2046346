/*
 * Walks a record depth first through Query alone and hands each node's path to a walker. Visit
 * keeps one path, pushing a step before it goes down and popping it afterwards, so walkers see the
 * same vector change between calls. The merger and the transposer start their own walk with Run
 * and write each leaf they accept to the destination with Modify; the dumper is passed to NDimWalk
 * by its caller.
 */
#include "lib/agentclients/hostagent/NDimWalk.h"

#include "platform/com/bstr.h"

#include <optional>

namespace Hostchat
{
namespace
{
// Takes the path by value, so the query subscript added here never shows in the caller's path.
std::optional<std::uint32_t> QueryNumber(INDimRecord* record, NDimPath path, std::uint32_t type)
{
    path.push_back({type, 0});
    platform::com::Variant answer;
    if (!record->Query(answer.Get(), static_cast<std::uint32_t>(path.size()), path.data()) ||
        answer->vt != VT_UI4)
    {
        return std::nullopt;
    }
    return answer->ulVal;
}

// Leaves path as it found it: each push has its pop, also when a child is skipped.
void Visit(INDimRecord* record, NDimPath& path, INDimRecordOnWalk& walker, std::int32_t depth,
           std::uint32_t flags)
{
    if (depth == 0)
    {
        return;
    }
    const std::optional<std::uint32_t> type = QueryNumber(record, path, NDIM_SUBSCRIPT_TYPE);
    if (!type)
    {
        return;
    }
    path.push_back({*type, 0});
    if (flags & kWalkDown)
    {
        walker.OnWalk(path, false);
    }
    path.pop_back();
    if (*type == enumNDimNodeKind_Named || *type == enumNDimNodeKind_Indexed)
    {
        const std::optional<std::uint32_t> count = QueryNumber(record, path, NDIM_SUBSCRIPT_COUNT);
        // Depth counts levels including the start node: 1 visits that node alone, 2 adds its
        // children. The unlimited -1 is handed down unchanged and so never meets the test for 0.
        const std::int32_t childDepth = depth == -1 ? -1 : depth - 1;
        for (std::uint32_t i = 0; count && i < *count; ++i)
        {
            platform::com::Variant name;
            if (*type == enumNDimNodeKind_Named)
            {
                path.push_back({NDIM_SUBSCRIPT_KEY_OF_INDEX, i});
                const int found =
                    record->Query(name.Get(), static_cast<std::uint32_t>(path.size()), path.data());
                path.pop_back();
                if (!found || name->vt != VT_BSTR || !name->bstrVal)
                {
                    continue;
                }
                // The subscript points into name's string, so name must outlive the Visit below. A
                // walker that keeps the path beyond its call has to copy the names.
                path.push_back(NDimName(name->bstrVal));
            }
            else
            {
                path.push_back(NDimIndex(i));
            }
            Visit(record, path, walker, childDepth, flags);
            path.pop_back();
        }
    }
    path.push_back({*type, 0});
    if (flags & kWalkUp)
    {
        walker.OnWalk(path, true);
    }
    path.pop_back();
}
} // namespace

void NDimWalk(INDimRecord* record, const NDimPath& start, INDimRecordOnWalk& walker,
              std::int32_t depth, std::uint32_t flags)
{
    NDimPath path = start;
    Visit(record, path, walker, depth, flags);
}

CNDimRecordMergerOnWalk::CNDimRecordMergerOnWalk(INDimRecord* destination, NDimPath destinationPath,
                                                 INDimRecord* source, NDimPath sourcePath)
    : m_pDestination(destination), m_destinationPath(std::move(destinationPath)), m_pSource(source),
      m_sourcePath(std::move(sourcePath))
{
}

void CNDimRecordMergerOnWalk::Run()
{
    NDimWalk(m_pSource, m_sourcePath, *this, -1, kWalkDown);
}

void CNDimRecordMergerOnWalk::OnWalk(const NDimPath& path, bool)
{
    // Inner nodes are passed over, since Modify makes them on the way to a leaf. An inner node
    // without leaves therefore leaves no trace in the destination.
    if (path.back().type != 0)
    {
        return;
    }
    const NDimPath leaf(path.begin(), path.end() - 1);
    platform::com::Variant value;
    if (!m_pSource->Query(value.Get(), static_cast<std::uint32_t>(leaf.size()), leaf.data()))
    {
        return;
    }
    NDimPath target = m_destinationPath;
    // The source prefix is exchanged for the destination's: with source path {A} and destination
    // path {B, C}, the leaf {A, x, 0} goes to {B, C, x, 0}.
    target.insert(target.end(), leaf.begin() + static_cast<std::ptrdiff_t>(m_sourcePath.size()),
                  leaf.end());
    // A leaf that cannot be written is skipped.
    m_pDestination->Modify(&*value, static_cast<std::uint32_t>(target.size()), target.data());
}

CNDimRecordTransposerOnWalk::CNDimRecordTransposerOnWalk(INDimRecord* destination,
                                                         INDimRecord* source, std::int32_t depth)
    : m_pDestination(destination), m_pSource(source), m_nDepth(depth)
{
}

void CNDimRecordTransposerOnWalk::Run()
{
    // For depth 1 the limit is 3 levels: the root, a name and an index below it. Leaves at that
    // level arrive with a path of 3 entries, marker included, which is the size OnWalk tests for.
    NDimWalk(m_pSource, {}, *this, m_nDepth + 2, kWalkDown);
}

void CNDimRecordTransposerOnWalk::OnWalk(const NDimPath& path, bool)
{
    const std::size_t size = path.size();
    // The size test must stand before the subscripts, because path[size - 3] needs three entries.
    if (static_cast<std::int64_t>(size) != static_cast<std::int64_t>(m_nDepth) + 2 || size < 3 ||
        path.back().type != 0 || path[size - 2].type != NDIM_SUBSCRIPT_INDEX ||
        path[size - 3].type != NDIM_SUBSCRIPT_NAME)
    {
        return;
    }
    const NDimPath leaf(path.begin(), path.end() - 1);
    platform::com::Variant value;
    if (!m_pSource->Query(value.Get(), static_cast<std::uint32_t>(leaf.size()), leaf.data()))
    {
        return;
    }
    NDimPath swapped = leaf;
    // {WifiScan, SSID, 1} becomes {WifiScan, 1, SSID}, turning columns into rows. Indexes come in
    // rising order within a column, which suits a destination that appends only at its end.
    std::swap(swapped[size - 3], swapped[size - 2]);
    m_pDestination->Modify(&*value, static_cast<std::uint32_t>(swapped.size()), swapped.data());
}

CNDimRecordDumpApiOnWalk::CNDimRecordDumpApiOnWalk(INDimRecord* record,
                                                   NDimRecordDumpCallback callback, void* userData,
                                                   bool withValues)
    : m_pRecord(record), m_pCallback(callback), m_pUserData(userData), m_bWithValues(withValues)
{
}

void CNDimRecordDumpApiOnWalk::OnWalk(const NDimPath& path, bool leaving)
{
    // The start of a walk from the root has no step of its own, so the callback gets a null
    // subscript. Otherwise the pointer leads into the walk's path and holds during the callback
    // only, as does the value.
    const NDimSubscript* subscript = path.size() >= 2 ? &path[path.size() - 2] : nullptr;
    const std::int32_t type = static_cast<std::int32_t>(path.back().type);
    platform::com::Variant value;
    const VARIANT* passed = nullptr;
    if (!leaving && type == 0 && m_bWithValues)
    {
        const NDimPath leaf(path.begin(), path.end() - 1);
        if (m_pRecord->Query(value.Get(), static_cast<std::uint32_t>(leaf.size()), leaf.data()))
        {
            passed = &*value;
        }
    }
    m_pCallback(m_pRecord, m_pUserData, leaving ? 0 : 1, subscript, type, passed);
}
} // namespace Hostchat
