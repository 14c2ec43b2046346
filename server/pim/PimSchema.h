#pragma once

// The PIM database's schema (21 tables at version "101111") and the step
// that brings a freshly opened file to it.
//
// A file without tables gets the whole schema. A file at a known older
// version ("090925", "100406", "100528") is upgraded; a file at the current
// version only gets the connection settings and the lookup indexes. Every
// change to a file runs as one unit, so a failure leaves the file as it was.
// A file whose version cannot be read (busy, locked, I/O), that has no
// version table, or whose version is one this store does not know (a newer
// release's included) is refused and left untouched: nothing is ever
// dropped to start again. The file also holds the album tables of the media
// sync's album database, which this step creates and migrates.

#include "server/pim/PlanwellLib.h"

#include <string>

class CPimSchema
{
public:
    static constexpr char16_t kCurrentVersion[] = u"101111";

    explicit CPimSchema(IPimStorekeep* pPimStorekeep) : m_pPimStorekeep(pPimStorekeep) {}

    // S_OK when the file is at the current version afterwards.
    HRESULT Prepare();

    // The statements that create the current schema in an empty file.
    static std::u16string CreationStatements();

private:
    void OptimizePimDatabasePerformance();
    HRESULT UpdatePimDatabase();
    HRESULT GetTableNames(std::u16string* names);
    HRESULT GetPimDatabaseVersion(std::u16string* version);
    HRESULT Run(const std::u16string& statements);

    IPimStorekeep* m_pPimStorekeep;
};
