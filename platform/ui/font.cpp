/*
 * Turns logical fonts into Qt fonts and reports their measures. A face name is looked up without
 * regard to case in one fixed table, and a face not found there is drawn by the fallback family.
 * MakeQFont uses that family and converts the height, and MetricsOf measures the result;
 * enumeration runs both for the table rows whose family is installed, so a callback gets the
 * measures of the font that drawing would use. Whether a family is installed and its cell ratio
 * are worked out once per process, each kept in a map behind its own lock.
 */
#include "platform/base/case.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/font_internal.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace platform::ui
{
namespace
{
struct FaceMapping
{
    std::u16string_view face;
    const char* family;
};

// The order here is the order of enumeration. The DejaVu faces map to themselves so that they can
// be asked for, and enumerated, by their own names.
constexpr std::array kFaces{
    FaceMapping{u"Segoe UI", "DejaVu Sans"},
    FaceMapping{u"Tahoma", "DejaVu Sans"},
    FaceMapping{u"MS Shell Dlg", "DejaVu Sans"},
    FaceMapping{u"MS Shell Dlg 2", "DejaVu Sans"},
    FaceMapping{u"Arial", "DejaVu Sans"},
    FaceMapping{u"Courier New", "DejaVu Sans Mono"},
    FaceMapping{u"DejaVu Sans", "DejaVu Sans"},
    FaceMapping{u"DejaVu Sans Mono", "DejaVu Sans Mono"},
    FaceMapping{u"DejaVu Sans Condensed", "DejaVu Sans Condensed"},
};
constexpr const char* kFallbackFamily = "DejaVu Sans";

bool SameFace(std::u16string_view a, std::u16string_view b)
{
    return base::EqualsNoCase(a, b);
}

// The answer is kept for the life of the process, so a family installed later is not noticed. The
// application object has to exist before Qt's font database is asked.
bool FamilyInstalled(const char* family)
{
    EnsureUiApplication();
    static std::mutex lock;
    static std::map<std::string, bool> known;
    std::lock_guard guard(lock);
    auto [it, inserted] = known.try_emplace(family, false);
    // True only on the first question about this family; later calls return the stored answer.
    if (inserted)
    {
        it->second = QFontDatabase::families().contains(QString::fromLatin1(family));
    }
    return it->second;
}

// Cell height (ascent plus descent) of the family per pixel of character height.
double CellRatio(const QString& family)
{
    static std::mutex lock;
    static std::map<QString, double> ratios;
    std::lock_guard guard(lock);
    auto [it, inserted] = ratios.try_emplace(family, 1.0);
    if (inserted)
    {
        QFont probe(family);
        // Measured at a large size so that rounding hardly matters: an ascent and descent adding
        // up to 1160 give 1.16. The lower bound of 1 keeps a character height from exceeding its
        // cell height.
        probe.setPixelSize(1000);
        QFontMetricsF metrics(probe);
        it->second = std::max(1.0, (metrics.ascent() + metrics.descent()) / 1000.0);
    }
    return it->second;
}

// Stops at the first zero or at the end of the array, so a name that fills the array is still read
// within bounds. The view points into the record, which has to outlive it.
std::u16string_view FaceOf(const LOGFONTW& logFont)
{
    return std::u16string_view(logFont.lfFaceName,
                               std::find(logFont.lfFaceName, logFont.lfFaceName + LF_FACESIZE, 0) -
                                   logFont.lfFaceName);
}
} // namespace

std::u16string FontFamilyForFace(std::u16string_view face)
{
    for (const FaceMapping& mapping : kFaces)
    {
        if (SameFace(mapping.face, face))
        {
            return base::Utf8ToUtf16(mapping.family);
        }
    }
    return base::Utf8ToUtf16(kFallbackFamily);
}

// Ignores the device context and the flags. The result starts at 1, which is what a search without
// a match returns; a callback's 0 ends the loop and is returned.
int EnumFontFamiliesExW(HDC, const LOGFONTW* logFont, FONTENUMPROCW callback, LPARAM lParam, DWORD)
{
    if (!logFont || !callback)
    {
        return 0;
    }
    std::u16string_view wanted = FaceOf(*logFont);
    int result = 1;
    for (const FaceMapping& mapping : kFaces)
    {
        // An empty name accepts every row. A mapped face is skipped when its family is missing,
        // even if it was asked for by name.
        if ((!wanted.empty() && !SameFace(mapping.face, wanted)) ||
            !FamilyInstalled(mapping.family))
        {
            continue;
        }
        LOGFONTW found;
        found.lfHeight = 16;
        found.lfWeight = FW_NORMAL;
        found.lfCharSet = logFont->lfCharSet;
        found.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
        std::copy(mapping.face.begin(), mapping.face.end(), found.lfFaceName);
        QFont font = detail::MakeQFont(found);
        TEXTMETRICW metrics = detail::MetricsOf(font, found);
        result = callback(&found, &metrics, TRUETYPE_FONTTYPE, lParam);
        if (result == 0)
        {
            break;
        }
    }
    return result;
}

namespace detail
{
QFont MakeQFont(const LOGFONTW& logFont)
{
    EnsureUiApplication();
    QString family = QString::fromStdU16String(FontFamilyForFace(FaceOf(logFont)));
    QFont font(family);
    int height = logFont.lfHeight;
    int pixels = 0;
    if (height > 0)
    {
        // A positive height is that of the cell, so it is divided by the ratio: 16 with a ratio of
        // 1.16 is 13.8, rounded to 14 pixels.
        pixels = static_cast<int>(std::lround(height / CellRatio(family)));
    }
    else if (height < 0)
    {
        // A negative height is already the character height: -11 gives 11 pixels.
        pixels = -height;
    }
    else
    {
        pixels = 11;
    }
    // Qt does not accept a pixel size of zero or less, and a small cell height can round down to
    // 0.
    font.setPixelSize(std::max(1, pixels));
    // A weight of 0 means normal; other values are held to 100 through 900, so 1000 becomes 900.
    font.setWeight(static_cast<QFont::Weight>(
        std::clamp<int>(logFont.lfWeight == 0 ? FW_NORMAL : logFont.lfWeight, 100, 900)));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    // Without kerning, a character's advance does not depend on the one beside it.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Only NONANTIALIASED_QUALITY turns smoothing off; the other qualities get smoothing without
    // coloured subpixels.
    font.setStyleStrategy(
        logFont.lfQuality == NONANTIALIASED_QUALITY
            ? QFont::NoAntialias
            : QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    return font;
}

// Sizes are measured from the Qt font, while weight, style flags and character set are repeated
// from the record. The weight is therefore the one asked for, not the clamped one.
TEXTMETRICW MetricsOf(const QFont& font, const LOGFONTW& logFont)
{
    QFontMetrics metrics(font);
    TEXTMETRICW tm;
    tm.tmAscent = metrics.ascent();
    tm.tmDescent = metrics.descent();
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    // The part of the cell beyond the character height: a height of 16 at 14 pixels leaves 2.
    tm.tmInternalLeading = std::max(0, tm.tmHeight - font.pixelSize());
    tm.tmExternalLeading = std::max(0, metrics.leading());
    tm.tmAveCharWidth = metrics.averageCharWidth();
    tm.tmMaxCharWidth = metrics.maxWidth();
    tm.tmWeight = logFont.lfWeight == 0 ? FW_NORMAL : logFont.lfWeight;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = logFont.lfItalic;
    tm.tmUnderlined = logFont.lfUnderline;
    tm.tmStruckOut = logFont.lfStrikeOut;
    tm.tmPitchAndFamily = 0x26; // variable pitch, TrueType, vector
    tm.tmCharSet = logFont.lfCharSet;
    return tm;
}

LOGFONTW DefaultGuiLogFont()
{
    LOGFONTW lf;
    // 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67, rounded to 11; the minus sign makes it
    // a character height.
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string_view face = u"MS Shell Dlg";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}
} // namespace detail
} // namespace platform::ui
