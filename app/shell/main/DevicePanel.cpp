#include "app/shell/main/DevicePanel.h"

#include "app/settings/StorageSummary.h"
#include "app/ui/controls/CNMultiColorPlotButton.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/support/Placeholders.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr DWORD kBitmapStyle = 0xE;
constexpr UINT kInfoTextId = 232;
constexpr COLORREF kPanelGround = 0x918E8C;
// The legend's texts, in segment order: music, photos, videos, podcasts, other, free.
constexpr UINT kLegendTextIds[kStorageSegments] = {233, 234, 235, 236, 238, 237};
constexpr INT kLegendX[kStorageSegments] = {119, 179, 243, 307, 379, 442};
constexpr INT kLegendWidth[kStorageSegments] = {41, 45, 45, 53, 44, 51};
// Upper start and end, lower start and end, border of each segment.
constexpr COLORREF kSegmentColours[kStorageSegments][5] = {
    {0xD9A457, 0xD9A457, 0xB88C4D, 0xD9A457, 0x666666},
    {0x5487FE, 0x5487FE, 0x4C71D3, 0x5487FE, 0x666666},
    {0x54D672, 0x54D672, 0x4DB563, 0x54D672, 0x666666},
    {0x29D8EC, 0x29D8EC, 0x31B6C6, 0x29D8EC, 0x666666},
    {0xCECECE, 0xCECECE, 0x9D9D9D, 0xCECECE, 0x666666},
    {0xFFFFFF, 0xF0F0EF, 0xC6C4C2, 0xE2E1DF, 0x666666},
};

std::u16string TextOf(CBaseControl* control)
{
    return control ? platform::ui::GetWindowTextString(control->GetSafeHwnd()) : std::u16string();
}

void SetText(CBaseControl* control, const std::u16string& text)
{
    if (control)
    {
        platform::ui::SetWindowTextW(control->GetSafeHwnd(), text.c_str());
    }
}
} // namespace

std::array<float, kStorageSegments> StorageSegmentShares(const StorageSummary& summary)
{
    const float sizes[kStorageSegments] = {summary.fMusicMB,   summary.fPhotoMB, summary.fVideoMB,
                                           summary.fPodcastMB, summary.fOtherMB, summary.fFreeMB};
    std::array<float, kStorageSegments> shares{};
    const float total = summary.fCapacityMB;
    if (!(total > 0) || !std::isfinite(total))
    {
        return shares;
    }
    for (int i = 0; i < kStorageSegments; ++i)
    {
        const float share = sizes[i] * 100.0f / total;
        shares[static_cast<std::size_t>(i)] =
            std::isfinite(share) ? std::clamp(share, 0.0f, 100.0f) : 0.0f;
    }
    return shares;
}

void CDevicePanel::Create(CPopupWnd* owner, CResModule* resources, HWND panel)
{
    m_pResModule = resources;
    auto make = [&](INT type, const void* record)
    {
        CBaseControl* control =
            owner->CreateControl(type, record, nullptr, 0, 0, 0, resources, panel);
        if (control)
        {
            control->Show(FALSE);
        }
        return control;
    };
    static const StaticCreateParams picture{kDefaultPhonePicture, kBitmapStyle, 0, 20, 96, 96, 0};
    static const StaticCreateParams name{0, 0, 100, 15, 280, 25, 0};
    static const StaticCreateParams info{0, 0, 318, 22, 150, 23, 0};
    static const MultiColorPlotButtonCreateParams bar{100, 40, 368, 25, kStorageSegments, 0};
    const auto legend = [](UINT textId, int i, INT y, INT height)
    { return StaticCreateParams{textId, 0, kLegendX[i], y, kLegendWidth[i], height, 0}; };
    static const StaticCreateParams labels[kStorageSegments] = {
        legend(kLegendTextIds[0], 0, 80, 23), legend(kLegendTextIds[1], 1, 80, 23),
        legend(kLegendTextIds[2], 2, 80, 23), legend(kLegendTextIds[3], 3, 80, 23),
        legend(kLegendTextIds[4], 4, 80, 23), legend(kLegendTextIds[5], 5, 80, 23)};
    static const StaticCreateParams values[kStorageSegments] = {
        legend(0, 0, 100, 46), legend(0, 1, 100, 46), legend(0, 2, 100, 46),
        legend(0, 3, 100, 46), legend(0, 4, 100, 46), legend(0, 5, 100, 46)};
    m_pPicture = make(enumCtrlType_Static, &picture);
    m_pName = make(enumCtrlType_Static, &name);
    m_pInfo = make(enumCtrlType_Static, &info);
    m_pBar = make(enumCtrlType_MultiColorPlotButton, &bar);
    if (m_pName)
    {
        static_cast<void>(m_pName->SetProperty(enumStaticProp_Font, &g_lfBold16[g_nFontIndex], 0));
    }
    for (std::size_t i = 0; i < kStorageSegments; ++i)
    {
        m_labels[i] = make(enumCtrlType_Static, &labels[i]);
        m_values[i] = make(enumCtrlType_Static, &values[i]);
    }
    // The texts lie on the panel's grey, the legend's in the small font its
    // narrow columns take.
    for (CBaseControl* control : {m_pName, m_pInfo})
    {
        if (control)
        {
            static_cast<void>(control->SetProperty(enumStaticProp_BkColor, &kPanelGround, 0));
        }
    }
    for (const auto& texts : {m_labels, m_values})
    {
        for (CBaseControl* control : texts)
        {
            if (control)
            {
                static_cast<void>(control->SetProperty(enumStaticProp_BkColor, &kPanelGround, 0));
                static_cast<void>(
                    control->SetProperty(enumStaticProp_Font, &g_lfRegular9[g_nFontIndex], 0));
            }
        }
    }
}

