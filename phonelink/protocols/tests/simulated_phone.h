/*
 * Construction installs the phone: it replaces both of the core's data hooks with its own Write
 * and Read, passing on just pipe, buffer and length.
 */
#pragma once

// The simulated phone's test-command interface (testing/device) behind the
// fake core's VYXWriteData / VYXReadData.

#include "phonelink/protocols/tests/fake_core.h"
#include "testing/device/test_command_phone.h"

namespace vyxtest
{
using corvana::testing::LegacyReply;

class SimulatedPhone : public corvana::testing::TestCommandPhone
{
public:
    SimulatedPhone(FakeCore& core, Responder responder) : TestCommandPhone(std::move(responder))
    {
        // Both hooks capture this, so the object must stay alive and in place while the core may
        // call them.
        core.writeData = [this](WORD, int, int pipe, const void* data, DWORD* length, DWORD)
        { return Write(pipe, static_cast<const BYTE*>(data), length); };
        core.readData = [this](WORD, int, int pipe, void* data, DWORD* length, DWORD)
        { return Read(pipe, static_cast<BYTE*>(data), length); };
    }
};
} // namespace vyxtest
