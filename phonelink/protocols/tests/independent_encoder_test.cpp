// The decoders against frames that an independent encoder writes: the
// Python script beside this file packs every frame from the wire formats
// alone, so a shared misreading of a format cannot hide in both.

#include "phonelink/protocols/ETMProtocol.h"
#include "phonelink/protocols/R4VProtocol.h"
#include "phonelink/protocols/VANTProtocol.h"
#include "phonelink/protocols/tests/independent_frames.h"
#include "phonelink/protocols/tests/protocol_test_support.h"
#include "testing/scoped_root.h"

#include <gtest/gtest.h>
#include <map>

using vyxtest::Bytes;
using vyxtest::Hex;

namespace
{
// A decoder primed as the script expects (the request it answers was sent).
std::unique_ptr<C_Protocol> PrimedDecoder(const std::string& name)
{
    // The encoded requests land here and are thrown away; encoding is done for the state it leaves
    // in the decoder object.
    BYTE scratch[64];
    int length = 0;
    if (name == "sci")
    {
        return std::make_unique<C_SCIProtocol>();
    }
    if (name == "cdma")
    {
        return std::make_unique<C_CDMA_SCIProtocol>();
    }
    if (name == "r4v")
    {
        auto r4v = std::make_unique<C_R4V_Protocol>();
        // The tag is set before Encode so that the priming request uses 0xABC, the same value
        // FreshEncoder sets for r4v.
        r4v->SetNextTag(0xABC);
        r4v->Encode(0, 1, 1, nullptr, 0, scratch, sizeof scratch, &length);
        return r4v;
    }
    if (name == "vant")
    {
        auto vant = std::make_unique<C_VANT_Protocol>();
        vant->Encode(0, 1, 1, nullptr, 0, scratch, sizeof scratch, &length);
        return vant;
    }
    if (name == "etm")
    {
        auto etm = std::make_unique<C_ETM_Protocol>();
        etm->Encode(0, 1, 0x68, nullptr, 0, scratch, sizeof scratch, &length);
        return etm;
    }
    // An unknown name yields null, which the decode test takes as a case to skip.
    return nullptr;
}

// An encoder in the state the script expects of the request it writes.
std::unique_ptr<C_Protocol> FreshEncoder(const std::string& name)
{
    if (name == "sci1")
    {
        return std::make_unique<C_SCIProtocol>();
    }
    if (name == "r4v")
    {
        auto r4v = std::make_unique<C_R4V_Protocol>();
        r4v->SetNextTag(0xABC);
        return r4v;
    }
    if (name == "vant")
    {
        return std::make_unique<C_VANT_Protocol>();
    }
    if (name == "etm")
    {
        return std::make_unique<C_ETM_Protocol>();
    }
    return nullptr;
}

class IndependentEncoderTest : public ::testing::Test
{
protected:
    corvana::testing::ScopedRoot m_root;
};

TEST_F(IndependentEncoderTest, DecodersAcceptGoodFramesAndRefuseBadOnes)
{
    std::map<std::string, int> seen;
    for (const vyxtest::FrameCase& c : vyxtest::IndependentFrames())
    {
        // The first PrimedDecoder call only asks whether the name is known. The decoder used is
        // made afresh below, so no state passes from one frame to the next.
        if (c.kind != "decode" || !PrimedDecoder(c.protocol))
        {
            continue;
        }
        auto decoder = PrimedDecoder(c.protocol);
        CStringArray strings;
        CError error = decoder->Decode(Bytes(c.frame), strings);
        if (c.verdict == "accept")
        {
            EXPECT_TRUE(error.IsSuccess()) << c.line << " -> " << error.Format();
            EXPECT_EQ(vyxtest::Join(strings), c.expected) << c.line;
        }
        else
        {
            EXPECT_EQ(error.GetCode(), c.expected) << c.line;
        }
        ++seen[c.protocol + " " + c.verdict];
    }
    // Unknown protocol names are skipped silently above, so a renamed or dropped group in the
    // script would go unchecked. Each of these keys must therefore have been met at least once.
    for (const char* key : {"sci accept", "sci reject", "cdma accept", "cdma reject", "r4v accept",
                            "r4v reject", "vant accept", "vant reject", "etm accept", "etm reject"})
    {
        // operator[] adds a zero for a key that was not met, so a missing group fails here under
        // its own name.
        EXPECT_GT(seen[key], 0) << key;
    }
}

TEST_F(IndependentEncoderTest, EncodersWriteTheSameBytes)
{
    std::map<std::string, int> seen;
    for (const vyxtest::FrameCase& c : vyxtest::IndependentFrames())
    {
        // FreshEncoder knows no diag encoder, so those cases are left out before the null check
        // below can fail on them.
        if (c.kind != "encode" || c.protocol == "diag")
        {
            continue;
        }
        int technology = c.protocol == "sci1" ? 1 : 0;
        std::unique_ptr<C_Protocol> encoder = FreshEncoder(c.protocol);
        ASSERT_TRUE(encoder) << c.line;
        std::vector<BYTE> payload = Bytes(c.payload);
        std::vector<BYTE> out(200);
        int length = 0;
        CError error = encoder->Encode(
            technology, 1, static_cast<WORD>(c.opcode), payload.empty() ? nullptr : payload.data(),
            static_cast<int>(payload.size()), out.data(), static_cast<int>(out.size()), &length);
        ASSERT_TRUE(error.IsSuccess()) << c.line << " -> " << error.Format();
        // The expected frame goes through Bytes and Hex again, so both sides carry the same
        // formatting and only the bytes are compared.
        EXPECT_EQ(Hex(out.data(), length), Hex(Bytes(c.frame))) << c.line;
        ++seen[c.protocol];
    }
    // FreshEncoder accepts four names: sci1, r4v, vant and etm. Another name stops at the
    // ASSERT_TRUE above, so a size of four means that each was met.
    EXPECT_EQ(seen.size(), 4u);
}
} // namespace
