/*
 * Exposes the record classes as plain functions. Each exported function runs its body inside
 * GuardExport, passing its name and, where it has a result, the value that means failure. Reads
 * and writes go to the record's virtual Query and Modify, while dump, merge and transpose run
 * walker objects over the tree. Counts, subscript types and key names are ordinary queries with
 * one more subscript at the end of the path. Records returned from here belong to the caller, who
 * gives them back through NDimRecordDestroy.
 */
#include "lib/agentclients/hostagent/NDimRecordExports.h"

#include "lib/agentclients/hostagent/NDimRecords.h"
#include "lib/agentclients/hostagent/NDimWalk.h"
#include "platform/logging/export_guard.h"

#include <memory>
#include <new>

using Hostchat::NDimPath;
using platform::logging::GuardExport;

namespace
{
// Copies the subscripts so that callers can append one; a null or zero-length path becomes empty,
// which stands for the root. Name subscripts still point at the caller's text, which must stay
// valid during the call.
NDimPath PathOf(std::uint32_t n, const NDimSubscript* path)
{
    return path && n > 0 ? NDimPath(path, path + n) : NDimPath();
}

// The path with a query subscript appended, answered as VT_UI4.
int QueryNumber(INDimRecord* record, std::uint32_t* out, std::uint32_t n, const NDimSubscript* path,
                std::uint32_t query)
{
    if (!record)
    {
        return 0;
    }
    // Counting the children of FORM, for example, sends {name FORM}, {count, 0}: the walk checks
    // that the root is a named node, steps to FORM, stops at the count subscript and asks that
    // node for the property.
    NDimPath full = PathOf(n, path);
    full.push_back({query, 0});
    platform::com::Variant answer;
    // The type is checked before ulVal is read, because a VARIANT's members share storage.
    if (!record->Query(answer.Get(), static_cast<std::uint32_t>(full.size()), full.data()) ||
        answer->vt != VT_UI4)
    {
        return 0;
    }
    // With a null out the call still tells whether the node exists and can answer.
    if (out)
    {
        *out = answer->ulVal;
    }
    return 1;
}
} // namespace

// Needs an inner node: a leaf gives failure, not a count of 0. On failure *count keeps its old
// value, so callers set it beforehand.
int NDimRecordCount(INDimRecord* record, std::uint32_t* count, std::uint32_t n,
                    const NDimSubscript* path)
{
    return GuardExport("NDimRecordCount", 0,
                       [&]() -> int
                       { return QueryNumber(record, count, n, path, NDIM_SUBSCRIPT_COUNT); });
}

// Accepts a node of any kind, so unlike NDimRecordCount it also succeeds on a leaf, answering 0
// through type.
int NDimRecordSubscriptType(INDimRecord* record, std::uint32_t* type, std::uint32_t n,
                            const NDimSubscript* path)
{
    return GuardExport("NDimRecordSubscriptType", 0,
                       [&]() -> int
                       { return QueryNumber(record, type, n, path, NDIM_SUBSCRIPT_TYPE); });
}

// The new record has no root until the first Modify makes one, named or indexed after the first
// subscript. Until then even a count of the root fails.
INDimRecord* NDimRecordCreate()
{
    return GuardExport("NDimRecordCreate", static_cast<INDimRecord*>(nullptr),
                       [&]() -> INDimRecord*
                       { return new (std::nothrow) Hostchat::CCompoundRecord(); });
}

INDimRecord* NDimRecordCreateEx(std::uint32_t kind, const char* data, std::uint32_t length)
{
    return GuardExport("NDimRecordCreateEx", static_cast<INDimRecord*>(nullptr),
                       [&]() -> INDimRecord*
                       {
                           switch (kind)
                           {
                           case 0:
                               return NDimRecordCreate();
                           case 1:
                               // Null data with length 0 passes this test and is parsed as empty
                               // text, which is not JSON, so the result is null as well.
                               if (!data && length > 0)
                               {
                                   return nullptr;
                               }
                               return Hostchat::CJsonRecord::Parse(
                                          std::string_view(data ? data : "", length))
                                   .release();
                           default:
                               return nullptr;
                           }
                       });
}

// Deletes through the virtual destructor, so it serves compound and JSON records alike; null is
// accepted.
void NDimRecordDestroy(INDimRecord* record)
{
    GuardExport("NDimRecordDestroy", [&] { delete record; });
}

