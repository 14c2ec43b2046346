// A small in-process server for the tests of registration and creation:
// one class, "ComTest.Thing", with the interface IThing.

#include "platform/com/tests/test_server.h"

#include "platform/base/export.h"
#include "platform/com/server_exports.h"

#include <stdexcept>
#include <utility>

namespace
{
class CThing : public platform::com::ObjectRoot, public IThing
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IThing>;
    LONG Answer() override { return 42; }
};

constexpr platform::com::ClassEntry kClasses[] = {
    platform::com::ClassOf<CThing>(CLSID_Thing, u"ComTest.Thing", u"Thing Class", u"Both"),
};
constexpr platform::com::InterfaceEntry kInterfaces[] = {{IThing::iid, u"IThing"}};
constexpr platform::com::ServerRegistration kServer{
    u"ComTest",  APPID_ComTest, LIBID_ComTest, 1, 0, u"ComTest 1.0 Type Library",
    kInterfaces, kClasses};

int g_prepared = 0;
bool g_failNextPreparation = false;

void Prepare()
{
    ++g_prepared;
    if (std::exchange(g_failNextPreparation, false))
    {
        throw std::runtime_error("preparation failed");
    }
}
} // namespace

CORVANA_COM_SERVER_EXPORTS_PREPARED(kServer, Prepare)

// How often DllGetClassObject has run its preparation.
CORVANA_EXPORT int ComTest_PreparedCount()
{
    return g_prepared;
}

// The next preparation throws, as a server's set-up may.
CORVANA_EXPORT void ComTest_FailNextPreparation()
{
    g_failNextPreparation = true;
}
