#pragma once

// The ringtone editor: the PC music library's songs by artist and album.
// A tree of artists with their albums on the left, the titles of the
// selected artist's or album's songs on the right, below the window's own
// caption (text 582) and above its Close button. The songs are loaded and
// grouped on a worker.

#include "app/windows/frame/CFeatureWnd.h"
#include "app/windows/ringtone/NPlayback.h"
#include "app/windows/ringtone/SongModel.h"

#include <memory>
#include <thread>

constexpr UINT WM_TSY_SONGS_LOADED = 0x0400 + 1281;
constexpr DWORD IDC_RINGTONE_ITEM_SELECTED = 2306;
constexpr DWORD IDC_RINGTONE_ITEM_UNSELECTED = 2307;
constexpr DWORD IDC_RINGTONE_CLOSE = 2308;

struct RingtoneRecords;

class CRingtoneEditWnd : public CFeatureWnd
{
public:
    CRingtoneEditWnd(CPopupWnd* pParent, CResModule* pResModule);
    ~CRingtoneEditWnd() override;

    BOOL OnInitWnd() override;
    void OnUninitWnd() override;
    bool OnCtrlEvent(DWORD dwEventId, DWORD_PTR dwValue) override;
    bool OnUserMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    CBaseControl* ArtistTree() const { return m_pArtistTree; }
    CBaseControl* SongList() const { return m_pSongList; }
    CBaseControl* Caption() const { return m_pCaption; }
    CBaseControl* CloseButton() const { return m_pClose; }
    const CCompositeWrapperBusiness* Model() const { return m_pModel.get(); }
    const CPlayBusiness* PlayBusiness() const { return m_pPlayBusiness.get(); }

private:
    static DWORD LoadSongsThreadProc(CRingtoneEditWnd* pWnd);
    void FillTree();
    void FillSongList(ULONG_PTR hItem);
    void EmptyName(WCHAR* label) const;

    std::u16string m_strCaption;
    std::unique_ptr<RingtoneRecords> m_pRecords;
    std::thread m_worker;
    std::unique_ptr<CCompositeWrapperBusiness> m_pModel;
    std::unique_ptr<CPlayBusiness> m_pPlayBusiness;
    CBaseControl* m_pArtistTree = nullptr;
    CBaseControl* m_pSongList = nullptr;
    CBaseControl* m_pCaption = nullptr;
    CBaseControl* m_pClose = nullptr;
    bool m_bListHasColumn = false;
};
