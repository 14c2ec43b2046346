/*
 * Builds the panel's controls once and afterwards only refills, moves, shows or hides them. Create
 * must come first, as it stores the resource module and the control pointers that the rest uses; a
 * control that could not be made stays null and is passed over. ShowFrom turns a storage summary
 * into texts, fitted fonts and bar shares, and calls Show, which ends in UpdateLayout to place the
 * legend for the current phone's kind. Normal and fitness phones share the same controls and
 * segment indices, and only the column table differs.
 */
#include "app/shell/main/DevicePanel.h"

#include "app/settings/ProgramLinks.h"
#include "app/settings/StorageSummary.h"
#include "app/ui/controls/CNMultiColorPlotButton.h"
#include "app/ui/controls/CNStatic.h"
#include "app/ui/controls/ControlHelpers.h"
#include "app/ui/controls/TextFit.h"
#include "app/ui/support/Placeholders.h"
#include "app/ui/support/ResModule.h"
#include "app/ui/support/UIMetrics.h"
#include "app/ui/windows/CPopupWnd.h"
#include "app/windows/status/CDataRefreshWnd.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace
{
constexpr DWORD kBitmapStyle = 0xE;
constexpr UINT kInfoTextId = 232;
// The legend's texts, in segment order: music, photos, videos, podcasts, other, free.
constexpr UINT kLegendTextIds[kStorageSegments] = {233, 234, 235, 236, 238, 237};
// In the same segment order as the text ids, so 158, the last, goes with free space.
constexpr UINT kLegendPictureIds[kStorageSegments] = {156, 159, 157, 160, 161, 158};
constexpr DWORD kIconStyle = 0x3;
constexpr DWORD kOneLineStyle = 0xC; // left aligned, no word wrap
constexpr INT kPictureY = 77;
constexpr INT kLabelY = 80;
// The labels stop where their values start, so neither cuts into the other.
constexpr INT kLabelHeight = 20;
// Values start exactly where the labels end: 80 + 20 = 100.
constexpr INT kValueY = 100;
constexpr INT kValueHeight = 46;
constexpr INT kCountY = 110;
constexpr INT kCountHeight = 23;

// Where a segment's picture (16 x 16, left of its label), label and value
// go in a layout of the legend.
struct LegendColumn
{
    bool shown;
    INT pictureX;
    INT textX;
    INT labelWidth;
    INT valueWidth;
};
// Each text starts 19 pixels right of its picture, and each column but the last ends where the
// next picture starts: 119 + 41 = 160, 179 + 45 = 224.
constexpr LegendColumn kNormalLegend[kStorageSegments] = {
    {true, 100, 119, 41, 41}, {true, 160, 179, 45, 45}, {true, 224, 243, 45, 45},
    {true, 288, 307, 53, 53}, {true, 360, 379, 44, 44}, {true, 423, 442, 51, 51},
};
// A fitness phone keeps no photos, and its maps stand where the videos are.
// The maps' label stops where the next picture starts rather than
// covering it.
constexpr int kVideoSegment = 2;
constexpr UINT kVideoLabel = 235;
constexpr UINT kMapLabel = 746;
// Rows stay in segment order while the x positions reorder them on screen: music 100, podcasts
// 160, maps 234, other 288, free 360. The maps' label gets 288 - 253 = 35 pixels. Its value may
// take 53, because the pictures end at y 93, above the values' row.
constexpr LegendColumn kFitnessLegend[kStorageSegments] = {
    {true, 100, 119, 41, 41}, {false, 160, 179, 45, 45}, {true, 234, 253, 35, 53},
    {true, 160, 179, 45, 45}, {true, 288, 307, 53, 53},  {true, 360, 379, 44, 44},
};
// The name and the capacity share a line: the name from its left, the
// capacity ending where the bar ends.
constexpr RECT kNameBox{100, 15, 280, 25};
// The capacity's box stops where the bar starts (y 40) rather than
// reaching 5 pixels into it.
constexpr RECT kInfoBox{318, 22, 150, 18};
// Least distance in pixels between the end of the name's box and the start of the capacity.
constexpr INT kTextGap = 8;
// Upper start and end, lower start and end, border of each segment.
constexpr COLORREF kSegmentColours[kStorageSegments][5] = {
    {0xD9A457, 0xD9A457, 0xB88C4D, 0xD9A457, 0x666666},
    {0x5487FE, 0x5487FE, 0x4C71D3, 0x5487FE, 0x666666},
    {0x54D672, 0x54D672, 0x4DB563, 0x54D672, 0x666666},
    {0x29D8EC, 0x29D8EC, 0x31B6C6, 0x29D8EC, 0x666666},
    {0xCECECE, 0xCECECE, 0x9D9D9D, 0xCECECE, 0x666666},
    {0xFFFFFF, 0xF0F0EF, 0xC6C4C2, 0xE2E1DF, 0x666666},
};

// A control that was never made reads as empty text.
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

// Width and height, not right and bottom edges; the RECT constants above hold their last two
// numbers the same way.
void Place(CBaseControl* control, INT x, INT y, INT width, INT height)
{
    if (control)
    {
        platform::ui::MoveWindow(control->GetSafeHwnd(), x, y, width, height, TRUE);
    }
}
} // namespace

