/*
 * Passes database calls on to the Storekeep library and turns its return codes into HRESULTs and
 * reported error ids. Pointer and text arguments are checked first, outside the lock; then the
 * lock is taken and the handle looked at, so no other thread can close or replace the database in
 * the middle of a call. Statements and result set calls need a successful OpenPimDatabase before
 * them. A query's handle then goes through the row calls and ends in FreeResultset, while the
 * database is still open.
 */
#include "server/pim/PimStorekeep.h"

#include "lib/common/PimValueForms.h"
#include "outside/Storekeep/Storekeep.h"
#include "platform/base/last_error.h"
#include "server/pim/PimError.h"
#include "server/pim/PimTrace.h"

#include <algorithm>
#include <cstring>
#include <string>

CPimStorekeep::CPimStorekeep()
{
    SendTrace("CPimStorekeep::CPimStorekeep.[ENTER]");
}

CPimStorekeep::~CPimStorekeep()
{
    SendTrace("CPimStorekeep::~CPimStorekeep.[ENTER]");
}

HRESULT CPimStorekeep::FinalConstruct()
{
    SendTrace("CPimStorekeep::FinalConstruct.[ENTER]");
    return S_OK;
}

void CPimStorekeep::FinalRelease()
{
    SendTrace("CPimStorekeep::FinalRelease.[ENTER]");
}

namespace
{
// A failed database call's answer: read before the report, which may
// leave the thread's last error changed.
HRESULT FailureOfFile()
{
    // Just this one error gets a result of its own; other failures of the library all become
    // E_FAIL.
    return platform::base::GetLastError() == ERROR_FILE_CORRUPT ? PIM_E_DAMAGEDFILE : E_FAIL;
}
} // namespace

// The handle is tested under the same lock that covers the call, since a test made before locking
// could be out of date by the time the call runs. The lock is re-entrant, so a thread that holds
// it through Lock for a transaction gets through here without blocking itself.
template <class Call>
HRESULT CPimStorekeep::WithOpenDatabase(LONG* plErrorID, Call&& call)
{
    std::lock_guard guard(m_lock);
    if (m_hDatabase < 0)
    {
        return ReportPimError(plErrorID, PimErrorId_NoDatabase, E_UNEXPECTED);
    }
    return call();
}

// The user and password arguments are ignored. An empty file name is refused before the open
// database is touched, but once the old handle is closed a failed open does not bring it back: the
// object is then left with no database.
HRESULT CPimStorekeep::OpenPimDatabase(LONG* plErrorID, BSTR, BSTR, BSTR bstrDbFile)
{
    SendTrace("CPimStorekeep::OpenPimDatabase.[ENTER]");
    if (TextOf(bstrDbFile).empty())
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    std::lock_guard guard(m_lock);
    // A second open replaces the first; its handle is not left behind (and
    // closing none, -1, is refused harmlessly).
    static_cast<void>(Storekeep_Close(m_hDatabase));
    m_hDatabase = Storekeep_Open(std::u16string(TextOf(bstrDbFile)).c_str());
    if (m_hDatabase < 0)
    {
        // Any negative answer is stored as -1, the one value that stands for no database.
        m_hDatabase = -1;
        // Read ahead of the trace as well, because sending a line makes system calls that may
        // change the last error.
        const HRESULT failure = FailureOfFile();
        SendTrace("CPimStorekeep::OpenPimDatabase.[FAIL]");
        return ReportPimError(plErrorID, PimErrorId_CannotOpen, failure);
    }
    SendTrace("CPimStorekeep::OpenPimDatabase.[Success]");
    return S_OK;
}

// Free result sets before closing: afterwards FreeResultset finds no open database and reports
// that instead of reaching the library. Closing twice is allowed and also gives S_OK.
HRESULT CPimStorekeep::ClosePimDatabase(LONG*)
{
    std::lock_guard guard(m_lock);
    // Closing a store that is not open (-1) is refused harmlessly.
    static_cast<void>(Storekeep_Close(m_hDatabase));
    m_hDatabase = -1;
    return S_OK;
}

HRESULT CPimStorekeep::IsOpenPimDatabase(LONG* plErrorID, VARIANT_BOOL* pvbOpen)
{
    if (!pvbOpen)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    std::lock_guard guard(m_lock);
    *pvbOpen = platform::com::ToVariantBool(m_hDatabase >= 0);
    return S_OK;
}

