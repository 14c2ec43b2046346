// Without libFuzzer: every fuzz target gets a bounded number of random and
// mutated inputs under the sanitizers (a fixed seed, so a failure repeats).

#include "phonelink/protocols/fuzz/fuzz_target.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
TEST(RandomInputs, EveryDecoderSurvivesThem)
{
    ASSERT_FALSE(vyxfuzz::Targets().empty());
    for (const vyxfuzz::Registered& target : vyxfuzz::Targets())
    {
        std::mt19937 random(20240611);
        std::vector<std::uint8_t> input;
        for (int run = 0; run < 20000; ++run)
        {
            // Grow, shrink or rewrite the last input, with the bytes the
            // framings care about (lead-ins, escapes, flags) over-represented.
            static const std::uint8_t interesting[] = {0x00, 0x02, 0x10, 0x14, 0x4B, 0x7D, 0x7E,
                                                       0x80, 0x84, 0xAA, 0xB0, 0xB1, 0xB2, 0xFF};
            switch (random() % 4)
            {
            case 0:
                input.clear();
                [[fallthrough]];
            case 1:
                for (int n = random() % 16; n > 0; --n)
                {
                    input.push_back(random() % 3 ? interesting[random() % sizeof interesting]
                                                 : static_cast<std::uint8_t>(random()));
                }
                break;
            case 2:
                if (!input.empty())
                {
                    input.resize(random() % input.size());
                }
                break;
            default:
                if (!input.empty())
                {
                    input[random() % input.size()] = static_cast<std::uint8_t>(random());
                }
                break;
            }
            if (input.size() > 6000)
            {
                input.resize(random() % 64);
            }
            target.target(input.data(), input.size());
        }
        SUCCEED() << target.name;
    }
}
} // namespace
