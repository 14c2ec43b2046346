/*
 * Checks the two fixed-width texts made from a 64-bit value, one in signed decimal halves and one
 * in hexadecimal, by having each written into a zeroed MAX_PATH buffer and comparing it as UTF-8.
 */
#include "lib/categories/ExternalPlaylist.h"
#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace
{
struct SplitCase
{
    UINT64 ullValue;
    // In the third row the low half 0xABCDEF01 is 2882400001 - 4294967296 = -1412567295, so a
    // minus sign and 19 digits fill its 20 characters.
    const char* pszText;
};

// The halves are signed: a half with bit 31 set keeps its minus sign
// inside its 20 characters.
const SplitCase kSplitCases[] = {
    {0, "0000000000000000000000000000000000000000"},
    {0x0000000100000002ull, "0000000000000000000100000000000000000002"},
    {0x01D9E1C2ABCDEF01ull, "00000000000031056322-0000000001412567295"},
    {0xFFFFFFFFFFFFFFFFull, "-0000000000000000001-0000000000000000001"},
};

TEST(MediaPropertyText, SplitDecimalWritesBothSignedHalvesHighFirst)
{
    for (const SplitCase& c : kSplitCases)
    {
        WCHAR out[MAX_PATH] = {};
        external_playlist::WriteSplitDecimal(out, c.ullValue);
        EXPECT_EQ(platform::base::Utf16ToUtf8(out), c.pszText) << std::hex << c.ullValue;
    }
}

TEST(MediaPropertyText, ItemIdIsSixteenLowerCaseDigitsHighWordFirst)
{
    WCHAR out[MAX_PATH] = {};
    external_playlist::WriteItemIdText(out, 0x00007F12ABCD0042ull);
    EXPECT_EQ(platform::base::Utf16ToUtf8(out), "00007f12abcd0042");
}
} // namespace