NameLine LayOutNameLine(INT nameWidth, INT infoWidth)
{
    // Both boxes of the table would overlap by 62 pixels: the capacity
    // keeps its text whole at the right, the name gives up what it would
    // cover (a name too long for the rest is cut short, never painted
    // under the capacity).
    NameLine line;
    // A capacity wider than its box is held to 150 pixels, and a negative width counts as 0.
    line.infoWidth = std::min<INT>(kInfoBox.right, std::max<INT>(infoWidth, 0));
    // Right-aligned by moving the start: a text 60 wide starts at 318 + 150 - 60 = 408, one 150
    // wide at 318.
    line.infoX = kInfoBox.left + kInfoBox.right - line.infoWidth;
    // At capacity width 150 the name gets 318 - 8 - 100 = 210 pixels, so a name 250 wide is cut.
    // At 60 the room would be 300, and the clamp below holds it to the box's 280. Without a
    // capacity text the name has its full box.
    const INT room = line.infoWidth > 0 ? line.infoX - kTextGap - kNameBox.left : kNameBox.right;
    line.nameWidth = std::clamp<INT>(room, 0, kNameBox.right);
    line.nameCut = nameWidth > line.nameWidth;
    return line;
}

std::array<float, kStorageSegments> StorageSegmentShares(const StorageSummary& summary)
{
    const float sizes[kStorageSegments] = {summary.fMusicMB,   summary.fPhotoMB, summary.fVideoMB,
                                           summary.fPodcastMB, summary.fOtherMB, summary.fFreeMB};
    std::array<float, kStorageSegments> shares{};
    const float total = summary.fCapacityMB;
    // Written as a negated comparison so that NaN, for which every comparison is false, is turned
    // away along with zero and negative totals.
    if (!(total > 0) || !std::isfinite(total))
    {
        return shares;
    }
    for (int i = 0; i < kStorageSegments; ++i)
    {
        // 256 MB of 1024 MB gives 25. Each share is clamped by itself, so the six need not add up
        // to 100.
        const float share = sizes[i] * 100.0f / total;
        // The finite test comes first because std::clamp would hand a NaN back unchanged.
        shares[static_cast<std::size_t>(i)] =
            std::isfinite(share) ? std::clamp(share, 0.0f, 100.0f) : 0.0f;
    }
    return shares;
}