// Passing null for pbstrID means the row id is not asked for. Otherwise a successful call hands
// back a newly allocated string for the caller to free; on failure the pointer is not written, so
// it should be initialised beforehand.
HRESULT CPimStorekeep::Execute(LONG* plErrorID, BSTR bstrSQL, BSTR* pbstrID)
{
    if (TextOf(bstrSQL).empty())
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(
        plErrorID,
        [&]
        {
            INT64 id = 0;
            if (Storekeep_Execute(m_hDatabase, bstrSQL, pbstrID ? &id : nullptr) == -1)
            {
                // FailureOfFile is an argument here, so it is evaluated before ReportPimError runs
                // and sees the error the statement left.
                return ReportPimError(plErrorID, PimErrorId_StatementFailed, FailureOfFile());
            }
            if (pbstrID)
            {
                // The whole id: row ids go beyond 32 bits.
                std::string digits = std::to_string(id);
                *pbstrID = platform::com::AllocBstr(std::u16string(digits.begin(), digits.end()));
            }
            return S_OK;
        });
}

// The result set handle is set to 0 before the library is called, so a caller that frees its
// handle even after a failed query, as CPimRows does, is not left with one from an earlier query.
// That also means a handle still in use must be freed before its variable is passed in again.
HRESULT CPimStorekeep::Query(LONG* plErrorID, BSTR bstrSQL, LONG* plRow, LONG* plColumn,
                             LONGLONG* pVM)
{
    if (TextOf(bstrSQL).empty() || !plRow || !plColumn || !pVM)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(
        plErrorID,
        [&]
        {
            *pVM = 0;
            if (Storekeep_Query(m_hDatabase, bstrSQL, plRow, plColumn, pVM) == -1)
            {
                return ReportPimError(plErrorID, PimErrorId_QueryFailed, FailureOfFile());
            }
            return S_OK;
        });
}

// Any answer but 0 counts as a failure here and in NextRow, whereas FreeResultset fails on -1
// alone.
HRESULT CPimStorekeep::Reset(LONG* plErrorID, LONGLONG* pVM)
{
    if (!pVM)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(plErrorID,
                            [&]
                            {
                                return Storekeep_Reset(m_hDatabase, pVM) == 0
                                           ? S_OK
                                           : ReportPimError(plErrorID, PimErrorId_NotAvailable,
                                                            E_UNEXPECTED);
                            });
}

// Any non-zero answer of the library is taken as the end of the rows.
HRESULT CPimStorekeep::IsEOF(LONG* plErrorID, LONGLONG* pVM, VARIANT_BOOL* pvbEOF)
{
    if (!pVM || !pvbEOF)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(plErrorID,
                            [&]
                            {
                                *pvbEOF = platform::com::ToVariantBool(
                                    Storekeep_IsEOF(m_hDatabase, pVM) != 0);
                                return S_OK;
                            });
}

HRESULT CPimStorekeep::NextRow(LONG* plErrorID, LONGLONG* pVM)
{
    if (!pVM)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(plErrorID,
                            [&]
                            {
                                return Storekeep_NextRow(m_hDatabase, pVM) == 0
                                           ? S_OK
                                           : ReportPimError(plErrorID, PimErrorId_NotAvailable,
                                                            E_UNEXPECTED);
                            });
}

// The size counts characters, not bytes, and includes the terminator. A longer field is cut
// without an error: with lSize 4, "abcdef" arrives as "abc" and S_OK. A caller that needs the
// whole field must treat a full buffer as possibly cut and ask again with a larger one, as
// CPimRows::Text does. The copy is made under the lock, while no other call through this object
// can move the row.
HRESULT CPimStorekeep::GetFieldValue(LONG* plErrorID, LONGLONG* pVM, LONG lField,
                                     WCHAR* lpszFieldValue, ULONG lSize)
{
    if (!pVM || !lpszFieldValue)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(plErrorID,
                            [&]
                            {
                                // With no room even for a terminator nothing is written; further
                                // down, lSize - 1 would wrap round to a huge count.
                                if (lSize == 0)
                                {
                                    return S_OK;
                                }
                                // A NULL field reads as an empty text.
                                const WCHAR* text =
                                    Storekeep_GetFieldValue(m_hDatabase, pVM, lField);
                                std::u16string_view field =
                                    text ? std::u16string_view(text) : std::u16string_view();
                                std::size_t copied = std::min<std::size_t>(field.size(), lSize - 1);
                                std::copy_n(field.data(), copied, lpszFieldValue);
                                // Fills the whole rest, not just one terminator: "ab" in a buffer
                                // of 6 is followed by four zeros, so nothing of an earlier field
                                // remains.
                                std::fill(lpszFieldValue + copied, lpszFieldValue + lSize, u'\0');
                                return S_OK;
                            });
}

HRESULT CPimStorekeep::FreeResultset(LONG* plErrorID, LONGLONG* pVM)
{
    if (!pVM)
    {
        return ReportPimError(plErrorID, PimErrorId_InvalidArgument, E_INVALIDARG);
    }
    return WithOpenDatabase(plErrorID,
                            [&]
                            {
                                return Storekeep_FreeResultset(m_hDatabase, pVM) == -1
                                           ? ReportPimError(plErrorID, PimErrorId_CannotRelease,
                                                            E_FAIL)
                                           : S_OK;
                            });
}
