#include "server/crateware/CratewareAccess.h"

#include "lib/common/PimValueForms.h"
#include "outside/Storekeep/Storekeep.h"
#include "platform/com/bstr.h"
#include "server/crateware/RecordFields.h"

#include <algorithm>
#include <string>

namespace
{
// Whether TextOf gives an empty text, without scanning a statement's
// whole text for its end.
bool NoStatement(BSTR sql)
{
    const std::u16string_view whole = platform::com::BstrView(sql);
    return whole.empty() || whole.front() == u'\0';
}
} // namespace

template <class Call>
HRESULT CCratewareAccess::WithOpenDatabase(Call&& call)
{
    std::lock_guard guard(m_lock);
    return m_hDatabase < 0 ? E_UNEXPECTED : call();
}

HRESULT CCratewareAccess::OpenMMDatabase(BSTR, BSTR, BSTR bstrDbFile)
{
    if (TextOf(bstrDbFile).empty())
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    // A second open replaces the first; its handle is not left behind (and
    // closing none, -1, is refused harmlessly).
    static_cast<void>(Storekeep_Close(m_hDatabase));
    m_hDatabase = Storekeep_Open(std::u16string(TextOf(bstrDbFile)).c_str());
    if (m_hDatabase < 0)
    {
        m_hDatabase = -1;
        return E_FAIL;
    }
    KeepPimStoreSync();
    return S_OK;
}

void CCratewareAccess::KeepPimStoreSync()
{
    // The PIM store keeps its file in a write-ahead log synced when it is
    // copied back: a killed process loses no commit, a power loss at worst
    // the last ones. The album tables' writes, one statement each, are
    // committed alike; a file without the log keeps its full sync.
    INT rows = 0;
    INT columns = 0;
    INT64 resultSet = 0;
    if (Storekeep_Query(m_hDatabase, u"PRAGMA journal_mode;", &rows, &columns, &resultSet) == 0)
    {
        const WCHAR* mode =
            rows == 1 ? Storekeep_GetFieldValue(m_hDatabase, &resultSet, 0) : nullptr;
        const bool wal = mode != nullptr && std::u16string_view(mode) == u"wal";
        // The set is this handle's own: freeing it cannot be refused.
        static_cast<void>(Storekeep_FreeResultset(m_hDatabase, &resultSet));
        // A file that refuses the lighter sync keeps its full one.
        if (wal)
        {
            static_cast<void>(
                Storekeep_Execute(m_hDatabase, u"PRAGMA synchronous = NORMAL;", nullptr));
        }
    }
}

HRESULT CCratewareAccess::CloseMMDatabase()
{
    std::lock_guard guard(m_lock);
    // Closing a store that is not open (-1) is refused harmlessly.
    static_cast<void>(Storekeep_Close(m_hDatabase));
    m_hDatabase = -1;
    return S_OK;
}

HRESULT CCratewareAccess::IsOpenMMDatabase(VARIANT_BOOL* pvbOpen)
{
    if (!pvbOpen)
    {
        return E_INVALIDARG;
    }
    std::lock_guard guard(m_lock);
    *pvbOpen = platform::com::ToVariantBool(m_hDatabase >= 0);
    return S_OK;
}

HRESULT CCratewareAccess::ExecuteSQL(BSTR bstrSQL, BSTR* pbstrID)
{
    if (NoStatement(bstrSQL))
    {
        return E_INVALIDARG;
    }
    return WithOpenDatabase(
        [&]
        {
            INT64 id = 0;
            if (Storekeep_Execute(m_hDatabase, bstrSQL, pbstrID ? &id : nullptr) == -1)
            {
                return E_FAIL;
            }
            if (pbstrID)
            {
                // The whole row id: keys go beyond 32 bits.
                std::string digits = std::to_string(id);
                *pbstrID = platform::com::AllocBstr(std::u16string(digits.begin(), digits.end()));
            }
            return S_OK;
        });
}

HRESULT CCratewareAccess::QuerySQL(BSTR bstrSQL, LONG* plRow, LONG* plColumn, LONGLONG* pVM)
{
    if (NoStatement(bstrSQL) || !plRow || !plColumn || !pVM)
    {
        return E_INVALIDARG;
    }
    return WithOpenDatabase(
        [&]
        {
            *pVM = 0;
            return Storekeep_Query(m_hDatabase, bstrSQL, plRow, plColumn, pVM) == -1 ? E_FAIL
                                                                                     : S_OK;
        });
}

HRESULT CCratewareAccess::Reset(LONGLONG* pVM)
{
    if (!pVM)
    {
        return E_INVALIDARG;
    }
    return WithOpenDatabase(
        [&] { return Storekeep_Reset(m_hDatabase, pVM) == 0 ? S_OK : E_UNEXPECTED; });
}

HRESULT CCratewareAccess::IsEOF(LONGLONG* pVM, VARIANT_BOOL* pvbEOF)
{
    if (!pVM || !pvbEOF)
    {
        return E_INVALIDARG;
    }
    // The answer is written: a caller must not read its own guess back.
    return WithOpenDatabase(
        [&]
        {
            *pvbEOF = platform::com::ToVariantBool(Storekeep_IsEOF(m_hDatabase, pVM) != 0);
            return S_OK;
        });
}

HRESULT CCratewareAccess::NextRow(LONGLONG* pVM)
{
    if (!pVM)
    {
        return E_INVALIDARG;
    }
    return WithOpenDatabase(
        [&] { return Storekeep_NextRow(m_hDatabase, pVM) == 0 ? S_OK : E_UNEXPECTED; });
}

HRESULT CCratewareAccess::GetFieldValue(LONGLONG* pVM, LONG lField, WCHAR* lpszFieldValue,
                                        ULONG lSize)
{
    if (!pVM || !lpszFieldValue)
    {
        return E_INVALIDARG;
    }
    return WithOpenDatabase(
        [&]
        {
            if (lSize == 0)
            {
                return S_OK;
            }
            // A NULL field reads as an empty text.
            const WCHAR* text = Storekeep_GetFieldValue(m_hDatabase, pVM, lField);
            std::u16string_view field = text ? std::u16string_view(text) : std::u16string_view();
            std::size_t copied = std::min<std::size_t>(field.size(), lSize - 1);
            std::copy_n(field.data(), copied, lpszFieldValue);
            std::fill(lpszFieldValue + copied, lpszFieldValue + lSize, u'\0');
            return S_OK;
        });
}

HRESULT CCratewareAccess::FreeResultset(LONGLONG* pVM)
{
    if (!pVM)
    {
        return E_INVALIDARG;
    }
    return WithOpenDatabase(
        [&] { return Storekeep_FreeResultset(m_hDatabase, pVM) == -1 ? E_FAIL : S_OK; });
}

void CCratewareAccess::ReadRecord(LONGLONG* pVM, tablegen::TableColumns columns, char* record)
{
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i < columns.size(); ++i)
    {
        // The text stays the set's own while the lock keeps it from being freed.
        const WCHAR* field = m_hDatabase < 0 || !pVM
                                 ? nullptr
                                 : Storekeep_GetFieldValue(m_hDatabase, pVM, static_cast<INT>(i));
        StoreField(record, columns[i], field);
    }
}
