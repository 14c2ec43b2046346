// The phone's contacts service as an X-input test reaches it: its port, as
// the program names it at its start, and what it holds. A test that
// includes this links libcurl and JsonCpp.
#pragma once

#include "app/shell/main/tests/x_person.h"
#include "testing/net/companion_app_service.h"

#include <json/json.h>
#include <memory>
#include <regex>
#include <set>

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

// The answer of a control command of the phone's contacts service, read
// as JSON; null when it could not be had or read.
inline Json::Value CompanionAnswer(int port, const std::string& what)
{
    const std::optional<std::string> text =
        corvana::testing::CompanionAppService::ControlAt(port, what);
    Json::Value answer;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!text || !reader->parse(text->data(), text->data() + text->size(), &answer, &errors))
    {
        return Json::Value();
    }
    return answer;
}

// The names of the contacts the phone's contacts service holds, not as deleted.
inline std::multiset<std::string> PhoneContacts(int port)
{
    std::multiset<std::string> names;
    for (const Json::Value& contact : CompanionAnswer(port, "contacts"))
    {
        if (contact["deleted"].asInt() == 0)
        {
            names.insert(contact["name"].asString());
        }
    }
    return names;
}

// Whether the phone's contacts service holds the person, not as deleted.
inline bool PhoneHasContact(int port, const std::string& name)
{
    return PhoneContacts(port).count(name) > 0;
}

// How many calls the phone's contacts service holds now (its "hold" fault).
inline int HeldCalls(int port)
{
    return CompanionAnswer(port, "held")["held"].asInt();
}
// The program connected on the internal storage as a person first meets it,
// and the port of the phone's contacts service; no main window when either
// never came.
struct Connected
{
    std::string main; // the main window's id
    int companion = 0;
    // Any window but the main one.
    Match OtherWindow() const { return WindowOtherThan(main); }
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
