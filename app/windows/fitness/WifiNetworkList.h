#pragma once

// The fitness device's networks as the Wi-Fi window and the wizard's Wi-Fi
// page show them: a grid row per network of the client's last scan (name,
// connected mark, lock for a secured network, signal icon), the chosen
// row drawn white on the selection colour, and the key field and Connect
// and Delete buttons that follow the chosen network. The grid is read and
// written on the user-interface thread only, while no worker runs.

#include "app/shell/fitness/QuillonWrapper.h"
#include "app/ui/controls/CBaseControl.h"

#include <vector>

struct WorkerResult;

class CWifiNetworkList
{
public:
    struct Ctrls
    {
        CBaseControl* pGrid = nullptr;
        CBaseControl* pKeyLabel = nullptr;
        CBaseControl* pKey = nullptr;
        CBaseControl* pConnect = nullptr;
        CBaseControl* pDelete = nullptr; // none on the wizard's page
    };

    CWifiNetworkList(CResModule* pResModule, CQuillonWrapper* pClient, int nTextColumn);

    void SetCtrls(const Ctrls& ctrls) { m_ctrls = ctrls; }
    // The grid's look, once after it was made.
    void SetUpGrid();
    // The rows of the client's list; the selection is forgotten.
    void Fill();
    void SetRowSelected(int nRow, bool bSelected);
    // The chosen row: Connect, Delete and the key follow its network.
    void UpdateKeyControls(int nRow);
    void OnKeyChanged();
    // Moves the typed key into the chosen network's record and empties the
    // field; the chosen row, or -1 with none.
    int TakeKey();
    // After a connect: the key leaves the record whatever the answer.
    void ForgetKey(int nRow);
    void MarkConnected(int nRow, bool bConnected);

    bool HasNetworks() const { return !m_networks.empty(); }
    int Selected() const { return m_nSelected; }
    const std::vector<WifiNetworkInfo>& Networks() const { return m_networks; }
    // What a row shows: its connected mark's image (0 none) and its signal image.
    UINT ConnectedImage(int nRow) const;
    UINT SignalImage(int nRow) const;
    COLORREF RowTextColor(int nRow) const;

    // The workers' calls and the messages they post.
    static WorkerResult Scan(CQuillonWrapper* pClient);
    static WorkerResult Connect(CQuillonWrapper* pClient, int nRow);
    static WorkerResult Delete(CQuillonWrapper* pClient, int nRow);

private:
    bool KeyTyped() const;
    void SelectImage(int nRow, INT nKey, int nIndex);
    int ReadImage(int nRow, INT nKey) const;

    CResModule* m_pResModule;
    CQuillonWrapper* m_pClient;
    int m_nTextColumn;
    Ctrls m_ctrls;
    std::vector<WifiNetworkInfo> m_networks;
    std::vector<bool> m_rowSelected;
    int m_nSelected = -1;
};
