/*
 * Runs three local servers that stand in for a phone's companion app, its portal and a fitness
 * agent. Start brings them up, scripts fixed replies for the portal and the agent, and then
 * publishes the three ports in environment variables. The object it returns owns the servers, and
 * destroying it withdraws the variables.
 */
#include "app/shell/simulated/PhoneServices.h"

#include "testing/net/companion_app_service.h"
#include "testing/net/loopback_http_server.h"

#include <cstdlib>
#include <optional>

using corvana::testing::CompanionAppService;
using corvana::testing::LoopbackHttpServer;

namespace
{
// A reply always has status 200; the method is added to the rule afterwards, which lets /vrk/sync
// answer POST and GET differently.
Json::Value Rule(const std::string& method, const std::string& path, const std::string& body,
                 const Json::Value& headers = Json::Value(Json::arrayValue))
{
    Json::Value rule = LoopbackHttpServer::Reply(path, 200, body, headers);
    rule["method"] = method;
    return rule;
}

// The portal of a phone that is connected and well.
Json::Value PortalRules()
{
    Json::Value server(Json::arrayValue);
    server.append("Server");
    server.append("DVK-API/1.0");
    Json::Value headers(Json::arrayValue);
    // Headers are a list of name and value pairs, hence an array inside an array even for one
    // header.
    headers.append(server);
    Json::Value rules(Json::arrayValue);
    rules.append(Rule("GET", "/personalportal/api-info", "{}", headers));
    rules.append(Rule("GET", "/personalportal/status",
                      "{\"StatusResp\": {\"BatteryStatus\": \"80\", \"ServiceState\": \"1\"}}"));
    return rules;
}

// The agent of a fitness device in state 1 (as the client tests script it),
// one network in range, a sync that succeeds at once.
Json::Value AgentRules()
{
    Json::Value rules(Json::arrayValue);
    rules.append(Rule("GET", "/vrk/devicestate?c=2", "{\"state\":\"1\"}"));
    rules.append(Rule("POST", "/vrk/sync", ""));
    rules.append(Rule("GET", "/vrk/sync", "{\"status\":2}"));
    rules.append(Rule("POST", "/vrk/musicsync", ""));
    // One network in range, as the agent lists it (a column per field).
    rules.append(Rule("GET", "/vrk/wifiscan",
                      "{\"WifiScan\": {\"SSID\": [\"CorvanaHome\"], \"capability\": "
                      "[\"[WPA2-PSK-CCMP][WPS][ESS]\"], \"level\": [-55]}}"));
    return rules;
}
} // namespace

// The members are optional so that Start can create the servers one by one, inside its try block.
struct CPhoneServices::Services
{
    std::optional<CompanionAppService> companion;
    std::optional<LoopbackHttpServer> portal;
    std::optional<LoopbackHttpServer> agent;
};

CPhoneServices::CPhoneServices() : m_services(std::make_unique<Services>()) {}

// This also runs when Start gives up, where unsetting a variable that was not set does no harm.
// The body runs before the members are destroyed, so the ports are withdrawn while the servers
// still exist.
CPhoneServices::~CPhoneServices()
{
    unsetenv("CORVANA_COMPANION_PORT");
    unsetenv("CORVANA_PORTAL_PORT");
    unsetenv("CORVANA_AGENT_PORT");
}

std::unique_ptr<CPhoneServices> CPhoneServices::Start(std::string* error)
{
    std::unique_ptr<CPhoneServices> services(new CPhoneServices);
    try
    {
        Services& s = *services->m_services;
        s.companion.emplace();
        s.portal.emplace();
        s.portal->Script(PortalRules());
        s.agent.emplace();
        s.agent->Script(AgentRules());
    }
    catch (const std::exception& failure)
    {
        if (error)
        {
            *error = failure.what();
        }
        return nullptr;
    }
    // The ports are read only now, when all three optionals are filled, because the accessors
    // dereference them unchecked. The final 1 replaces a value already in the environment, which
    // is shared by the whole process.
    setenv("CORVANA_COMPANION_PORT", std::to_string(services->CompanionPort()).c_str(), 1);
    setenv("CORVANA_PORTAL_PORT", std::to_string(services->PortalPort()).c_str(), 1);
    setenv("CORVANA_AGENT_PORT", std::to_string(services->AgentPort()).c_str(), 1);
    return services;
}

int CPhoneServices::CompanionPort() const
{
    return m_services->companion->Port();
}

int CPhoneServices::PortalPort() const
{
    return m_services->portal->Port();
}

int CPhoneServices::AgentPort() const
{
    return m_services->agent->Port();
}
