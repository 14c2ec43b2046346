/*
 * Checks that the singleton base publishes an instance from its construction to its destruction,
 * on the stack or the heap, and gives null otherwise.
 */
#include "lib/helperbase/Singleton.h"

#include <gtest/gtest.h>

namespace
{
class CServer : public CSingleton<CServer>
{
public:
    // The instance is reachable while the constructor body runs.
    CServer() : m_pSeenInConstructor(GetInstance()) {}
    CServer* m_pSeenInConstructor;
};

TEST(Singleton, PublishesTheLiveInstanceAndClearsItOnDestruction)
{
    EXPECT_EQ(CServer::GetInstance(), nullptr);
    {
        CServer server;
        EXPECT_EQ(CServer::GetInstance(), &server);
        EXPECT_EQ(server.m_pSeenInConstructor, &server);
    }
    EXPECT_EQ(CServer::GetInstance(), nullptr);

    // Destruction must leave the class reusable, so a second instance can be published.
    auto* pServer = new CServer;
    EXPECT_EQ(CServer::GetInstance(), pServer);
    delete pServer;
    EXPECT_EQ(CServer::GetInstance(), nullptr);
}
} // namespace