// Call once before anything is shown. Positions come from the normal legend, and UpdateLayout
// moves the controls when a phone is current.
void CDevicePanel::Create(CPopupWnd* owner, CResModule* resources, HWND panel)
{
    m_pResModule = resources;
    auto make = [&](INT type, const void* record)
    {
        CBaseControl* control =
            owner->CreateControl(type, record, nullptr, 0, 0, 0, resources, panel);
        if (control)
        {
            // Hidden at once, so that nothing appears before the first Show(true).
            control->Show(FALSE);
        }
        return control;
    };
    static const StaticCreateParams picture{kDefaultPhonePicture, kBitmapStyle, 0, 20, 96, 96, 0};
    // The texts lie on the panel's shading, painting no ground of their own.
    static const StaticCreateParams name{
        0, 0, kNameBox.left, kNameBox.top, kNameBox.right, kNameBox.bottom, 1};
    static const StaticCreateParams info{
        0, 0, kInfoBox.left, kInfoBox.top, kInfoBox.right, kInfoBox.bottom, 1};
    // The bar runs from x 100 to 468, where the capacity's box ends too (318 + 150).
    static const MultiColorPlotButtonCreateParams bar{100, 40, 368, 25, kStorageSegments, 0};
    // A legend text keeps to one line ("274.7 MB", never "MB" under it).
    const auto legend = [](UINT textId, int i, INT y, INT height)
    {
        const LegendColumn& column = kNormalLegend[i];
        return StaticCreateParams{textId, kOneLineStyle, column.textX, y, column.valueWidth, height,
                                  1};
    };
    const auto picture16 = [](int i)
    {
        return StaticCreateParams{
            kLegendPictureIds[i], kIconStyle, kNormalLegend[i].pictureX, kPictureY, 16, 16, 0};
    };
    static const StaticCreateParams pictures[kStorageSegments] = {
        picture16(0), picture16(1), picture16(2), picture16(3), picture16(4), picture16(5)};
    static const StaticCreateParams labels[kStorageSegments] = {
        legend(kLegendTextIds[0], 0, kLabelY, kLabelHeight),
        legend(kLegendTextIds[1], 1, kLabelY, kLabelHeight),
        legend(kLegendTextIds[2], 2, kLabelY, kLabelHeight),
        legend(kLegendTextIds[3], 3, kLabelY, kLabelHeight),
        legend(kLegendTextIds[4], 4, kLabelY, kLabelHeight),
        legend(kLegendTextIds[5], 5, kLabelY, kLabelHeight)};
    // Text id 0 because these have no fixed text; ShowFrom writes it from the summary.
    static const StaticCreateParams values[kStorageSegments] = {
        legend(0, 0, kValueY, kValueHeight), legend(0, 1, kValueY, kValueHeight),
        legend(0, 2, kValueY, kValueHeight), legend(0, 3, kValueY, kValueHeight),
        legend(0, 4, kValueY, kValueHeight), legend(0, 5, kValueY, kValueHeight)};
    // Made and filled like the values, but never shown: the values' boxes
    // take their place.
    static const StaticCreateParams counts[kStorageCounts] = {legend(0, 0, kCountY, kCountHeight),
                                                              legend(0, 1, kCountY, kCountHeight),
                                                              legend(0, 2, kCountY, kCountHeight)};
    m_pPicture = make(enumCtrlType_Static, &picture);
    m_pName = make(enumCtrlType_Static, &name);
    m_pInfo = make(enumCtrlType_Static, &info);
    m_pBar = make(enumCtrlType_MultiColorPlotButton, &bar);
    // The name gets its bold font here already, but ShowFrom sets it again on each pass of its
    // fitting.
    if (m_pName)
    {
        static_cast<void>(m_pName->SetProperty(enumStaticProp_Font, &g_lfBold16[g_nFontIndex], 0));
    }
    for (std::size_t i = 0; i < kStorageSegments; ++i)
    {
        m_pictures[i] = make(enumCtrlType_Static, &pictures[i]);
        m_labels[i] = make(enumCtrlType_Static, &labels[i]);
        m_values[i] = make(enumCtrlType_Static, &values[i]);
    }
    for (std::size_t i = 0; i < kStorageCounts; ++i)
    {
        m_counts[i] = make(enumCtrlType_Static, &counts[i]);
    }
    // The legend's texts in the small font its narrow columns take.
    for (auto texts :
         {std::span<CBaseControl* const>(m_labels), std::span<CBaseControl* const>(m_values),
          std::span<CBaseControl* const>(m_counts)})
    {
        for (CBaseControl* control : texts)
        {
            if (control)
            {
                static_cast<void>(
                    control->SetProperty(enumStaticProp_Font, &g_lfRegular9[g_nFontIndex], 0));
            }
        }
    }
}

