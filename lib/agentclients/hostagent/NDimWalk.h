#pragma once

// The depth-first walk over a record and the three walkers built on it:
// merge (copy every leaf of one subtree into another record), transpose
// (swap the last two steps of the leaves at one depth) and dump (report
// every node to a caller's callback). The walk reads the record only
// through Query, so it works on both kinds of record; it visits named
// children in name order and indexed ones in index order, parents first on
// the way down. A leaf is recognised by the marker {0, 0} at the end of the
// path a walker receives.

#include "lib/agentclients/hostagent/NDimRecord.h"

#include <vector>

namespace Hostchat
{
using NDimPath = std::vector<NDimSubscript>;

constexpr std::uint32_t kWalkDown = 1;
constexpr std::uint32_t kWalkUp = 2;

class INDimRecordOnWalk
{
public:
    // path ends with the marker {node type, 0}.
    virtual void OnWalk(const NDimPath& path, bool leaving) = 0;

protected:
    ~INDimRecordOnWalk() = default;
};

// depth -1 is unlimited.
void NDimWalk(INDimRecord* record, const NDimPath& start, INDimRecordOnWalk& walker,
              std::int32_t depth, std::uint32_t flags);

class CNDimRecordMergerOnWalk final : public INDimRecordOnWalk
{
public:
    CNDimRecordMergerOnWalk(INDimRecord* destination, NDimPath destinationPath, INDimRecord* source,
                            NDimPath sourcePath);
    void Run();
    void OnWalk(const NDimPath& path, bool leaving) override;

private:
    INDimRecord* m_pDestination;
    NDimPath m_destinationPath;
    INDimRecord* m_pSource;
    NDimPath m_sourcePath;
};

class CNDimRecordTransposerOnWalk final : public INDimRecordOnWalk
{
public:
    CNDimRecordTransposerOnWalk(INDimRecord* destination, INDimRecord* source, std::int32_t depth);
    void Run();
    void OnWalk(const NDimPath& path, bool leaving) override;

private:
    INDimRecord* m_pDestination;
    INDimRecord* m_pSource;
    std::int32_t m_nDepth;
};

class CNDimRecordDumpApiOnWalk final : public INDimRecordOnWalk
{
public:
    CNDimRecordDumpApiOnWalk(INDimRecord* record, NDimRecordDumpCallback callback, void* userData,
                             bool withValues);
    void OnWalk(const NDimPath& path, bool leaving) override;

private:
    INDimRecord* m_pRecord;
    NDimRecordDumpCallback m_pCallback;
    void* m_pUserData;
    bool m_bWithValues;
};
} // namespace Hostchat
