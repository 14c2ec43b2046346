/*
 * Turns the numbers of a job into values the encoder can be given: codec names, a frame rate, a
 * frame or picture size, a bit rate. Each function works from its arguments alone and calls none
 * of the others. None reports an error; input that matches no rule gets a default or comes back
 * unchanged.
 */
#include "lib/transcode/TranscodeRules.h"

#include <algorithm>
#include <numeric>

namespace mixqueue
{
AudioCodecChoice SelectAudioCodec(std::int32_t selector)
{
    switch (selector)
    {
    case 2:
        return {u"aac", u"he"};
    case 3:
        return {u"wma", u""};
    case 4:
        return {u"amr", u"nb"};
    case 5:
        return {u"mp3", u""};
    // Selector 1 lands here together with 0 and unknown values, so a zeroed job gets AAC with the
    // lc profile.
    default:
        return {u"aac", u"lc"};
    }
}

double ClampFrameRate(double frameRate)
{
    if (frameRate >= 29.0)
    {
        return 29.97;
    }
    return frameRate <= 10.0 ? 10.0 : frameRate;
}

FrameSize H263FrameSize(std::int32_t width, std::int32_t height, bool largeFrame)
{
    const std::int32_t longSide = std::max(width, height);
    const std::int32_t shortSide = std::min(width, height);
    // The limits lie halfway between neighbouring formats: 528 between 352 and 704, 432 between
    // 288 and 576. A 640x480 source gives 704x576 with the flag and 352x288 without.
    if (largeFrame && (longSide >= 528 || shortSide >= 432))
    {
        return {704, 576};
    }
    if (longSide >= 264 || shortSide >= 216)
    {
        return {352, 288};
    }
    if (longSide < 176 || shortSide < 144)
    {
        return {128, 96};
    }
    return {176, 144};
}

std::int32_t CapMp3Bitrate(std::int32_t bitRate, std::int32_t channels, std::int32_t sampleRate)
{
    struct Cap
    {
        std::int32_t channels;
        std::int32_t sampleRate;
        std::int32_t cap;
    };
    static constexpr Cap kCaps[] = {
        {1, 8000, 8000},   {1, 11025, 24000}, {1, 12000, 24000},
        {1, 16000, 32000}, {1, 22050, 56000}, {1, 24000, 56000},
        {2, 16000, 56000}, {2, 22050, 96000}, {2, 24000, 96000},
    };
    // Unlisted pairs, those at 44100 Hz among them, keep the requested rate.
    for (const Cap& row : kCaps)
    {
        if (row.channels == channels && row.sampleRate == sampleRate)
        {
            return std::min(bitRate, row.cap);
        }
    }
    return bitRate;
}

PictureFit FitPictureSize(std::int32_t width, std::int32_t height, std::int32_t maxLongSide,
                          std::int32_t maxShortSide)
{
    const bool taller = height > width;
    const std::int64_t longSide = taller ? height : width;
    const std::int64_t shortSide = taller ? width : height;
    // Zero and negative sides return here, so the gcd below is at least 1.
    if ((longSide <= maxLongSide && shortSide <= maxShortSide) || longSide <= 0 || shortSide <= 0)
    {
        return {false, {width, height}};
    }
    const std::int64_t allowedLong = std::min<std::int64_t>(longSide, maxLongSide);
    const std::int64_t allowedShort = std::min<std::int64_t>(shortSide, maxShortSide);
    const std::int64_t divisor = std::gcd(longSide, shortSide);
    const std::int64_t a = longSide / divisor;
    const std::int64_t b = shortSide / divisor;
    const auto even = [](std::int64_t side) { return side % 2 != 0 ? side + 1 : side; };
    std::int64_t fittedLong = allowedLong;
    std::int64_t fittedShort = allowedLong * b / a;
    // 1200x900 into 1024x768: the ratio is 4:3, so 1024 gives 768 and fits. 1000x1000 gives 1000,
    // above 768, and the second branch works back from the short side to 768x768.
    if (fittedShort <= allowedShort)
    {
        fittedShort = even(fittedShort);
    }
    else
    {
        fittedLong = even(a * allowedShort / b);
        fittedShort = allowedShort;
    }
    const auto side = [](std::int64_t value) { return static_cast<std::int32_t>(value); };
    return {true, taller ? FrameSize{side(fittedShort), side(fittedLong)}
                         : FrameSize{side(fittedLong), side(fittedShort)}};
}
} // namespace mixqueue
