/*
 * Checks the small helpers that the protocol classes lean on: the error record, the hex
 * translator, the Unicode conversion and the counted lock. The tests share no state beyond the
 * scoped root, so each can be read alone. An error is compared mainly through Format, which joins
 * code, message and third field with commas.
 */
#include "phonelink/protocols/Error.h"
#include "platform/com/creation.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>

namespace
{
class ErrorTest : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
};

TEST_F(ErrorTest, FreshRecordIsSuccessAndFormatsAsZeroAndTwoCommas)
{
    CError error;
    EXPECT_TRUE(error.IsSuccess());
    EXPECT_EQ(error.Format(), "0,,");
    EXPECT_FALSE(error.HasSystemError());
}

TEST_F(ErrorTest, SetErrorFormatsCodeMessageAndThird)
{
    CError error;
    error.SetError(6006, "Packet byte mismatch failure", "1");
    EXPECT_FALSE(error.IsSuccess());
    EXPECT_EQ(error.Format(), "6006,Packet byte mismatch failure,1");
    EXPECT_EQ(error.GetCodeNumber(), 6006);
    CError copy;
    copy.Copy(error);
    // The system error is kept apart from the printed fields: setting 63 changes HasSystemError
    // but not the formatted text.
    copy.SetSystemError(63);
    EXPECT_EQ(copy.Format(), error.Format());
    EXPECT_EQ(copy.GetSystemError(), 63);
    EXPECT_TRUE(copy.HasSystemError());
}

TEST_F(ErrorTest, FromExceptionIsCode10000WithTheText)
{
    CError error;
    error.FromException(CInvalidArgException());
    EXPECT_EQ(error.GetCode(), "10000");
    EXPECT_EQ(error.GetMessageText(), CInvalidArgException().what());
    EXPECT_EQ(error.GetThird(), "1");
}

TEST_F(ErrorTest, FormatReturnsTheCallsOwnText)
{
    CError first;
    first.SetError(13001, "WRB instance not found");
    CError second;
    second.SetError(7002, "TEST COMMAND NOT FOUND IN THE SELECTED TABLE.");
    // Both texts are taken before either is compared, so a buffer shared between calls would show
    // the second error twice. The third field was not given and comes out as 1.
    std::string a = first.Format();
    std::string b = second.Format();
    EXPECT_EQ(a, "13001,WRB instance not found,1");
    EXPECT_EQ(b, "7002,TEST COMMAND NOT FOUND IN THE SELECTED TABLE.,1");
}

TEST_F(ErrorTest, TranslatorConvertsBetweenBytesAndHexStrings)
{
    BYTE value = 0;
    CTranslator::HexPairToByte("7F", &value);
    EXPECT_EQ(value, 0x7F);
    CTranslator::HexPairToByte("0A", &value);
    EXPECT_EQ(value, 10);

    CStringArray strings;
    // The length is passed because the leading zero byte would otherwise end the string.
    CTranslator::BytesToHexStrings(std::string("\x00\xFF", 2), strings);
    EXPECT_EQ(strings, (CStringArray{"00", "FF"}));

    std::vector<BYTE> bytes(2);
    CTranslator::HexStringsToBytes(strings, bytes);
    EXPECT_EQ(bytes, (std::vector<BYTE>{0x00, 0xFF}));
    // The output vector must already have a byte for each string; two strings into one byte throw
    // instead of growing it.
    std::vector<BYTE> tooSmall(1);
    EXPECT_THROW(CTranslator::HexStringsToBytes(strings, tooSmall), CInvalidArgException);

    std::string decimal;
    CTranslator::HexStringsToDecimalText({"0C", "FF"}, decimal);
    // The numbers are joined without a separator: 0C is 12 and FF is 255.
    EXPECT_EQ(decimal, "12255");
}

TEST_F(ErrorTest, UnicodeConversionRoundTripsThroughTaskMemory)
{
    char16_t* wide = nullptr;
    ASSERT_EQ(CUnicodeConversion::ToWide("Corvana \xC3\xA9", &wide), 0);
    EXPECT_EQ(std::u16string(wide), u"Corvana \u00e9");
    char* narrow = nullptr;
    ASSERT_EQ(CUnicodeConversion::ToNarrow(wide, &narrow), 0);
    EXPECT_STREQ(narrow, "Corvana \xC3\xA9");
    // Both conversions allocate their result with the COM task allocator, so the caller frees it
    // with CoTaskMemFree.
    platform::com::CoTaskMemFree(wide);
    platform::com::CoTaskMemFree(narrow);

    // wide still holds the freed address here, so the check below proves that null input clears
    // the output.
    EXPECT_EQ(CUnicodeConversion::ToWide(nullptr, &wide), 0);
    EXPECT_EQ(wide, nullptr);
    // FF cannot occur in UTF-8, so the conversion fails and leaves a null pointer.
    EXPECT_NE(CUnicodeConversion::ToWide("\xFF", &wide), 0);
    EXPECT_EQ(wide, nullptr);
}

TEST_F(ErrorTest, CountedLockIgnoresUnmatchedUnlock)
{
    CCountedLock lock;
    lock.Unlock();
    {
        // The second holder must not block on the first, so one thread may take the lock
        // repeatedly.
        CCountedLockHolder holder(&lock);
        CCountedLockHolder again(&lock);
    }
    CCountedLockHolder none(nullptr);
    lock.Lock(); // left held: destruction leaves it
}
} // namespace
