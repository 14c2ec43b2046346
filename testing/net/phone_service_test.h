#pragma once

// A test suite of a client of one of the simulated phone's HTTP services
// (the portal, the fitness agent): the service is started once for the
// suite, since a start costs more than most cases, and reset before every
// case, so no case sees another's rules or requests. A suite with more to
// set up calls PhoneServiceTest::SetUp() first.

#include "testing/net/phone_services.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace corvana::testing
{
template <PhoneServices::Service kService>
class PhoneServiceTest : public ::testing::Test
{
    static_assert(kService == PhoneServices::kPortal || kService == PhoneServices::kAgent,
                  "a service the test scripts through its loopback server");

protected:
    static void SetUpTestSuite() { s_phone = std::make_unique<PhoneServices>(kService); }
    static void TearDownTestSuite() { s_phone.reset(); }
    void SetUp() override { Server().Reset(); }

    static LoopbackHttpServer& Server()
    {
        return kService == PhoneServices::kPortal ? s_phone->Portal() : s_phone->Agent();
    }
    // The Host header a client of the service sends.
    static std::string HostHeader() { return "127.0.0.1:" + std::to_string(Server().Port()); }

private:
    inline static std::unique_ptr<PhoneServices> s_phone;
};
} // namespace corvana::testing
