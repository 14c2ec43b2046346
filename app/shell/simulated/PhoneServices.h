#pragma once

// The simulated phone's services on the loopback, beside its device tree:
// the companion app's contacts service, the personal portal and the host
// agent of a fitness device, each on a port the system picks and named to
// the suite's clients through their port variables (CORVANA_COMPANION_PORT,
// CORVANA_PORTAL_PORT, CORVANA_AGENT_PORT). They end with the object.

#include <memory>
#include <string>

class CPhoneServices
{
public:
    // Null with a message in `error` when a service cannot be started.
    static std::unique_ptr<CPhoneServices> Start(std::string* error);
    ~CPhoneServices();

    int CompanionPort() const;
    int PortalPort() const;
    int AgentPort() const;
    // The address the phone's clients reach it at: its services' loopback.
    static const char16_t* Address() { return u"127.0.0.1"; }

private:
    CPhoneServices();
    struct Services;
    std::unique_ptr<Services> m_services;
};
