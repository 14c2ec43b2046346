#pragma once

// The factories a session keeps, one per request kind: an operation asks
// the session's list for a generator of the kind it needs, uses it for one
// exchange and deletes it. The list is filled when the session is made and
// only read afterwards, so it needs no lock.

#include "lib/agentclients/portal/PacketGenerators.h"

#include <memory>
#include <string>
#include <vector>

namespace Pixpost
{
class IHttpPacketGeneratorFactory
{
public:
    virtual ~IHttpPacketGeneratorFactory() = default;
    virtual void TypeId(std::u16string* out) const = 0;
    // 0 and a new generator for the factory's kind; 3 for any other kind.
    virtual int Create(std::unique_ptr<IHttpPacketGenerator>* out, const std::u16string& name,
                       std::int32_t requestKind) const = 0;
};

using PixpostFactoryList = std::vector<std::unique_ptr<IHttpPacketGeneratorFactory>>;

// 6 for a null factory, 5 when one with the same type id is listed (the
// factory is then deleted), else appended.
int RegisterFactory(std::unique_ptr<IHttpPacketGeneratorFactory> factory, PixpostFactoryList& list);
// The first listed factory that makes one; 8 when none does.
int CreateGenerator(std::unique_ptr<IHttpPacketGenerator>* out, const std::u16string& name,
                    std::int32_t requestKind, const PixpostFactoryList& list);
// The eight factories in the order a session registers them.
void RegisterPortalFactories(PixpostFactoryList& list);
std::unique_ptr<IHttpPacketGeneratorFactory> MakeFactory(std::int32_t requestKind);
} // namespace Pixpost
