#pragma once

// A network of the test program's own, for the tests of what a network
// announces by its names (the "wpad" host of proxy discovery). A program
// that links testing/net/private_network.cpp enters, as it starts and
// before any thread, mounts of its own (testing/private_mounts.h) and a
// network namespace of its own whose loopback is up and which has nothing
// else: no name lookup, no connection and no system bus call of its cases
// leaves the program. There /etc/resolv.conf asks a port of 127.0.0.1 that
// nobody answers (a lookup that /etc/hosts cannot answer fails at once),
// DBUS_SYSTEM_BUS_ADDRESS names no bus (a case starts its own), and a
// server may take any port of 127.0.0.1, 80 too.
//
//   if (!corvana::testing::InPrivateNetwork()) GTEST_SKIP() << ...;
//   corvana::testing::PrivateHosts hosts(root.Root(), {"wpad"});  // names 127.0.0.1

#include <filesystem>
#include <string>
#include <vector>

namespace corvana::testing
{
// The program entered its private network (false where this system allows
// no namespaces; its cases then skip).
bool InPrivateNetwork();

// /etc/hosts while the object lives: localhost, this machine's name and
// the names given, all 127.0.0.1. The file lies in `folder`.
class PrivateHosts
{
public:
    PrivateHosts(const std::filesystem::path& folder, const std::vector<std::string>& names);
    ~PrivateHosts();
    PrivateHosts(const PrivateHosts&) = delete;
    PrivateHosts& operator=(const PrivateHosts&) = delete;

    bool Bound() const { return m_bBound; }

private:
    bool m_bBound = false;
};
} // namespace corvana::testing
