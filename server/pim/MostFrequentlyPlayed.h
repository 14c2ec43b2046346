#pragma once

// The play counts of one profile's music files (table
// tMostFrequentlyPlayedMusic) and podcast episode files
// (tMostFrequentlyPlayedPodcast): a file seen for the first time gets an
// entry with count 1, a known one its count raised by one, both the time of
// the play. The two classes are twins over CMostFrequentlyPlayed; an entry
// is found by its profile and its full path, compared as exact text.
//
// Counting a play is one transaction, so two callers counting the same new
// file make one entry with count 2. The listing skips the entries whose
// file is not there at the moment (a drive may be unplugged) and keeps them.

#include "server/pim/PimDataAccess.h"
#include "server/pim/PlanwellDispatch.h"

struct PimMostPlayedTable
{
    const char16_t* name;
    // The key, the entry's texts (the full path last), the count and the last play.
    PimColumns columns;

    PimColumns Texts() const { return columns.subspan(1, columns.size() - 3); }
    std::size_t FullPathColumn() const { return columns.size() - 3; }
};

template <class Itf, const auto& Dispatch, class Entry>
class CMostFrequentlyPlayed
    : public CPimProfileDataAccess<platform::com::DispatchImpl<Itf, Dispatch>>
{
public:
    using ComInterfaces = platform::com::InterfaceMap<Itf, platform::com::Via<IDispatch, Itf>>;

protected:
    static const PimMostPlayedTable& Table();

    [[nodiscard]] HRESULT QueryEntry(LONG* plErrorID, Entry* pEntry, VARIANT_BOOL* pvbExist);
    [[nodiscard]] HRESULT AddEntry(LONG* plErrorID, Entry* pEntry, BSTR* pbstrEntryID);
    [[nodiscard]] HRESULT DeleteEntry(LONG* plErrorID, BSTR bstrEntryID);
    [[nodiscard]] HRESULT ModifyEntry(LONG* plErrorID, BSTR bstrEntryID, Entry* pEntry);
    [[nodiscard]] HRESULT CountPlayOfEntry(LONG* plErrorID, BSTR bstrEntryID, Entry* pEntry);
    [[nodiscard]] HRESULT ListEntries(LONG* plErrorID, LONG lCnt, LONG* plNum,
                                      SAFEARRAY** ppEntries);
    [[nodiscard]] HRESULT CountPlay(LONG* plErrorID, Entry* pEntry);

private:
    // " WHERE [ProfileID] = '...' AND [FullPath] = '...'"
    CPimSql& OfPath(CPimSql& sql, const Entry& entry) const;
};

// The interface's names for the shared methods.
#define PIM_MOST_PLAYED_METHODS(Abbreviation, Kind, Kinds, Record)                                 \
    [[nodiscard]] HRESULT Query##Abbreviation##Entry(LONG* e, Record* p, VARIANT_BOOL* v) override \
    {                                                                                              \
        return QueryEntry(e, p, v);                                                                \
    }                                                                                              \
    [[nodiscard]] HRESULT Add##Abbreviation##Entry(LONG* e, Record* p, BSTR* id) override          \
    {                                                                                              \
        return AddEntry(e, p, id);                                                                 \
    }                                                                                              \
    [[nodiscard]] HRESULT Delete##Abbreviation##EntryByID(LONG* e, BSTR id) override               \
    {                                                                                              \
        return DeleteEntry(e, id);                                                                 \
    }                                                                                              \
    [[nodiscard]] HRESULT Modify##Abbreviation##EntryByID(LONG* e, BSTR id, Record* p) override    \
    {                                                                                              \
        return ModifyEntry(e, id, p);                                                              \
    }                                                                                              \
    [[nodiscard]] HRESULT Modify##Abbreviation##EntryByIDEx(LONG* e, BSTR id, Record* p) override  \
    {                                                                                              \
        return CountPlayOfEntry(e, id, p);                                                         \
    }                                                                                              \
    [[nodiscard]] HRESULT GetMostFrequentlyPlayed##Kinds(LONG* e, LONG n, LONG* plNum,             \
                                                         SAFEARRAY** pp) override                  \
    {                                                                                              \
        return ListEntries(e, n, plNum, pp);                                                       \
    }                                                                                              \
    [[nodiscard]] HRESULT UpdateMostFrequentlyPlayed##Kind(LONG* e, Record* p) override            \
    {                                                                                              \
        return CountPlay(e, p);                                                                    \
    }

class CMostFrequentlyPlayedMusic
    : public CMostFrequentlyPlayed<IMostFrequentlyPlayedMusic, kMostFrequentlyPlayedMusicDispatch,
                                   tagMostFrequentlyPlayedMusic>
{
public:
    PIM_MOST_PLAYED_METHODS(Mfpm, Music, Musics, tagMostFrequentlyPlayedMusic)
};

class CMostFrequentlyPlayedPodcast
    : public CMostFrequentlyPlayed<IMostFrequentlyPlayedPodcast,
                                   kMostFrequentlyPlayedPodcastDispatch,
                                   tagMostFrequentlyPlayedPodcast>
{
public:
    PIM_MOST_PLAYED_METHODS(Mfpp, Podcast, Podcasts, tagMostFrequentlyPlayedPodcast)
};
#undef PIM_MOST_PLAYED_METHODS
