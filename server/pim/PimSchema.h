#pragma once

// The PIM database's schema (21 tables at version "101111") and the step
// that brings a freshly opened file to it.
//
// Whatever its version, a file gets the tables it lacks, and a table that
// already has its current columns is kept with its rows. A file at a known
// older version ("090925", "100406", "100528") is upgraded; a file without
// a version (no version table or no row in it, as when the album database
// made its tables first) is adopted when each table it has is in its
// current shape or is an album table of an older release, which is
// rebuilt. Every change to a file runs in one transaction, so a failure
// leaves the file as it was. A file whose tables cannot be read (busy, locked, I/O),
// whose version is one this store does not know (a newer release's
// included), or that has no version and a table of another shape is
// refused and left untouched: nothing is ever dropped to start again; a
// damaged one is told apart (PIM_E_DAMAGEDFILE) before it is written. The
// file also holds the album tables of the media sync's album database,
// which this step creates and migrates.

#include "lib/common/TableColumns.h"
#include "server/pim/PlanwellLib.h"

#include <string>
#include <string_view>
#include <vector>

using PimTable = tablegen::TableDefinition;

class CPimSchema
{
public:
    static constexpr char16_t kCurrentVersion[] = u"101111";

    explicit CPimSchema(IPimStorekeep* pPimStorekeep) : m_pPimStorekeep(pPimStorekeep) {}

    // S_OK when the file is at the current version afterwards.
    [[nodiscard]] HRESULT Prepare();

private:
    // How a table of the file compares with the schema's.
    enum class Shape
    {
        Missing,
        Current,
        Other,
    };
    // How the file is brought to the current version.
    enum class Path
    {
        Unversioned,
        From090925,
        From100406,
        Current,
    };

    using Statements = std::vector<std::u16string>;

    // PIM_E_DAMAGEDFILE for a file SQLite finds damaged.
    [[nodiscard]] HRESULT CheckIntegrity();
    void OptimizePimDatabasePerformance();
    [[nodiscard]] HRESULT UpdatePimDatabase();
    // Adds what the table needs on the path; fails when the file cannot be adopted.
    [[nodiscard]] static HRESULT PlanTable(Path path, const PimTable& table, Shape shape,
                                           Statements* statements);
    [[nodiscard]] HRESULT GetShape(const PimTable& table, Shape* shape);
    [[nodiscard]] HRESULT GetPimDatabaseVersion(std::u16string* version);
    [[nodiscard]] HRESULT Run(std::u16string_view statement);

    IPimStorekeep* m_pPimStorekeep;
};
