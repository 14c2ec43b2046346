#pragma once

// The named test command the core's end-to-end tests send through the
// exports: RSSI (opcode 0x27) with one byte of support data.

#include "phonelink/core/VYX.h"
#include "phonelink/protocols/BusInterface.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// The handle of the device's test-command interface once it is there and
// its command tables are loaded (a reused session shows the handle a moment
// before); -1 when it did not get there in time.
inline int WaitForTestCommandHandle(WORD deviceId,
                                    std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto ready = [deviceId](int* handle)
    {
        CString table;
        return VYXFindInterfaceHandle(deviceId, "Corvana Test Command", handle) == VYX_OK &&
               VYXGetWRBTableName(deviceId, &table) == VYX_OK && !table.IsEmpty();
    };
    int handle = -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready(&handle) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready(&handle) ? handle : -1;
}

// The data of the phone's answer; nothing (and the test's failure) when
// the command failed.
inline std::vector<BYTE> SendRssi(WORD deviceId, int handle)
{
    BYTE support = 0x01;
    BYTE reply[16] = {};
    int length = sizeof reply;
    const int sent =
        VYXSendCommand(deviceId, handle, "RSSI", &support, 1, reply, &length, 0, kTableTimeout);
    EXPECT_EQ(sent, VYX_OK);
    return sent == VYX_OK ? std::vector<BYTE>(reply, reply + length) : std::vector<BYTE>();
}
