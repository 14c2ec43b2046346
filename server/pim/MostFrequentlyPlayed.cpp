/*
 * Keeps and ranks the play counts of music and podcast files with one set of template methods, for
 * which Table() supplies the table name and columns. Methods that need a single statement hand a
 * builder to RunStatement; those that read rows or need two statements work inside WithDatabase.
 * Rows are addressed either by EntryID or, through OfPath, by profile and full path. Where a path
 * has several rows, QueryEntry and CountPlay both settle on the lowest EntryID, so they mean the
 * same entry.
 */
#include "server/pim/MostFrequentlyPlayed.h"

#include "platform/com/safearray.h"
#include "platform/fs/paths.h"

#include <filesystem>

namespace
{
// The column lists are used by position, so their order has to match what PimMostPlayedTable
// expects. With seven columns, Texts() gives indexes 1 to 4 and FullPathColumn() gives 4, leaving
// 5 for the count and 6 for the last play.
constexpr PimMostPlayedTable kMusic{u"tMostFrequentlyPlayedMusic",
                                    kMostFrequentlyPlayedMusicColumns};
constexpr PimMostPlayedTable kPodcasts{u"tMostFrequentlyPlayedPodcast",
                                       kMostFrequentlyPlayedPodcastColumns};

// The listing hands out at most this many entries.
constexpr LONG kMaxListed = 99;

// An empty path counts as missing. The overload with an error code is used so that a status that
// can't be determined gives false instead of an exception that would break off the listing.
bool PathExists(std::u16string_view path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(platform::fs::PathFromWide(path), error);
}
} // namespace

// Table() has no general definition, so each kind needs a specialization of its own, placed ahead
// of the instantiations at the end that use it.
template <>
const PimMostPlayedTable&
CMostFrequentlyPlayed<IMostFrequentlyPlayedMusic, kMostFrequentlyPlayedMusicDispatch,
                      tagMostFrequentlyPlayedMusic>::Table()
{
    return kMusic;
}

template <>
const PimMostPlayedTable&
CMostFrequentlyPlayed<IMostFrequentlyPlayedPodcast, kMostFrequentlyPlayedPodcastDispatch,
                      tagMostFrequentlyPlayedPodcast>::Table()
{
    return kPodcasts;
}