void CDevicePanel::Refresh(bool empty, UINT pictureId)
{
    if (empty)
    {
        ResetStorageSummary(m_pResModule);
    }
    else
    {
        RefreshStorageSummary(m_pResModule);
    }
    ShowFrom(GetStorageSummary(), pictureId);
}

void CDevicePanel::ShowFrom(const StorageSummary& summary, UINT pictureId)
{
    if (m_pPicture)
    {
        const DWORD id = pictureId;
        if (FAILED(m_pPicture->SetProperty(enumStaticProp_Bitmap, &id, 0)) &&
            pictureId != kDefaultPhonePicture)
        {
            const DWORD fallback = kDefaultPhonePicture;
            static_cast<void>(m_pPicture->SetProperty(enumStaticProp_Bitmap, &fallback, 0));
        }
    }
    SetText(m_pName, summary.strDevice);
    const std::u16string label = LoadWholeString(m_pResModule, kInfoTextId).value_or(u"");
    SetText(m_pInfo, FormatResourceText(u"%s %s", {label, summary.strCapacity}).value_or(u""));
    const std::u16string* values[kStorageSegments] = {
        &summary.strMusicSize,   &summary.strPhotoSize, &summary.strVideoSize,
        &summary.strPodcastSize, &summary.strOtherSize, &summary.strFreeSize};
    for (int i = 0; i < kStorageSegments; ++i)
    {
        SetText(m_values[static_cast<std::size_t>(i)], *values[i]);
    }
    Show(true);
    m_shares = StorageSegmentShares(summary);
    for (int i = 0; i < kStorageSegments && m_pBar; ++i)
    {
        const COLORREF* colours = kSegmentColours[i];
        const PlotSegmentValue segment{static_cast<DWORD>(i),
                                       m_shares[static_cast<std::size_t>(i)],
                                       colours[0],
                                       colours[1],
                                       colours[2],
                                       colours[3],
                                       colours[4]};
        static_cast<void>(m_pBar->SetProperty(1, &segment, 0));
    }
}

void CDevicePanel::Show(bool show)
{
    m_bShown = show;
    for (CBaseControl* control : {m_pPicture, m_pName, m_pInfo, m_pBar})
    {
        if (control)
        {
            control->Show(show ? TRUE : FALSE);
        }
    }
    for (int i = 0; i < kStorageSegments; ++i)
    {
        for (CBaseControl* control :
             {m_labels[static_cast<std::size_t>(i)], m_values[static_cast<std::size_t>(i)]})
        {
            if (control)
            {
                control->Show(show ? TRUE : FALSE);
            }
        }
    }
}

std::u16string CDevicePanel::NameText() const
{
    return m_bShown ? TextOf(m_pName) : std::u16string();
}

std::u16string CDevicePanel::InfoText() const
{
    return TextOf(m_pInfo);
}

std::u16string CDevicePanel::ValueText(int segment) const
{
    return segment >= 0 && segment < kStorageSegments
               ? TextOf(m_values[static_cast<std::size_t>(segment)])
               : std::u16string();
}
