/*
 * Drawing calls are checked pixel by pixel on small in-memory bitmaps. Canvas supplies a white
 * bitmap selected into its own device context and reads it back as colours or as rows of text,
 * which lets expected shapes be written as pictures. The cases cover shapes, clipping, gradients,
 * block transfers, regions, fonts and text, along with the lifetime of the handles involved. Tests
 * that create objects themselves select them out of a context before they delete them, except
 * where that order is the subject.
 */
#include "platform/base/text.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/metrics.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace platform::ui
{
namespace
{
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// A memory device context with a white bitmap of its own.
class Canvas
{
public:
    Canvas(int width, int height)
    {
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateCompatibleBitmap(m_dc, width, height);
        // The context's initial bitmap is kept because it has to be selected back before the
        // canvas can let go of its own.
        m_old = SelectObject(m_dc, m_bitmap);
        RECT all{0, 0, width, height};
        FillRect(m_dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~Canvas()
    {
        // Order matters: a bitmap that is still selected stays alive after DeleteObject, as the
        // BitmapSelection test shows, so it is selected out first and the context goes last.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    HBITMAP Bitmap() const { return m_bitmap; }
    // Reads in device coordinates whatever viewport origin the drawing left behind: the origin is
    // set to zero for the read and then put back. The clip region is not lifted, so a pixel
    // outside it reads as invalid.
    COLORREF At(int x, int y) const
    {
        POINT origin;
        GetViewportOrgEx(m_dc, &origin);
        SetViewportOrgEx(m_dc, 0, 0, nullptr);
        COLORREF c = GetPixel(m_dc, x, y);
        SetViewportOrgEx(m_dc, origin.x, origin.y, nullptr);
        return c;
    }
    // The pixels of one row as 'x' (not white) and '.' (white).
    std::string Row(int y, int width) const
    {
        std::string row;
        for (int x = 0; x < width; ++x)
        {
            // Anything but pure white counts as drawn, including the invalid colour of a clipped
            // pixel. Drawing code therefore has to remove its clip before the rows are read.
            row += At(x, y) == kWhite ? '.' : 'x';
        }
        return row;
    }

private:
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

// A drawing routine with the picture it must produce. Only the listed rows are compared, so many
// cases end with a blank row to prove that the drawing stops there.
struct PixelRuleCase
{
    const char* name;
    void (*draw)(HDC dc);
    std::vector<std::string> rows; // the first rows of an 8-pixel-wide canvas
};

// Sets both tools each time: the null pen or null brush switches off the outline or the fill, so a
// case sees just the part it is about.
void SelectBlack(HDC dc, bool pen, bool brush)
{
    SelectObject(dc, GetStockObject(pen ? BLACK_PEN : NULL_PEN));
    SelectObject(dc, GetStockObject(brush ? BLACK_BRUSH : NULL_BRUSH));
}

class PixelRules : public testing::TestWithParam<PixelRuleCase>
{
};

TEST_P(PixelRules, DrawExactlyThePlatformsPixels)
{
    const PixelRuleCase& c = GetParam();
    Canvas canvas(8, 8);
    c.draw(canvas.Dc());
    for (std::size_t y = 0; y < c.rows.size(); ++y)
    {
        EXPECT_EQ(canvas.Row(static_cast<int>(y), 8), c.rows[y]) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PixelRules,
    testing::Values(
        PixelRuleCase{"RectangleExcludesRightAndBottom",
                      [](HDC dc)
                      {
                          SelectBlack(dc, true, false);
                          // The outline runs through x 1 to 4 and y 1 to 3; column 5 and row 4
                          // stay white.
                          Rectangle(dc, 1, 1, 5, 4);
                      },
                      {"........", ".xxxx...", ".x..x...", ".xxxx...", "........"}},
        PixelRuleCase{"RectangleWithoutPenLosesALine",
                      [](HDC dc)
                      {
                          SelectBlack(dc, false, true);
                          // With the null pen the fill is one pixel smaller each way: 4 by 3 gives
                          // three columns and two rows.
                          Rectangle(dc, 0, 0, 4, 3);
                      },
                      {"xxx.....", "xxx.....", "........"}},
        PixelRuleCase{"LineExcludesItsEnd",
                      [](HDC dc)
                      {
                          SelectBlack(dc, true, false);
                          MoveToEx(dc, 1, 0, nullptr);
                          // Starts at x = 1 and stops before x = 6, which makes five pixels. The
                          // diagonal below marks (0,1), (1,2) and (2,3) but not its end (3,4).
                          LineTo(dc, 6, 0);
                          MoveToEx(dc, 0, 1, nullptr);
                          LineTo(dc, 3, 4);
                      },
                      {".xxxxx..", "x.......", ".x......", "..x.....", "........"}},
        PixelRuleCase{"FillRectFillsTheHalfOpenRectangle",
                      [](HDC dc)
                      {
                          RECT r{2, 1, 4, 3};
                          // Right and bottom are excluded, so columns 2 and 3 of rows 1 and 2 are
                          // filled. No pen is involved, unlike with Rectangle.
                          FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                      },
                      {"........", "..xx....", "..xx....", "........"}},
        PixelRuleCase{"FrameRectIsOnePixelInside",
                      [](HDC dc)
                      {
                          RECT r{0, 0, 4, 3};
                          FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                      },
                      {"xxxx....", "x..x....", "xxxx....", "........"}},
        PixelRuleCase{"ViewportOriginMovesDrawing",
                      [](HDC dc)
                      {
                          SetViewportOrgEx(dc, 3, 1, nullptr);
                          // Logical (0, 0) lands on device pixel (3, 1) because the origin is
                          // added to it.
                          SetPixel(dc, 0, 0, kBlack);
                          SetViewportOrgEx(dc, 0, 0, nullptr);
                      },
                      {"........", "...x....", "........"}},
        PixelRuleCase{"ClipRectangleLimitsAFill",
                      [](HDC dc)
                      {
                          IntersectClipRect(dc, 1, 0, 3, 2);
                          RECT all{0, 0, 8, 8};
                          FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                          // Without this the clipped pixels would read as invalid and appear as
                          // 'x' in every row.
                          SelectClipRgn(dc, nullptr);
                      },
                      {".xx.....", ".xx.....", "........"}},
        PixelRuleCase{"ExcludedRectangleStaysUntouched",
                      [](HDC dc)
                      {
                          // Takes columns 2 to 5 of the first row out of the drawable area, so the
                          // fill across the row leaves a gap of four.
                          ExcludeClipRect(dc, 2, 0, 6, 1);
                          RECT row{0, 0, 8, 1};
                          FillRect(dc, &row, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                          SelectClipRgn(dc, nullptr);
                      },
                      {"xx....xx", "........"}},
        PixelRuleCase{"SaveAndRestoreBringBackOriginAndClip",
                      [](HDC dc)
                      {
                          int saved = SaveDC(dc);
                          SetViewportOrgEx(dc, 4, 0, nullptr);
                          IntersectClipRect(dc, 0, 0, 1, 1);
                          // Had the origin survived, the fill would start at column 4; had the
                          // clip survived, it would be cut to one pixel. Two pixels at column 0
                          // show that both are back.
                          RestoreDC(dc, saved);
                          RECT r{0, 0, 2, 1};
                          FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                      },
                      {"xx......", "........"}}),
    [](const testing::TestParamInfo<PixelRuleCase>& info) { return info.param.name; });

TEST(GradientFill, RunsFromTheFirstVertexColourToTheSecond)
{
    Canvas canvas(256, 4);
    // Vertex colours are 16 bits per channel with the visible value in the high byte, so 0xFF00
    // stands for 255.
    TRIVERTEX vertices[2] = {{0, 0, 0, 0, 0, 0}, {256, 4, 0xFF00, 0, 0xFF00, 0}};
    GRADIENT_RECT mesh{0, 1};
    ASSERT_TRUE(GradientFill(canvas.Dc(), vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(canvas.At(0, 0), RGB(0, 0, 0));
    // Halfway is 0xFF00 * 128 / 256 = 0x7F80, whose high byte is 127. The last column is 255/256
    // of the way, giving 0xFE01 and so 254: the end colour itself is not reached inside the
    // rectangle.
    EXPECT_EQ(canvas.At(128, 2), RGB(127, 0, 127));
    EXPECT_EQ(canvas.At(255, 3), RGB(254, 0, 254));
    for (int x = 1; x < 256; ++x)
    {
        ASSERT_GE(GetRValue(canvas.At(x, 0)), GetRValue(canvas.At(x - 1, 0)));
    }
}

TEST(GradientFill, VerticalRunsTopToBottomAndRefusesBadMeshes)
{
    Canvas canvas(4, 100);
    TRIVERTEX vertices[2] = {{0, 0, 0xFF00, 0xFF00, 0xFF00, 0}, {4, 100, 0, 0, 0, 0}};
    GRADIENT_RECT mesh{0, 1};
    ASSERT_TRUE(GradientFill(canvas.Dc(), vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255));
    // The last row is 99/100 of the way to black, which leaves roughly 255 / 100, between 2 and 3.
    EXPECT_LT(GetRValue(canvas.At(0, 99)), 5);
    // The mesh names vertex 5 while only two are passed, so the call must fail instead of reading
    // past the array.
    GRADIENT_RECT bad{0, 5};
    EXPECT_FALSE(GradientFill(canvas.Dc(), vertices, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

TEST(BitBlt, CopiesStretchesAndCombines)
{
    Canvas source(4, 4);
    SetPixel(source.Dc(), 1, 1, kRed);
    Canvas target(8, 8);
    // The copy is shifted by (2, 2), which moves the red source pixel (1, 1) to (3, 3).
    ASSERT_TRUE(BitBlt(target.Dc(), 2, 2, 4, 4, source.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(target.At(3, 3), kRed);
    EXPECT_EQ(target.At(2, 2), kWhite);

    // Doubling turns source pixel (1, 1) into the block from (2, 2) to (3, 3); (4, 4) already
    // belongs to the white source pixel (2, 2).
    ASSERT_TRUE(StretchBlt(target.Dc(), 0, 0, 8, 8, source.Dc(), 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(target.At(2, 2), kRed);
    EXPECT_EQ(target.At(3, 3), kRed);
    EXPECT_EQ(target.At(4, 4), kWhite);

    Canvas black(4, 4);
    RECT all{0, 0, 4, 4};
    FillRect(black.Dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // AND with black gives black, but only in the 2 by 2 corner that is transferred, so pixel (2,
    // 2) keeps its white.
    ASSERT_TRUE(BitBlt(source.Dc(), 0, 0, 2, 2, black.Dc(), 0, 0, SRCAND));
    EXPECT_EQ(source.At(1, 1), kBlack);
    EXPECT_EQ(source.At(2, 2), kWhite);
}

TEST(BitBlt, StaysInsideTheClip)
{
    Canvas source(4, 4);
    RECT all{0, 0, 4, 4};
    FillRect(source.Dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    Canvas target(4, 4);
    HRGN clip = CreateRectRgn(0, 0, 2, 4);
    SelectClipRgn(target.Dc(), clip);
    // Selecting a clip region copies it, so the handle can be deleted at once while the clip stays
    // in force.
    DeleteObject(clip);
    BitBlt(target.Dc(), 0, 0, 4, 4, source.Dc(), 0, 0, SRCCOPY);
    SelectClipRgn(target.Dc(), nullptr); // pixels outside a clip region read as invalid
    EXPECT_EQ(target.Row(0, 4), "xx..");
}

TEST(AlphaBlend, MixesByTheConstantAlphaAndChecksTheSource)
{
    Canvas white(4, 4);
    Canvas target(4, 4);
    RECT all{0, 0, 4, 4};
    FillRect(target.Dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The constant alpha is 128 of 255 and the source has no alpha of its own. White over black
    // then gives 255 * 128 / 255 = 128, with one step allowed for rounding.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(target.Dc(), 0, 0, 4, 4, white.Dc(), 0, 0, 4, 4, half));
    EXPECT_NEAR(GetRValue(target.At(1, 1)), 128, 1);
    // A 4 by 4 source area starting at (2, 2) would reach to (6, 6), outside the 4 by 4 bitmap,
    // and is refused.
    EXPECT_FALSE(AlphaBlend(target.Dc(), 0, 0, 4, 4, white.Dc(), 2, 2, 4, 4, half));
}

TEST(TransparentBlt, SkipsTheTransparentColour)
{
    Canvas source(2, 1);
    SetPixel(source.Dc(), 1, 0, kRed);
    Canvas target(2, 1);
    RECT all{0, 0, 2, 1};
    FillRect(target.Dc(), &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ASSERT_TRUE(TransparentBlt(target.Dc(), 0, 0, 2, 1, source.Dc(), 0, 0, 2, 1, kWhite));
    // The white source pixel equals the transparent colour and is skipped, so the black beneath
    // survives; the red one is copied.
    EXPECT_EQ(target.At(0, 0), kBlack);
    EXPECT_EQ(target.At(1, 0), kRed);
}

TEST(DibSection, PixelMemoryIsWhatTheDeviceContextShows)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 3;
    info.bmiHeader.biHeight = 2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    SetPixel(dc, 1, 0, RGB(10, 20, 30));
    // At 32 bits a pixel takes four bytes, so x = 1 begins at byte 4.
    const BYTE* pixel = static_cast<const BYTE*>(bits) + 4;
    EXPECT_EQ(pixel[0], 30); // blue first
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 10);
    // The other direction: a write to the memory shows in GetPixel without any further call.
    static_cast<BYTE*>(bits)[0] = 200; // blue of (0, 0)
    EXPECT_EQ(GetBValue(GetPixel(dc, 0, 0)), 200);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
    // A 24-bit header must be refused with a null handle.
    info.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(BitmapSelection, ABitmapLivesInOneMemoryContextAtATime)
{
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(first, 2, 2);
    HGDIOBJ old = SelectObject(first, bitmap);
    // The second context refuses a bitmap that the first still holds, and null reports it.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    // Deleted while selected: it stays usable until selected out.
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectType(bitmap), OBJ_BITMAP);
    // Selecting the old bitmap back ends the last use, and the deletion requested earlier takes
    // effect: the handle no longer has a type.
    SelectObject(first, old);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
    DeleteDC(first);
    DeleteDC(second);
}

// One way of combining two overlapping 10 by 10 squares, the second shifted by (5, 5), with the
// expected bounding box and kind of region.
struct RegionCase
{
    const char* name;
    int mode;
    RECT box;
    int complexity;
};

class RegionCombination : public testing::TestWithParam<RegionCase>
{
};

TEST_P(RegionCombination, GivesTheBoxAndKind)
{
    const RegionCase& c = GetParam();
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into an existing region, so an empty one is created to receive the result.
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.complexity);
    RECT box;
    GetRgnBox(result, &box);
    EXPECT_EQ(box, c.box);
    for (HRGN r : {a, b, result})
    {
        DeleteObject(r);
    }
}

// The union fills the box up to 15 but misses two of its corners, hence complex. The difference is
// an L shape whose box is still the whole first square. Copy ignores the second region.
INSTANTIATE_TEST_SUITE_P(
    Modes, RegionCombination,
    testing::Values(RegionCase{"And", RGN_AND, {5, 5, 10, 10}, SIMPLEREGION},
                    RegionCase{"Or", RGN_OR, {0, 0, 15, 15}, COMPLEXREGION},
                    RegionCase{"Diff", RGN_DIFF, {0, 0, 10, 10}, COMPLEXREGION},
                    RegionCase{"Copy", RGN_COPY, {0, 0, 10, 10}, SIMPLEREGION}),
    [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

// Font enumeration callback: param carries the address of the caller's vector, and returning
// nonzero keeps the enumeration going.
int CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM param)
{
    reinterpret_cast<std::vector<std::u16string>*>(param)->push_back(font->lfFaceName);
    return 1;
}

TEST(Fonts, TheFaceListIsOursAndFacesAreFound)
{
    struct Case
    {
        std::u16string face;
        bool found;
    };
    // The lower-case "tahoma" checks that faces are matched without regard to case, and the last
    // name must give no face at all.
    for (const Case& c : {Case{u"Segoe UI", true}, Case{u"tahoma", true},
                          Case{u"DejaVu Sans Condensed", true}, Case{u"Comic Sans MS", false}})
    {
        LOGFONTW wanted;
        std::copy(c.face.begin(), c.face.end(), wanted.lfFaceName);
        std::vector<std::u16string> faces;
        EnumFontFamiliesExW(nullptr, &wanted, &CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
        EXPECT_EQ(!faces.empty(), c.found) << std::string(c.face.begin(), c.face.end());
    }
}

TEST(Fonts, APositiveHeightIsTheCellHeight)
{
    Canvas canvas(10, 10);
    for (int height : {12, 16, 21, 32})
    {
        HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                 u"Segoe UI");
        HGDIOBJ old = SelectObject(canvas.Dc(), font);
        TEXTMETRICW metrics;
        ASSERT_TRUE(GetTextMetricsW(canvas.Dc(), &metrics));
        // The realised cell may differ by one pixel, whereas the height read back from the font
        // object must be exactly the one requested.
        EXPECT_NEAR(metrics.tmHeight, height, 1) << height;
        LOGFONTW back;
        EXPECT_EQ(GetObjectW(font, sizeof(back), &back), static_cast<int>(sizeof(LOGFONTW)));
        EXPECT_EQ(back.lfHeight, height);
        SelectObject(canvas.Dc(), old);
        DeleteObject(font);
    }
}

TEST(DrawText, MeasuresWrapsAndKeepsInsideItsRectangle)
{
    Canvas canvas(200, 60);
    HFONT font =
        CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI");
    SelectObject(canvas.Dc(), font);
    TEXTMETRICW metrics;
    GetTextMetricsW(canvas.Dc(), &metrics);

    SIZE extent;
    GetTextExtentPoint32W(canvas.Dc(), u"File", 4, &extent);
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT draws nothing and only sizes the rectangle, which starts out empty and must end
    // as wide as the bare word "File".
    DrawTextW(canvas.Dc(), u"&File", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(measured.right, extent.cx); // the prefix mark takes no room
    EXPECT_EQ(measured.bottom, metrics.tmHeight);

    RECT narrow{0, 0, 60, 0};
    int height =
        DrawTextW(canvas.Dc(), u"one two three four", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    // The text does not fit into 60 pixels, so it must wrap, and the returned height covers at
    // least two lines.
    EXPECT_GE(height, 2 * metrics.tmHeight);

    RECT box{10, 10, 50, 30};
    SetTextColor(canvas.Dc(), kBlack);
    SetBkMode(canvas.Dc(), TRANSPARENT);
    DrawTextW(canvas.Dc(), u"a text far too long for its box", -1, &box,
              DT_SINGLELINE | DT_END_ELLIPSIS);
    for (int y = 0; y < 60; ++y)
    {
        for (int x = 0; x < 200; ++x)
        {
            // Right and bottom of the box are exclusive, so column 50 and row 30 must already be
            // white.
            if (x < 10 || x >= 50 || y < 10 || y >= 30)
            {
                ASSERT_EQ(canvas.At(x, y), kWhite) << x << "," << y;
            }
        }
    }
    // The font leaves the context before it is deleted; the canvas itself outlives this line.
    SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// The languages' own names (日本語, 한글, 中文) are drawn in glyphs, not in
// the one empty box every missing character gets: each character's pixels
// differ from the others'.
TEST(DrawText, TheEastAsianLanguagesNamesHaveTheirGlyphs)
{
    HFONT font =
        CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Segoe UI");
    // Draws one character on a fresh canvas and returns its 24 rows joined into one string, so
    // that two glyphs can be compared as plain text. One char16_t at a time is enough because
    // these characters need no surrogate pairs.
    const auto drawn = [font](char16_t character)
    {
        Canvas canvas(24, 24);
        HGDIOBJ old = SelectObject(canvas.Dc(), font);
        SetTextColor(canvas.Dc(), kBlack);
        SetBkMode(canvas.Dc(), TRANSPARENT);
        TextOutW(canvas.Dc(), 2, 2, &character, 1);
        std::string pixels;
        for (int y = 0; y < 24; ++y)
        {
            pixels += canvas.Row(y, 24);
        }
        SelectObject(canvas.Dc(), old);
        return pixels;
    };
    // Two characters no font has come out alike: the rule sees missing glyphs.
    EXPECT_EQ(drawn(u'\u0378'), drawn(u'\u0379'));
    for (std::u16string name : {u"日本語", u"한글", u"简体中文", u"繁體中文"})
    {
        std::vector<std::string> glyphs;
        for (char16_t character : name)
        {
            glyphs.push_back(drawn(character));
            // At least one pixel must be drawn; a blank result would otherwise count as a distinct
            // glyph.
            EXPECT_NE(glyphs.back().find('x'), std::string::npos);
        }
        // Sorting brings equal pictures together, since std::unique only finds neighbours. If it
        // returns the end, no two characters of the name look alike.
        std::sort(glyphs.begin(), glyphs.end());
        EXPECT_EQ(std::unique(glyphs.begin(), glyphs.end()), glyphs.end())
            << platform::base::Utf16ToUtf8(name);
    }
    DeleteObject(font);
}

TEST(SystemColours, BrushesAreStockAndMatchTheColours)
{
    HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
    EXPECT_EQ(face, GetSysColorBrush(COLOR_BTNFACE));
    LOGBRUSH info;
    ASSERT_TRUE(GetObjectW(face, sizeof(info), &info));
    EXPECT_EQ(info.lbColor, GetSysColor(COLOR_3DFACE));
    // Deleting a system colour brush reports success but has no effect, so the shared handle
    // remains a brush for other users.
    EXPECT_TRUE(DeleteObject(face));
    EXPECT_EQ(GetObjectType(face), OBJ_BRUSH);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(0xF0, 0xF0, 0xF0));
}
TEST(MaskBlt, TheMaskChoosesTheOperationPixelByPixel)
{
    Canvas target(8, 1);
    Canvas background(8, 1);
    RECT all{0, 0, 8, 1};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(background.Dc(), &all, red);
    DeleteObject(red);
    // A monochrome mask from a colour picture: pixels of the background
    // colour (black here) become 1, all others 0.
    Canvas shape(8, 1);
    HBRUSH black = CreateSolidBrush(kBlack);
    // Columns 0 to 2 of the shape are black, so those three mask pixels become 1 and the other
    // five 0.
    RECT left{0, 0, 3, 1};
    FillRect(shape.Dc(), &left, black);
    DeleteObject(black);
    // The background colour is taken from the source context, so it has to be set there, before
    // the transfer.
    SetBkColor(shape.Dc(), kBlack);
    HBITMAP mask = CreateBitmap(8, 1, 1, 1, nullptr);
    HDC maskDc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(maskDc, mask);
    BitBlt(maskDc, 0, 0, 8, 1, shape.Dc(), 0, 0, SRCCOPY);
    SelectObject(maskDc, old);
    DeleteDC(maskDc);
    // Where the mask is 1 the background is copied, where 0 the target stays.
    EXPECT_TRUE(MaskBlt(target.Dc(), 0, 0, 8, 1, background.Dc(), 0, 0, mask, 0, 0,
                        MAKEROP4(SRCCOPY, 0x00AA0029)));
    // MAKEROP4 moves the third byte of its second operation, 0xAA, into the top byte and keeps the
    // first operation, 0x00CC0020, below it.
    EXPECT_EQ(MAKEROP4(SRCCOPY, 0x00AA0029), 0xAACC0020u);
    EXPECT_EQ(target.Row(0, 8), "xxx.....");
    EXPECT_EQ(target.At(0, 0), kRed);
    // A colour mask is refused.
    EXPECT_FALSE(MaskBlt(target.Dc(), 0, 0, 8, 1, background.Dc(), 0, 0, shape.Bitmap(), 0, 0,
                         MAKEROP4(SRCCOPY, 0x00AA0029)));
    DeleteObject(mask);
}

TEST(Regions, APolygonRegionKeepsTheRectangleRuleAndCombines)
{
    const POINT square[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    HRGN polygon = CreatePolygonRgn(square, 4, WINDING);
    RECT box;
    EXPECT_EQ(GetRgnBox(polygon, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{2, 2, 6, 6}));
    EXPECT_TRUE(PtInRegion(polygon, 2, 2));
    // The right edge x = 6 is excluded although it is a vertex, just as with a rectangle region.
    EXPECT_FALSE(PtInRegion(polygon, 6, 5));
    const POINT triangle[] = {{0, 0}, {8, 0}, {0, 8}};
    HRGN slope = CreatePolygonRgn(triangle, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(slope, 1, 1));
    EXPECT_FALSE(PtInRegion(slope, 7, 7));
    HRGN both = CreateRectRgn(0, 0, 0, 0);
    // The square minus the triangle below the diagonal x + y = 8. Point (2, 2) lies in both and is
    // removed, while (5, 5) is beyond the diagonal and stays.
    EXPECT_EQ(CombineRgn(both, polygon, slope, RGN_DIFF), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(both, 2, 2));
    EXPECT_TRUE(PtInRegion(both, 5, 5));
    Canvas canvas(8, 8);
    HBRUSH black = CreateSolidBrush(kBlack);
    FillRgn(canvas.Dc(), both, black);
    DeleteObject(black);
    // In row 5 the triangle takes x up to 2, since 2 + 5 is below 8, leaving 3 to 5 of the square.
    // Row 6 is the square's excluded bottom edge.
    EXPECT_EQ(canvas.Row(5, 8), "...xxx..");
    EXPECT_EQ(canvas.Row(6, 8), "........");
    for (HRGN r : {polygon, slope, both})
    {
        DeleteObject(r);
    }
}

TEST(DrawFocusRect, IsAnXorOutlineThatASecondDrawingRemoves)
{
    Canvas canvas(8, 6);
    RECT rect{0, 0, 8, 6};
    DrawFocusRect(canvas.Dc(), &rect);
    EXPECT_EQ(canvas.Row(0, 8), "x.x.x.x.");
    // Both side edges are marked in row 2 and neither in row 3, although columns 0 and 7 differ in
    // parity: the dots are counted along each side, not as one checkerboard.
    EXPECT_EQ(canvas.Row(2, 8), "x......x");
    EXPECT_EQ(canvas.Row(3, 8), "........");
    // Inverting the same dots again restores the white, so a focus mark can be removed without
    // repainting what lies under it.
    DrawFocusRect(canvas.Dc(), &rect);
    for (int y = 0; y < 6; ++y)
    {
        EXPECT_EQ(canvas.Row(y, 8), "........") << y;
    }
}
} // namespace
} // namespace platform::ui
