/*
 * Tests the measured transfer speeds, the mapping of system errors to result codes, and sessions
 * that run one item at a time. A session passes its outcome to a callback, which gathers events in
 * a Reported object. The return value alone does not tell success: an item refused before copying
 * answers 0 just like a finished one, so the tests look at the event and its code.
 */
#include "bulkvault_fixture.h"
#include "lib/device/massstorage/CopyErrors.h"
#include "lib/device/massstorage/DevicePath.h"
#include "lib/device/massstorage/TransferSpeed.h"

#include <gtest/gtest.h>

namespace
{
using Bulkvault::CTransferSpeed;

TEST(TransferSpeeds, KeepSumsAndIndexPerDirection)
{
    // The speeds live in one object shared by the whole process, so the test resets it before and
    // after to keep samples from reaching other tests.
    CTransferSpeed& speed = CTransferSpeed::Instance();
    speed.Reset();
    // Before the first sample, directions 2 and 3 answer with a preset speed and another direction
    // with 0.
    EXPECT_EQ(speed.Speed(2), 3655168u);
    EXPECT_EQ(speed.Speed(3), 6000000u);
    EXPECT_EQ(speed.Speed(4), 0u);
    // The speed is bytes per second from bytes and milliseconds: 10,000,000 in 1000 ms. The first
    // sample replaces the preset value and is not averaged with it.
    speed.AddSample(2, 10'000'000, 1000);
    EXPECT_EQ(speed.Speed(2), 10'000'000u);
    EXPECT_EQ(speed.Speed(3), 6000000u); // the other direction is untouched
    speed.AddSample(3, 4000, 1000);
    EXPECT_EQ(speed.Speed(3), 4000u);
    EXPECT_EQ(speed.Speed(2), 10'000'000u);
    // Twenty more samples push the first one out.
    for (int i = 0; i < 20; ++i)
    {
        speed.AddSample(2, 2000, 1000);
    }
    // Were the first sample still counted, the result would be 10,040,000 bytes over 21 seconds,
    // about 478,095.
    EXPECT_EQ(speed.Speed(2), 2000u);
    EXPECT_EQ(NMass_GetSpeed(3), 4000u);
    speed.Reset();
}

TEST(CopyErrorCodes, MapWindowsErrors)
{
    struct Case
    {
        DWORD error;
        DeviceResult code;
    };
    for (const Case& c : {Case{112, 0x700F}, Case{1235, 0x7024}, Case{121, 0x7011},
                          Case{1006, 0x7011}, Case{1117, 0x7011}, Case{5, 0x7027},
                          Case{1260, 0x7027}, Case{2, 0x7014}, Case{87, 0x7014}})
    {
        // A path without a drive letter keeps the rule for a vanished phone out of these cases, so
        // the code depends on the error alone.
        EXPECT_EQ(Bulkvault::CopyErrorCode(c.error, u"/home/u/a.mp3"), c.code) << c.error;
    }
    // A vanished phone turns "not found" and "access denied" into "not ready".
    EXPECT_EQ(Bulkvault::CopyErrorCode(2, u"Q:\\a.mp3"), 0x7011);
    EXPECT_EQ(Bulkvault::CopyErrorCode(5, u"Q:\\a.mp3"), 0x7011);
}

// Must outlive the session that holds its address as user data. Progress is not stored, because
// its number would upset the exact event counts below.
struct Reported
{
    std::vector<std::pair<std::int32_t, DeviceResult>> events;
    static std::int64_t Callback(void* user, std::int32_t event, std::int64_t, std::int64_t lParam)
    {
        auto* self = static_cast<Reported*>(user);
        if (event == DA_EVENT_PROGRESS)
        {
            return 0;
        }
        // For a failed item lParam is the address of a record; its code is copied here, during the
        // callback, and the pointer is not kept. For other events the stored code is 0.
        self->events.push_back({event, event == DA_EVENT_ITEM_FAILED
                                           ? reinterpret_cast<TransferErrorRecord*>(lParam)->lCode
                                           : 0});
        return event == DA_EVENT_TARGET_EXISTS ? 1 : 0;
    }
};

using TransferItems = PhoneVolumeTest;

TEST_F(TransferItems, ReportUpstreamFailuresAndCopyTheRest)
{
    Write(U8(OnPc(u"song.mp3")), "song");
    struct Case
    {
        std::int32_t failureKind;
        const char16_t* name;
        BYTE result;
        std::int32_t event;
        DeviceResult code;
    };
    // Kinds 1 to 3 each have their own code, and the unknown kind 9 still fails, with code 0. Kind
    // 0 copies the file; an empty target name keeps the name of the source. RunThread answers 0 in
    // all six cases.
    const Case cases[] = {
        {1, u"", 0, DA_EVENT_ITEM_FAILED, 0x7020}, {2, u"", 0, DA_EVENT_ITEM_FAILED, 0x7021},
        {3, u"", 0, DA_EVENT_ITEM_FAILED, 0x7029}, {9, u"", 0, DA_EVENT_ITEM_FAILED, 0},
        {0, u"", 0, DA_EVENT_FILE_DONE, 0},        {0, u"Renamed.mp3", 0, DA_EVENT_FILE_DONE, 0},
    };
    for (const Case& c : cases)
    {
        Reported reported;
        void* session = NMass_CreateSession(m_fs, &Reported::Callback, &reported);
        TransferItemHead item{};
        item.lFailureKind = c.failureKind;
        item.lDirection = 2;
        Bulkvault::CopyField(item.wszSourcePath, OnPc(u"song.mp3"));
        Bulkvault::CopyField(item.wszTargetFolder, OnPhone(u"Music"));
        Bulkvault::CopyField(item.wszTargetName, c.name);
        EXPECT_EQ(NMass_RunThread(session, &item), c.result);
        ASSERT_EQ(reported.events.size(), 1u);
        EXPECT_EQ(reported.events[0].first, c.event);
        EXPECT_EQ(reported.events[0].second, c.code);
        NMass_DestroySession(session);
    }
    EXPECT_EQ(Read(Native("Music/song.mp3")), "song");
    EXPECT_EQ(Read(Native("Music/Renamed.mp3")), "song");
}

TEST_F(TransferItems, RefuseTooLongTargetsAndNullArguments)
{
    Reported reported;
    void* session = NMass_CreateSession(m_fs, &Reported::Callback, &reported);
    TransferItemHead item{};
    item.lDirection = 2;
    Bulkvault::CopyField(item.wszSourcePath, OnPc(u"song.mp3"));
    // Folder, separator and the 13 characters of the name make 250 + 1 + 13 = 264, even before the
    // drive root is added.
    Bulkvault::CopyField(item.wszTargetFolder, OnPhone(std::u16string(250, u'f')));
    Bulkvault::CopyField(item.wszTargetName, u"long-name.mp3");
    EXPECT_EQ(NMass_RunThread(session, &item), 0);
    ASSERT_EQ(reported.events.size(), 1u);
    EXPECT_EQ(reported.events[0].second, 0x701E);
    // A missing item or session is answered with 0 too, so the return value does not reveal it.
    EXPECT_EQ(NMass_RunThread(session, nullptr), 0);
    EXPECT_EQ(NMass_RunThread(nullptr, &item), 0);
    EXPECT_EQ(NMass_CreateSession(nullptr, &Reported::Callback, nullptr), nullptr);

    // A copy that fails answers nonzero; a cancelled session is cleared by the next item.
    Bulkvault::CopyField(item.wszTargetFolder, OnPhone(u"Music"));
    Bulkvault::CopyField(item.wszSourcePath, OnPc(u"missing.mp3"));
    // Here the copy itself was tried and failed, which gives 1, unlike the target refused for its
    // length above.
    EXPECT_EQ(NMass_RunThread(session, &item), 1);
    EXPECT_EQ(NMass_CancelSession(session), 0);
    Write(U8(OnPc(u"song.mp3")), "song");
    Bulkvault::CopyField(item.wszSourcePath, OnPc(u"song.mp3"));
    EXPECT_EQ(NMass_RunThread(session, &item), 0);
    NMass_DestroySession(session);
}
} // namespace
