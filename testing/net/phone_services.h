#pragma once

// The simulated phone's services on the loopback, beside its device tree
// (testing/device): the companion app's contacts service, the personal
// portal and the host agent of a fitness device, each on a port the system
// picks and named to the suite's clients through their port variables
// (CORVANA_COMPANION_PORT, CORVANA_PORTAL_PORT, CORVANA_AGENT_PORT), which
// are unset again when the services end with the object. The portal
// answers as a phone that is connected and well, the agent as a fitness
// device in state 1 with one network in range whose syncs succeed at once;
// a test scripts a service again for its own case. The simulated run of
// the program (scripts/run) runs on them as the tests do.
// Uses libcurl and JsonCpp: a program that includes this links both.

#include "testing/net/companion_app_service.h"
#include "testing/net/loopback_http_server.h"

#include <cstdlib>
#include <json/json.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvana::testing
{
class PhoneServices
{
public:
    enum Service : unsigned
    {
        kCompanion = 1,
        kPortal = 2,
        kAgent = 4,
        kAll = kCompanion | kPortal | kAgent,
    };

    // The services asked for; throws std::runtime_error when one cannot start.
    explicit PhoneServices(unsigned services = kAll)
    {
        if (services & kCompanion)
        {
            m_companion.emplace();
        }
        if (services & kPortal)
        {
            m_portal.emplace();
            m_portal->Script(PortalRules());
        }
        if (services & kAgent)
        {
            m_agent.emplace();
            m_agent->Script(AgentRules());
        }
        // Named once all are up, so a service that failed leaves no name behind.
        Name("CORVANA_COMPANION_PORT", m_companion ? m_companion->Port() : 0);
        Name("CORVANA_PORTAL_PORT", m_portal ? m_portal->Port() : 0);
        Name("CORVANA_AGENT_PORT", m_agent ? m_agent->Port() : 0);
    }
    ~PhoneServices()
    {
        for (const auto& [variable, started] :
             {std::pair{"CORVANA_COMPANION_PORT", m_companion.has_value()},
              std::pair{"CORVANA_PORTAL_PORT", m_portal.has_value()},
              std::pair{"CORVANA_AGENT_PORT", m_agent.has_value()}})
        {
            if (started)
            {
                unsetenv(variable);
            }
        }
    }
    PhoneServices(const PhoneServices&) = delete;
    PhoneServices& operator=(const PhoneServices&) = delete;

    // A service that was not asked for throws.
    CompanionAppService& Companion() { return Started(m_companion); }
    LoopbackHttpServer& Portal() { return Started(m_portal); }
    LoopbackHttpServer& Agent() { return Started(m_agent); }

    // The address the phone's clients reach it at: its services' loopback.
    static const char16_t* Address() { return u"127.0.0.1"; }

    // A rule answering one method and path with 200 and the body.
    static Json::Value Rule(const std::string& method, const std::string& path,
                            const std::string& body,
                            const Json::Value& headers = Json::Value(Json::arrayValue))
    {
        Json::Value rule = LoopbackHttpServer::Reply(path, 200, body, headers);
        rule["method"] = method;
        return rule;
    }

    // The portal of a phone that is connected and well.
    static Json::Value PortalRules()
    {
        Json::Value server(Json::arrayValue);
        server.append("Server");
        server.append("DVK-API/1.0");
        Json::Value headers(Json::arrayValue);
        headers.append(server);
        Json::Value rules(Json::arrayValue);
        rules.append(Rule("GET", "/personalportal/api-info", "{}", headers));
        rules.append(
            Rule("GET", "/personalportal/status",
                 "{\"StatusResp\": {\"BatteryStatus\": \"80\", \"ServiceState\": \"1\"}}"));
        for (const Json::Value& rule : InstallPageRules())
        {
            rules.append(rule);
        }
        return rules;
    }

    // The page that offers the main program's installer (the tray agent's
    // option picker shows it): links whose addresses carry the marker words
    // the agent acts on, and a "Don't ask me again" check box that its script
    // makes, which adds "BOX_CHECKED" to the links while it is ticked. The
    // installer behind its install link, and a page behind each other link.
    static Json::Value InstallPageRules()
    {
        const std::string page = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Corvana Tessaly</title>
<style>body { font-family: sans-serif; margin: 12px 16px; } a { margin-right: 14px; }</style>
</head><body>
<h3>Corvana Tessaly is not installed on this computer</h3>
<p>Install Corvana Tessaly to sync your phone's music, photos, videos and contacts.</p>
<p><a href="XK_INSTALL/TSY_installer.deb">Install now</a><a href="XK_DVK">Open Corva Phone Portal</a><a href="XK_NOT_NOW">Not now</a><a href="XK_EXIT">Leave</a></p>
<p id="ask"></p>
<script>
var box = document.createElement("input");
box.type = "checkbox";
box.name = "xkDontShow";
var label = document.createElement("label");
label.appendChild(box);
label.appendChild(document.createTextNode(" Don't ask me again"));
document.getElementById("ask").appendChild(label);
var links = document.getElementsByTagName("a");
for (var i = 0; i < links.length; ++i) links[i].dataset.plain = links[i].getAttribute("href");
box.addEventListener("change", function () {
  for (var i = 0; i < links.length; ++i)
    links[i].setAttribute("href", links[i].dataset.plain + (box.checked ? "?BOX_CHECKED" : ""));
});
</script>
</body></html>
)";
        Json::Value rules(Json::arrayValue);
        const auto prefixed =
            [&rules](const std::string& prefix, const std::string& type, const std::string& body)
        {
            Json::Value rule = LoopbackHttpServer::Reply("", 200, body);
            rule.removeMember("path");
            rule["method"] = "GET";
            rule["prefix"] = prefix;
            Json::Value header(Json::arrayValue);
            header.append("Content-Type");
            header.append(type);
            rule["headers"].append(header);
            rules.append(rule);
        };
        prefixed("/personalportal/XK_INSTALL/", "application/octet-stream", "installer");
        prefixed("/personalportal/XK_", "text/html", "<!DOCTYPE html><html><body></body></html>");
        prefixed("/personalportal/tsyinstall", "text/html; charset=utf-8", page);
        return rules;
    }

    // The agent of a fitness device in state 1, one network in range (a
    // column per field, as the agent lists it), a sync that succeeds at once.
    static Json::Value AgentRules()
    {
        Json::Value rules(Json::arrayValue);
        rules.append(Rule("GET", "/vrk/devicestate?c=2", "{\"state\":\"1\"}"));
        rules.append(Rule("POST", "/vrk/sync", ""));
        rules.append(Rule("GET", "/vrk/sync", "{\"status\":2}"));
        rules.append(Rule("POST", "/vrk/musicsync", ""));
        rules.append(Rule("GET", "/vrk/wifiscan",
                          "{\"WifiScan\": {\"SSID\": [\"CorvanaHome\"], \"capability\": "
                          "[\"[WPA2-PSK-CCMP][WPS][ESS]\"], \"level\": [-55]}}"));
        return rules;
    }

private:
    // Port 0: a service not started, whose name is left alone.
    static void Name(const char* variable, int port)
    {
        if (port != 0)
        {
            setenv(variable, std::to_string(port).c_str(), 1);
        }
    }
    template <class Server>
    static Server& Started(std::optional<Server>& server)
    {
        if (!server)
        {
            throw std::runtime_error("that service of the phone was not started");
        }
        return *server;
    }

    std::optional<CompanionAppService> m_companion;
    std::optional<LoopbackHttpServer> m_portal;
    std::optional<LoopbackHttpServer> m_agent;
};
} // namespace corvana::testing
