/*
 * Steps through the rows of one query and turns their text fields into typed record fields. Run
 * fills the row count and the handle m_vm, Text and Read work on the current row, and Next moves
 * on. The database object is held as a plain pointer and must outlive this one, whose destructor
 * still calls it.
 */
#include "server/pim/PimRows.h"

#include "platform/base/text.h"

#include <cstring>

CPimRows::~CPimRows()
{
    // A destructor has no caller to tell of a failure.
    (void)m_pPimStorekeep->FreeResultset(nullptr, &m_vm);
}

HRESULT CPimRows::Run(LONG* plErrorID, const CPimSql& sql)
{
    platform::com::Bstr statement(sql.Get());
    return m_pPimStorekeep->Query(plErrorID, statement.Get(), &m_lRows, &m_lColumns, &m_vm);
}

// A field that leaves no spare place beyond its terminator may have been cut, so it is fetched
// again into a doubled buffer: at size 256, 254 characters are accepted and 255 lead to a retry at
// 512. The next call overwrites the returned text.
const std::u16string& CPimRows::Text(LONG column)
{
    for (;;)
    {
        const auto size = static_cast<ULONG>(m_buffer.size());
        if (FAILED(m_pPimStorekeep->GetFieldValue(nullptr, &m_vm, column, m_buffer.data(), size)))
        {
            m_text.clear();
            return m_text;
        }
        std::size_t length = platform::base::WideLength(m_buffer.data());
        if (length + 1 < size)
        {
            m_text.assign(m_buffer.data(), length);
            return m_text;
        }
        // The field filled the buffer: it may go on.
        m_buffer.resize(m_buffer.size() * 2);
    }
}

// Clearing overwrites string pointers without freeing them, so the record must own none on entry;
// the strings allocated here are its owner's to free.
void CPimRows::Read(void* record, std::size_t size, PimColumns columns)
{
    std::memset(record, 0, size);
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        const std::u16string& field = Text(static_cast<LONG>(i));
        char* target = static_cast<char*>(record) + columns[i].offset;
        switch (columns[i].form)
        {
        case PimForm::Text:
            *reinterpret_cast<BSTR*>(target) = platform::com::AllocBstr(field);
            break;
        case PimForm::Number:
            *reinterpret_cast<LONG*>(target) = FieldToLong(field.c_str());
            break;
        case PimForm::Flag:
            *reinterpret_cast<LONG*>(target) = FieldToBool(field.c_str());
            break;
        case PimForm::Date:
            *reinterpret_cast<DATE*>(target) = FieldToDate(field.c_str());
            break;
        }
    }
}

// A count of 0 ends a caller's loop that runs up to Count.
void CPimRows::Next()
{
    // Rows the cursor cannot reach are not read as the current one again.
    if (FAILED(m_pPimStorekeep->NextRow(nullptr, &m_vm)))
    {
        m_lRows = 0;
    }
}