template <class Itf, const auto& Dispatch, class Entry>
CPimSql& CMostFrequentlyPlayed<Itf, Dispatch, Entry>::OfPath(CPimSql& sql, const Entry& entry) const
{
    // Appends to the caller's statement and returns the same object, so the caller can go on with
    // an order or a closing parenthesis; the statement isn't ended here. The member needs this->
    // because the base class depends on the template parameters.
    return sql.Sql(u" WHERE [ProfileID] = ")
        .Text(this->m_strProfileID)
        .Sql(u" AND [FullPath] = ")
        .Text(entry.bstrFullPath);
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::QueryEntry(LONG* plErrorID, Entry* pEntry,
                                                                VARIANT_BOOL* pvbExist)
{
    if (!pEntry || IsEmptyText(pEntry->bstrFullPath) || !pvbExist)
    {
        return this->InvalidArgument(plErrorID);
    }
    return this->WithDatabase(
        plErrorID,
        [&]
        {
            CPimSql sql(u"SELECT [EntryID] FROM [");
            sql.Sql(Table().name).Sql(u"]");
            CPimRows rows(this->m_pPimStorekeep.Get());
            // The order makes row 0 the lowest EntryID, the same row that CountPlay picks with MIN
            // when a path has more than one entry.
            if (FAILED(rows.Run(plErrorID, OfPath(sql, *pEntry).Sql(u" ORDER BY [EntryID];"))))
            {
                return E_UNEXPECTED;
            }
            *pvbExist = platform::com::ToVariantBool(rows.Count() > 0);
            if (rows.Count() > 0)
            {
                // The record owns its string, so the old one is released before it is replaced. On
                // entry bstrEntryID must therefore be null or a properly allocated BSTR. When
                // nothing is found it keeps the value it came with.
                platform::com::SysFreeString(pEntry->bstrEntryID);
                pEntry->bstrEntryID = platform::com::AllocBstr(rows.Text(0));
            }
            return S_OK;
        });
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::AddEntry(LONG* plErrorID, Entry* pEntry,
                                                              BSTR* pbstrEntryID)
{
    if (!pEntry)
    {
        return this->InvalidArgument(plErrorID);
    }
    return this->RunStatement(
        plErrorID,
        [&]
        {
            // The new row starts at count 1 with the present time, whatever lCounter holds. The
            // path isn't looked up first, so this statement doesn't merge with an existing entry
            // as CountPlay does. The column names and the values have to stay in the same order.
            return std::move(CPimSql(u"INSERT INTO [")
                                 .Sql(Table().name)
                                 .Sql(u"] ([ProfileID], ")
                                 .Columns(Table().Texts())
                                 .Sql(u", [Counter], [LastPlayed]) VALUES(")
                                 .Text(this->m_strProfileID)
                                 .Sql(u", ")
                                 .Values(pEntry, Table().Texts())
                                 .Sql(u", ")
                                 .Number(1)
                                 .Sql(u", ")
                                 .Now()
                                 .Sql(u");"));
        },
        pbstrEntryID);
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::DeleteEntry(LONG* plErrorID, BSTR bstrEntryID)
{
    return this->DeleteWhere(plErrorID, Table().name, u"EntryID", bstrEntryID);
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::ModifyEntry(LONG* plErrorID, BSTR bstrEntryID,
                                                                 Entry* pEntry)
{
    if (IsEmptyText(bstrEntryID) || !pEntry)
    {
        return this->InvalidArgument(plErrorID);
    }
    return this->RunStatement(plErrorID,
                              [&]
                              {
                                  // Sets the count to the record's lCounter outright and
                                  // overwrites all the texts, so the caller has to fill in the
                                  // whole record. LastPlayed becomes the present time, not a value
                                  // from the record.
                                  return std::move(CPimSql(u"UPDATE [")
                                                       .Sql(Table().name)
                                                       .Sql(u"] SET ")
                                                       .Assignments(pEntry, Table().Texts())
                                                       .Sql(u", [Counter] = ")
                                                       .Number(pEntry->lCounter)
                                                       .Sql(u", [LastPlayed] = ")
                                                       .Now()
                                                       .Sql(u" WHERE [EntryID] = ")
                                                       .Text(bstrEntryID)
                                                       .Sql(u";"));
                              });
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::CountPlayOfEntry(LONG* plErrorID,
                                                                      BSTR bstrEntryID,
                                                                      Entry* pEntry)
{
    if (IsEmptyText(bstrEntryID) || !pEntry)
    {
        return this->InvalidArgument(plErrorID);
    }
    return this->RunStatement(plErrorID,
                              [&]
                              {
                                  // The database does the addition, so a stored 4 becomes 5
                                  // whatever lCounter says, and no earlier read can make the count
                                  // stale. The texts of the row stay as they are.
                                  return std::move(
                                      CPimSql(u"UPDATE [")
                                          .Sql(Table().name)
                                          .Sql(u"] SET [Counter] = [Counter] + 1, [LastPlayed] = ")
                                          .Now()
                                          .Sql(u" WHERE [EntryID] = ")
                                          .Text(bstrEntryID)
                                          .Sql(u";"));
                              });
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::ListEntries(LONG* plErrorID, LONG lCnt,
                                                                 LONG* plNum, SAFEARRAY** ppEntries)
{
    // Checked before the outputs are cleared, so a refused call, say with a count of 0 or 100,
    // leaves them untouched.
    if (lCnt < 1 || lCnt > kMaxListed || !plNum || !ppEntries)
    {
        return this->InvalidArgument(plErrorID);
    }
    *plNum = 0;
    *ppEntries = nullptr;
    return this->WithDatabase(
        plErrorID,
        [&]
        {
            CPimRows rows(this->m_pPimStorekeep.Get());
            // The query has no row limit because missing files are dropped only afterwards: a
            // limit of 10 with 3 missing files would give 7 entries even if more were available.
            // The cast makes the counts compare as numbers, so 10 ranks before 9; equal counts go
            // by the later play, then by EntryID.
            HRESULT hr =
                rows.Run(plErrorID,
                         CPimSql(u"SELECT ")
                             .Columns(Table().columns)
                             .Sql(u" FROM [")
                             .Sql(Table().name)
                             .Sql(u"] WHERE [ProfileID] = ")
                             .Text(this->m_strProfileID)
                             .Sql(u" ORDER BY CAST([Counter] AS INTEGER) DESC, [LastPlayed] DESC, "
                                  u"[EntryID] ASC;"));
            if (FAILED(hr))
            {
                return E_UNEXPECTED;
            }
            SAFEARRAY* array = nullptr;
            // Sized for the requested count, not for what is found. If 10 are asked for and 4
            // files exist, the array has 10 elements and *plNum is 4, so the caller must go by
            // *plNum.
            hr = this->CreateRecordArray(plErrorID, &array, Entry::guid, static_cast<ULONG>(lCnt));
            if (FAILED(hr))
            {
                return hr;
            }
            Entry* entries = nullptr;
            // This locks the array until SafeArrayUnaccessData, which has to run before the array
            // goes to the caller, since a locked array can't be destroyed.
            platform::com::SafeArrayAccessData(array, reinterpret_cast<void**>(&entries));
            LONG taken = 0;
            // The row moves on in the loop header, so a skipped entry advances the cursor too, and
            // the file checks stop once enough entries are taken.
            for (LONG row = 0; row < rows.Count() && taken < lCnt; ++row, rows.Next())
            {
                if (PathExists(rows.Text(static_cast<LONG>(Table().FullPathColumn()))))
                {
                    // Advancing taken only here packs the entries from index 0 without gaps.
                    rows.Read(entries[taken++], Table().columns);
                }
            }
            platform::com::SafeArrayUnaccessData(array);
            *plNum = taken;
            *ppEntries = array;
            return S_OK;
        });
}

template <class Itf, const auto& Dispatch, class Entry>
HRESULT CMostFrequentlyPlayed<Itf, Dispatch, Entry>::CountPlay(LONG* plErrorID, Entry* pEntry)
{
    // The path is required because it is the key by which both statements find the entry.
    if (!pEntry || IsEmptyText(pEntry->bstrFullPath))
    {
        return this->InvalidArgument(plErrorID);
    }
    return this->WithDatabase(plErrorID,
                              [&]
                              {
                                  // A new file gets its entry at count 0, then every play, the
                                  // first one included, raises the first entry of the path by one;
                                  // both in one transaction.
                                  const DATE now = GetCurrentDate();
                                  // The time is taken once so that both statements write the same
                                  // value. Selecting constants under NOT EXISTS inserts one row
                                  // for a new path and none for a known one.
                                  CPimSql insert(u"INSERT INTO [");
                                  insert.Sql(Table().name)
                                      .Sql(u"] ([ProfileID], ")
                                      .Columns(Table().Texts())
                                      .Sql(u", [Counter], [LastPlayed]) SELECT ")
                                      .Text(this->m_strProfileID)
                                      .Sql(u", ")
                                      .Values(pEntry, Table().Texts())
                                      .Sql(u", ")
                                      .Number(0)
                                      .Sql(u", ")
                                      .Date(now)
                                      .Sql(u" WHERE NOT EXISTS (SELECT 1 FROM [")
                                      .Sql(Table().name)
                                      .Sql(u"]");
                                  // Completes the subquery with the profile and path; the
                                  // parenthesis closes NOT EXISTS.
                                  OfPath(insert, *pEntry).Sql(u");");
                                  CPimSql update(u"UPDATE [");
                                  // MIN confines the update to one row even if the path has
                                  // several entries. A known file at 7 goes to 8, while a new one
                                  // goes from the inserted 0 to 1.
                                  update.Sql(Table().name)
                                      .Sql(u"] SET [Counter] = [Counter] + 1, [LastPlayed] = ")
                                      .Date(now)
                                      .Sql(u" WHERE [EntryID] = (SELECT MIN([EntryID]) FROM [")
                                      .Sql(Table().name)
                                      .Sql(u"]");
                                  OfPath(update, *pEntry).Sql(u");");
                                  // The insert has to come first, or the update would find no row
                                  // for a new file and its first play would stay at 0.
                                  return this->ExecuteAll(plErrorID, std::move(insert),
                                                          std::move(update));
                              });
}

// The method bodies are visible only in this source file, so both kinds are instantiated here for
// the rest of the program to link against. These lines have to follow the definitions, and a
// further kind would need its own line as well as a Table() specialization.
template class CMostFrequentlyPlayed<IMostFrequentlyPlayedMusic, kMostFrequentlyPlayedMusicDispatch,
                                     tagMostFrequentlyPlayedMusic>;
template class CMostFrequentlyPlayed<IMostFrequentlyPlayedPodcast,
                                     kMostFrequentlyPlayedPodcastDispatch,
                                     tagMostFrequentlyPlayedPodcast>;
