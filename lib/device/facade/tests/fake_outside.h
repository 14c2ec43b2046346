#pragma once

// The state of the tests' own Plugmate, Dialbridge and Firmstub. Each fake
// exports its library's entries and one more, Fake<Name>_State, through
// which a test that loads the same file sets the answers and reads the calls.

#include "lib/device/DeviceTypes.h"
#include "platform/base/export.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct FakePlugmateState
{
    std::mutex lock;
    std::vector<DeviceInfo> devices;
    std::vector<std::u16string> lastFilters; // of the last GetNum, "-" for none
    int switchCalls = 0;
    int lastSource = 0;
    int lastTarget = 0;
    std::function<void(int target)> onSwitch;
    // What UpdateDeviceInfo makes of the record: new product id and flags.
    int updatedProductId = 0;
    int updatedFlags = 0;
    int updateCalls = 0;
};

struct FakePhoneState
{
    std::mutex lock;
    bool initializeSucceeds = true;
    int initializeCalls = 0;
    int uninitializeCalls = 0;
    bool started = false;               // initialised and not yet uninitialised
    int propertiesBeforeStart = 0;      // properties asked for while not started
    std::function<void()> onInitialize; // runs inside NPhone_Initialize
    std::map<std::uint32_t, DeviceInfo> connections;
    std::map<int, std::u16string> texts; // properties 0, 1 and 2
    int testCommandAnswer = 0;           // property 4
    std::vector<int> autoSwitch;         // each value written to property 7
    std::vector<std::uint32_t> propertyConnections;
    int switchCalls = 0;
    std::u16string switchConnection;
    int switchTarget = 0;
    int switchKind = 0;
    std::function<void(int target)> onSwitch;
};

struct FakeFirmstubState
{
    std::mutex lock;
    BOOL requestAnswer = FALSE;
    int availabilityResult = 0;
    std::u16string lastPhoneText;
    std::u16string lastAddress;
    int checks = 0;
    std::function<void()> duringCheck;
    struct WenkEvent
    {
        std::u16string imei;
        std::u16string address; // "-" for none
        int arrived;
    };
    std::vector<WenkEvent> wenkEvents;
};

using FakePlugmateStateFn = FakePlugmateState* (*)();
using FakePhoneStateFn = FakePhoneState* (*)();
using FakeFirmstubStateFn = FakeFirmstubState* (*)();