// Rebuilds the process-wide summary first and then displays it, so the panel never shows figures
// older than this call.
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

// The order matters: texts are set before they are measured, and Show runs after the filling so
// that the controls appear with their new contents.
void CDevicePanel::ShowFrom(const StorageSummary& summary, UINT pictureId)
{
    if (m_pPicture)
    {
        const DWORD id = pictureId;
        // When the model's picture cannot be set, the default one is tried, unless that was the
        // one that just failed.
        if (FAILED(m_pPicture->SetProperty(enumStaticProp_Bitmap, &id, 0)) &&
            pictureId != kDefaultPhonePicture)
        {
            const DWORD fallback = kDefaultPhonePicture;
            static_cast<void>(m_pPicture->SetProperty(enumStaticProp_Bitmap, &fallback, 0));
        }
    }
    // Kept whole, apart from the name control, which may get a shortened text below.
    m_strName = summary.strDevice;
    const std::u16string label = LoadWholeString(m_pResModule, kInfoTextId).value_or(u"");
    SetText(m_pInfo, FormatResourceText(u"%s %s", {label, summary.strCapacity}).value_or(u""));
    // A name the capacity leaves too little room for takes, with the
    // capacity, the narrower face of the same fonts before it is cut.
    const LOGFONTW* infoFont = GetDefaultCtrlFont();
    // The first pass uses the normal face, the second the condensed one, and the loop stops as
    // soon as the name fits. If neither does, m_line keeps the condensed measurements with nameCut
    // set. Starting with the normal face also undoes a condensed one left by an earlier phone.
    for (bool condensed : {false, true})
    {
        SetStaticFont(m_pName, g_lfBold16[g_nFontIndex], condensed);
        if (infoFont != nullptr)
        {
            SetStaticFont(m_pInfo, *infoFont, condensed);
        }
        // Measured again on each pass, after the fonts are set, since the widths depend on the
        // face.
        m_line = LayOutNameLine(TextWidth(m_pName, m_strName), TextWidth(m_pInfo, TextOf(m_pInfo)));
        if (!m_line.nameCut)
        {
            break;
        }
    }
    SetText(m_pName, m_line.nameCut ? FittedText(m_pName, m_strName, m_line.nameWidth) : m_strName);
    Place(m_pName, kNameBox.left, kNameBox.top, m_line.nameWidth, kNameBox.bottom);
    Place(m_pInfo, m_line.infoX, kInfoBox.top, m_line.infoWidth, kInfoBox.bottom);
    const std::u16string* values[kStorageSegments] = {
        &summary.strMusicSize,   &summary.strPhotoSize, &summary.strVideoSize,
        &summary.strPodcastSize, &summary.strOtherSize, &summary.strFreeSize};
    // A value wider than its column ("1024.0 MB" free) takes the narrower
    // face, and a smaller size where that is not enough, rather than
    // running past its column.
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    // Same choice as in UpdateLayout, so the values are fitted to the widths they will be given
    // there. Without a current phone the normal widths apply.
    const LegendColumn* columns =
        devices != nullptr && devices->GetCurrentDevice() != nullptr && devices->IsQuillonPhone()
            ? kFitnessLegend
            : kNormalLegend;
    for (int i = 0; i < kStorageSegments; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        CBaseControl* value = m_values[at];
        SetText(value, *values[i]);
        if (value == nullptr)
        {
            continue;
        }
        // The font has to be read before FitStaticFont first changes it; read later, it could be
        // an already narrowed one, and each refresh would start from that.
        if (!m_valueFonts[at].has_value())
        {
            LOGFONTW own{};
            // If the font cannot be read, the text stays set but unfitted, and the next call tries
            // again.
            if (FAILED(value->GetProperty(enumStaticProp_Font, &own, 0)))
            {
                continue;
            }
            m_valueFonts[at] = own;
        }
        FitStaticFont(value, *m_valueFonts[at], *values[i], columns[i].valueWidth);
    }
    const std::u16string* counts[kStorageCounts] = {&summary.strSongCount, &summary.strPhotoCount,
                                                    &summary.strVideoCount};
    for (int i = 0; i < kStorageCounts; ++i)
    {
        SetText(m_counts[static_cast<std::size_t>(i)], *counts[i]);
    }
    // Also sets m_bShown, which UpdateLayout needs to decide what to show.
    Show(true);
    m_shares = StorageSegmentShares(summary);
    // The loop index is both the segment number given to the bar and the row in the colour table,
    // so shares and colours must keep the same segment order.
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

// Hiding leaves the texts in the controls. The counts are left out, so they stay hidden as Create
// made them.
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
        const auto at = static_cast<std::size_t>(i);
        for (CBaseControl* control : {m_pictures[at], m_labels[at], m_values[at]})
        {
            if (control)
            {
                control->Show(show ? TRUE : FALSE);
            }
        }
    }
    // Has to come last: the loop above has just shown every column, and this hides the photo
    // column again on a fitness phone.
    UpdateLayout();
}

