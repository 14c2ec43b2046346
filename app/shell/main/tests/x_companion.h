// The phone's contacts service as an X-input test reaches it: its port, as
// the program names it at its start, and what it holds. A test that
// includes this links libcurl.
#pragma once

#include "app/shell/main/tests/x_person.h"
#include "testing/net/companion_app_service.h"

#include <regex>

namespace corvana::testing::tsy
{
// The port of the phone's contacts service, as the program names it at its start.
inline int CompanionPort(const Program& tsy)
{
    const std::regex named("services companion ([0-9]+)");
    int port = 0;
    WaitUntil(
        [&]
        {
            std::smatch found;
            const std::string output = tsy.Output();
            if (std::regex_search(output, found, named))
            {
                port = std::stoi(found[1]);
            }
            return port != 0;
        },
        60s, 200ms);
    return port;
}

// Whether the phone's contacts service holds the person, not as deleted.
inline bool PhoneHasContact(int port, const std::string& name)
{
    const std::optional<std::string> listing =
        corvana::testing::CompanionAppService::ControlAt(port, "contacts");
    const std::size_t at =
        listing ? listing->find("\"name\": \"" + name + "\"") : std::string::npos;
    const std::size_t deleted = at == std::string::npos ? at : listing->find("\"deleted\": ", at);
    return deleted != std::string::npos && listing->compare(deleted + 11, 1, "0") == 0;
}
// The program connected on the internal storage as a person first meets it,
// and the port of the phone's contacts service; no main window when either
// never came.
struct Connected
{
    std::string main; // the main window's id
    int companion = 0;
    // Any window but the main one.
    Match OtherWindow() const
    {
        return [main = main](const Place& p) { return p.kind == "window" && p.window != main; };
    }
};

inline Connected ConnectWithItsContactsService(const Person& person, const Program& tsy)
{
    Connected connected;
    connected.companion = CompanionPort(tsy);
    const std::optional<Place> sync = ConnectWithTheInternalStorage(person);
    if (connected.companion != 0 && sync)
    {
        connected.main = sync->window;
    }
    return connected;
}
} // namespace corvana::testing::tsy
