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
// The legend's texts, in segment order: music, photos, videos, podcasts, other, free.
constexpr UINT kLegendTextIds[kStorageSegments] = {233, 234, 235, 236, 238, 237};
constexpr INT kLegendX[kStorageSegments] = {100, 160, 224, 288, 360, 423};
constexpr INT kLegendWidth[kStorageSegments] = {60, 64, 64, 72, 63, 80};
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

void CDevicePanel::Create(CPopupWnd* owner, CResModule* resources, INT x, INT y)
{
    m_pResModule = resources;
    auto make = [&](INT type, const void* record)
    {
        CBaseControl* control =
            owner->CreateControl(type, record, nullptr, 0, 0, 0, resources, nullptr);
        if (control)
        {
            control->Show(FALSE);
        }
        return control;
    };
    const StaticCreateParams picture{kDefaultPhonePicture, kBitmapStyle, x, y + 4, 96, 96, 0};
    const StaticCreateParams name{0, 0, x + 100, y, 280, 25, 0};
    const StaticCreateParams info{0, 0, x + 390, y + 4, 150, 23, 0};
    const MultiColorPlotButtonCreateParams bar{x + 100, y + 28, 440, 22, kStorageSegments, 0};
    m_pPicture = make(enumCtrlType_Static, &picture);
    m_pName = make(enumCtrlType_Static, &name);
    m_pInfo = make(enumCtrlType_Static, &info);
    m_pBar = make(enumCtrlType_MultiColorPlotButton, &bar);
    if (m_pName)
    {
        static_cast<void>(m_pName->SetProperty(enumStaticProp_Font, &g_lfBold16[g_nFontIndex], 0));
    }
    for (int i = 0; i < kStorageSegments; ++i)
    {
        const INT left = x + kLegendX[i];
        const StaticCreateParams label{kLegendTextIds[i], 0, left, y + 56, kLegendWidth[i], 18, 0};
        const StaticCreateParams value{0, 0, left, y + 74, kLegendWidth[i], 18, 0};
        m_labels[static_cast<std::size_t>(i)] = make(enumCtrlType_Static, &label);
        m_values[static_cast<std::size_t>(i)] = make(enumCtrlType_Static, &value);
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