// Without a current phone the legend keeps its last positions and label. Show has by then already
// set the visibility, so hiding works after the phone is gone.
void CDevicePanel::UpdateLayout()
{
    IDeviceMgtLink* devices = GetDeviceMgtLink();
    if (devices == nullptr || devices->GetCurrentDevice() == nullptr)
    {
        return;
    }
    const bool fitness = devices->IsQuillonPhone();
    const LegendColumn* columns = fitness ? kFitnessLegend : kNormalLegend;
    // Written for both kinds, so a normal phone that follows a fitness phone gets the video label
    // back.
    SetText(m_labels[kVideoSegment],
            LoadWholeString(m_pResModule, fitness ? kMapLabel : kVideoLabel).value_or(u""));
    for (int i = 0; i < kStorageSegments; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        const LegendColumn& column = columns[i];
        // All three are placed even in a column that stays hidden; only the Show below depends on
        // the kind.
        Place(m_pictures[at], column.pictureX, kPictureY, 16, 16);
        Place(m_labels[at], column.textX, kLabelY, column.labelWidth, kLabelHeight);
        Place(m_values[at], column.textX, kValueY, column.valueWidth, kValueHeight);
        for (CBaseControl* control : {m_pictures[at], m_labels[at], m_values[at]})
        {
            if (control)
            {
                // The conditional applies to the whole &&: a control is visible only if the panel
                // is shown and its column exists for this kind of phone.
                control->Show(m_bShown && column.shown ? TRUE : FALSE);
            }
        }
    }
}

// Empty while the panel is hidden, though m_strName still holds the last name.
std::u16string CDevicePanel::NameText() const
{
    return m_bShown ? m_strName : std::u16string();
}

std::u16string CDevicePanel::InfoText() const
{
    return TextOf(m_pInfo);
}

// An index outside 0 to 5 gives empty text, where the Value accessor would throw from at().
std::u16string CDevicePanel::ValueText(int segment) const
{
    return segment >= 0 && segment < kStorageSegments
               ? TextOf(m_values[static_cast<std::size_t>(segment)])
               : std::u16string();
}

std::u16string CDevicePanel::CountText(int count) const
{
    return count >= 0 && count < kStorageCounts ? TextOf(m_counts[static_cast<std::size_t>(count)])
                                                : std::u16string();
}

// Read from the control itself, so it may be the shortened name and remains after the panel is
// hidden.
std::u16string CDevicePanel::ShownNameText() const
{
    return TextOf(m_pName);
}
