#pragma once

// The rows of one query, read through a database object (IPimStorekeep).
// Fields are read whole, however long: the buffer grows until the field
// fits. The result set is freed when the object goes, also after a failed
// query.

#include "server/pim/PimColumns.h"
#include "server/pim/PimSql.h"
#include "server/pim/PlanwellLib.h"

#include <string>
#include <vector>

class CPimRows
{
public:
    explicit CPimRows(IPimStorekeep* pPimStorekeep) : m_pPimStorekeep(pPimStorekeep) {}
    ~CPimRows();
    CPimRows(const CPimRows&) = delete;
    CPimRows& operator=(const CPimRows&) = delete;

    // Runs the query with the caller's error pointer; the database object's HRESULT.
    [[nodiscard]] HRESULT Run(LONG* plErrorID, const CPimSql& sql);
    LONG Count() const { return m_lRows; }

    // The text of a column of the current row (empty for a NULL field).
    const std::u16string& Text(LONG column);
    // Clears the record and reads columns 0, 1, ... of the current row into
    // the fields the columns name.
    void Read(void* record, std::size_t size, PimColumns columns);
    template <class Record>
    void Read(Record& record, PimColumns columns)
    {
        Read(&record, sizeof record, columns);
    }
    void Next();

private:
    IPimStorekeep* m_pPimStorekeep;
    LONGLONG m_vm = 0;
    LONG m_lRows = 0;
    LONG m_lColumns = 0;
    std::vector<WCHAR> m_buffer = std::vector<WCHAR>(256);
    std::u16string m_text;
};
