#include "server/crateware/MMDataAccess.h"

#include "lib/common/RowStatements.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/safearray.h"
#include "server/crateware/CratewareRecordInfo.h"
#include "server/crateware/CratewareRowReader.h"
#include "server/crateware/RecordFields.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The rows of one query through the access object; the result set is freed
// when it goes, also after a failed query. The module's own access object
// reads a row whole; another one field by field, each read whole however
// long: the buffer grows until the field fits.
class CMMRows
{
public:
    explicit CMMRows(ICratewareAccess* access) : m_pAccess(access)
    {
        if (FAILED(access->QueryInterface(ICratewareRowReader::iid, m_pReader.ReceiveVoid())))
        {
            m_pReader = nullptr;
        }
    }
    // A set that cannot be freed here goes with its database.
    ~CMMRows() { (void)m_pAccess->FreeResultset(&m_vm); }
    CMMRows(const CMMRows&) = delete;
    CMMRows& operator=(const CMMRows&) = delete;

    HRESULT Run(const std::u16string& sql)
    {
        platform::com::Bstr statement(sql);
        LONG columns = 0;
        return m_pAccess->QuerySQL(statement.Get(), &m_lRows, &columns, &m_vm);
    }
    LONG Count() const { return m_lRows; }

    void Read(char* record, MMColumns columns)
    {
        if (m_pReader)
        {
            m_pReader->ReadRecord(&m_vm, columns, record);
            return;
        }
        for (std::size_t i = 0; i < columns.size(); ++i)
        {
            StoreField(record, columns[i], Field(static_cast<LONG>(i)));
        }
    }

    [[nodiscard]] bool Next() { return SUCCEEDED(m_pAccess->NextRow(&m_vm)); }

private:
    const WCHAR* Field(LONG column)
    {
        if (m_buffer.empty())
        {
            m_buffer.resize(MAX_PATH + 1);
        }
        for (;;)
        {
            const auto size = static_cast<ULONG>(m_buffer.size());
            if (FAILED(m_pAccess->GetFieldValue(&m_vm, column, m_buffer.data(), size)))
            {
                m_buffer[0] = u'\0';
                return m_buffer.data();
            }
            if (platform::base::WideLength(m_buffer.data()) + 1 < size)
            {
                return m_buffer.data();
            }
            // The field filled the buffer: it may go on.
            m_buffer.resize(m_buffer.size() * 2);
        }
    }

    ICratewareAccess* m_pAccess;
    platform::com::ComPtr<ICratewareRowReader> m_pReader;
    LONGLONG m_vm = 0;
    LONG m_lRows = 0;
    // A path's length first: a field is padded with zeros to the buffer's
    // end, so a larger first buffer costs every field.
    std::vector<WCHAR> m_buffer;
};
} // namespace

HRESULT CMMDataAccess::SetCratewareAccessImpl(ICratewareAccess* pCratewareAccess)
{
    if (!pCratewareAccess)
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    m_pCratewareAccess = platform::com::ComPtr<ICratewareAccess>(pCratewareAccess);
    return S_OK;
}

HRESULT CMMDataAccess::Execute(const std::u16string& sql, BSTR* pbstrID)
{
    platform::com::Bstr statement(sql);
    return m_pCratewareAccess->ExecuteSQL(statement.Get(), pbstrID);
}

HRESULT CMMDataAccess::QueryRecords(const std::u16string& sql, const GUID& recordGuid,
                                    MMColumns columns, ULONG* plNum, SAFEARRAY** ppArray)
{
    CMMRows rows(m_pCratewareAccess.Get());
    if (FAILED(rows.Run(sql)))
    {
        return E_UNEXPECTED;
    }
    IRecordInfo* info = CratewareRecordInfo(recordGuid);
    const auto count = static_cast<ULONG>(std::max<LONG>(rows.Count(), 0));
    SAFEARRAY* array =
        info ? platform::com::SafeArrayCreateVectorEx(VT_RECORD, 0, count, info) : nullptr;
    if (info)
    {
        info->Release();
    }
    if (!array)
    {
        return E_OUTOFMEMORY;
    }
    char* element = nullptr;
    platform::com::SafeArrayAccessData(array, reinterpret_cast<void**>(&element));
    bool read = true;
    for (ULONG i = 0; i < count && read; ++i, element += array->cbElements)
    {
        rows.Read(element, columns);
        // Past the last row is no failure; short of it the rows are not whole.
        read = rows.Next() || i + 1 == count;
    }
    platform::com::SafeArrayUnaccessData(array);
    if (!read)
    {
        platform::com::SafeArrayDestroy(array);
        return E_UNEXPECTED;
    }
    *plNum = count;
    *ppArray = array;
    return S_OK;
}

bool CMMDataAccess::ClearOutputs(ULONG* plNum, SAFEARRAY** ppArray)
{
    if (!plNum || !ppArray)
    {
        return false;
    }
    *plNum = 0;
    *ppArray = nullptr;
    return true;
}

void CMMDataAccess::AppendQuoted(std::u16string& sql, BSTR text)
{
    AppendEscapedText(sql, TextOf(text));
}

std::u16string CMMDataAccess::SelectStatement(std::u16string_view table, MMColumns columns)
{
    std::u16string sql = u"SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        sql.append(i ? u", [" : u"[").append(columns[i].name).append(u"]");
    }
    return sql.append(u" FROM [").append(table).append(u"]");
}

std::u16string CMMDataAccess::InsertStatement(std::u16string_view table, const void* record,
                                              MMColumns columns)
{
    return RowInsertStatement(table, record, columns);
}

std::u16string CMMDataAccess::UpdateStatement(std::u16string_view table, const void* record,
                                              MMColumns columns, std::u16string_view key, BSTR id)
{
    return RowUpdateStatement(table, record, columns, key, TextOf(id));
}