void NDimRecordDump(INDimRecord* record, std::uint32_t n, const NDimSubscript* start,
                    NDimRecordDumpCallback callback, void* userData, std::uint32_t flags,
                    std::int32_t depth)
{
    GuardExport("NDimRecordDump",
                [&]
                {
                    if (!record || !callback)
                    {
                        return;
                    }
                    Hostchat::CNDimRecordDumpApiOnWalk walker(record, callback, userData,
                                                              (flags & 1) != 0);
                    // Bit 1 of flags overrides depth with -1. With flags = 3 and depth = 2, the
                    // dump includes values and the 2 is ignored. Walking both down and up gives
                    // the callback its entering and leaving calls.
                    Hostchat::NDimWalk(record, PathOf(n, start), walker, (flags & 2) ? -1 : depth,
                                       Hostchat::kWalkDown | Hostchat::kWalkUp);
                });
}

int NDimRecordKeyOfIndex(INDimRecord* record, BSTR* name, std::uint32_t index, std::uint32_t n,
                         const NDimSubscript* path)
{
    return GuardExport(
        "NDimRecordKeyOfIndex", 0,
        [&]() -> int
        {
            if (!record)
            {
                return 0;
            }
            NDimPath full = PathOf(n, path);
            full.push_back({NDIM_SUBSCRIPT_KEY_OF_INDEX, index});
            // A plain VARIANT, because its string is handed on to the caller and must outlive this
            // scope.
            VARIANT answer;
            platform::com::VariantInit(&answer);
            if (!record->Query(&answer, static_cast<std::uint32_t>(full.size()), full.data()))
            {
                return 0;
            }
            if (answer.vt != VT_BSTR || !answer.bstrVal)
            {
                // An answer of another type may own memory too, so it is cleared before failing.
                platform::com::VariantClear(&answer);
                return 0;
            }
            // The caller takes over the string and frees it with SysFreeString. With a null name
            // it is freed here, and the call just tests whether the position has a name.
            if (name)
            {
                *name = answer.bstrVal;
            }
            else
            {
                platform::com::SysFreeString(answer.bstrVal);
            }
            return 1;
        });
}

void NDimRecordMerge(INDimRecord* destination, INDimRecord* source, std::uint32_t nd,
                     const NDimSubscript* destinationPath, std::uint32_t ns,
                     const NDimSubscript* sourcePath)
{
    GuardExport("NDimRecordMerge",
                [&]
                {
                    if (!destination || !source)
                    {
                        return;
                    }
                    // Either path may be empty, which merges from or into the root. There is no
                    // result, so a null record ends the call without a sign to the caller.
                    Hostchat::CNDimRecordMergerOnWalk merger(
                        destination, PathOf(nd, destinationPath), source, PathOf(ns, sourcePath));
                    merger.Run();
                });
}

// Unlike the count and type functions, this one refuses an empty path: a value is written at a
// leaf below the root, so at least one subscript is needed.
int NDimRecordModify(INDimRecord* record, const VARIANT* value, std::uint32_t n,
                     const NDimSubscript* path)
{
    return GuardExport("NDimRecordModify", 0,
                       [&]() -> int
                       { return record && path && n > 0 ? record->Modify(value, n, path) : 0; });
}

// The path may itself end in a query subscript: a single NDIM_SUBSCRIPT_COUNT with n = 1 reads the
// root's child count as VT_UI4. The caller clears the value it receives.
int NDimRecordQuery(INDimRecord* record, VARIANT* out, std::uint32_t n, const NDimSubscript* path)
{
    return GuardExport("NDimRecordQuery", 0,
                       [&]() -> int
                       { return record && path && n > 0 ? record->Query(out, n, path) : 0; });
}

// Builds a separate compound record and does not free the source, so the caller ends up with two
// records to destroy, as CTransposeTransformer does with the old one.
INDimRecord* NDimRecordTranspose(INDimRecord* record, std::int32_t depth)
{
    return GuardExport("NDimRecordTranspose", static_cast<INDimRecord*>(nullptr),
                       [&]() -> INDimRecord*
                       {
                           if (!record)
                           {
                               return nullptr;
                           }
                           // Freed when the walk fails on an exception.
                           auto transposed = std::make_unique<Hostchat::CCompoundRecord>();
                           Hostchat::CNDimRecordTransposerOnWalk transposer(transposed.get(),
                                                                            record, depth);
                           transposer.Run();
                           // Ownership passes to the caller only after Run has returned; the
                           // transposer itself works on a borrowed pointer.
                           return transposed.release();
                       });
}
