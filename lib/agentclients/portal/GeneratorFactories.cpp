/*
 * Turns a request kind into a packet generator through a list of factories. MakeFactory picks the
 * template instance and type id for a kind, RegisterFactory appends it unless its id is already
 * listed, and CreateGenerator asks the listed factories in turn until one accepts the kind.
 * RegisterPortalFactories has to fill the list first, since an empty one yields no generator. The
 * list owns its factories, while each generator made belongs to the caller.
 */
#include "lib/agentclients/portal/GeneratorFactories.h"

#include <new>

namespace Pixpost
{
namespace
{
// One template serves all the kinds: only the kind number and the type id differ between
// instances. The id is kept as a bare pointer, so it must outlive the factory, as the string
// literals in MakeFactory do.
template <class Generator>
class CHttpPacketGeneratorFactory final : public IHttpPacketGeneratorFactory
{
public:
    CHttpPacketGeneratorFactory(std::int32_t kind, const char16_t* typeId)
        : m_nKind(kind), m_typeId(typeId)
    {
    }
    void TypeId(std::u16string* out) const override { *out = m_typeId; }
    int Create(std::unique_ptr<IHttpPacketGenerator>* out, const std::u16string&,
               std::int32_t requestKind) const override
    {
        out->reset();
        // The refusal is what lets CreateGenerator walk on to the next factory; the name argument
        // plays no part in the choice.
        if (requestKind != m_nKind)
        {
            return PIXPOST_E_NO_URI;
        }
        out->reset(new (std::nothrow) Generator());
        return *out ? PIXPOST_OK : PIXPOST_E_OUT_OF_MEMORY;
    }

private:
    std::int32_t m_nKind;
    const char16_t* m_typeId;
};

using CGetVersionHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CGetVersionHttpPacketGenerator>;
using CGetImageInfoHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CGetImageInfoHttpPacketGenerator>;
using CGetGroupsHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CGetGroupsHttpPacketGenerator>;
using CGetGroupsExHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CGetGroupsHttpPacketGeneratorEx>;
using CGetContactsHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CGetContactsHttpPacketGenerator>;
using CGetImageHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CGetImageHttpPacketGenerator>;
using CAssignImageHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CAssignImageHttpPacketGenerator>;
using CDeviceStatusHttpPacketGeneratorFactory =
    CHttpPacketGeneratorFactory<CDeviceStatusHttpPacketGenerator>;

// The factories' own type ids differ from their generators'.
template <class Factory>
std::unique_ptr<IHttpPacketGeneratorFactory> Make(std::int32_t kind, const char16_t* typeId)
{
    // A failed allocation gives a null factory, which RegisterFactory turns down with
    // PIXPOST_E_BAD_ARGUMENT.
    return std::unique_ptr<IHttpPacketGeneratorFactory>(new (std::nothrow) Factory(kind, typeId));
}
} // namespace

std::unique_ptr<IHttpPacketGeneratorFactory> MakeFactory(std::int32_t requestKind)
{
    switch (requestKind)
    {
    case enumPixpostRequestKind_Version:
        return Make<CGetVersionHttpPacketGeneratorFactory>(requestKind,
                                                           u"D1FFB773-71F7-4f14-893C-E01DB25E268D");
    case enumPixpostRequestKind_ImageInfo:
        return Make<CGetImageInfoHttpPacketGeneratorFactory>(
            requestKind, u"F9D203D0-6067-4436-A66B-7DC5FDC0A2E0");
    case enumPixpostRequestKind_GroupNames:
        return Make<CGetGroupsHttpPacketGeneratorFactory>(requestKind,
                                                          u"C5F3074F-DE27-440c-9FC3-398DD8635512");
    case enumPixpostRequestKind_GroupList:
        return Make<CGetGroupsExHttpPacketGeneratorFactory>(
            requestKind, u"F6142DB2-438E-4fca-AF73-AFCDA83315E4");
    case enumPixpostRequestKind_Contacts:
        return Make<CGetContactsHttpPacketGeneratorFactory>(
            requestKind, u"5D21D7A4-D8B1-4193-829A-14E1C507E060");
    case enumPixpostRequestKind_Image:
        return Make<CGetImageHttpPacketGeneratorFactory>(requestKind,
                                                         u"E4988200-5E2F-4d60-B8FA-1D61D3E8A26A");
    case enumPixpostRequestKind_AssignImage:
        return Make<CAssignImageHttpPacketGeneratorFactory>(
            requestKind, u"2899881F-3C11-4110-83D1-853D04006A32");
    case enumPixpostRequestKind_DeviceStatus:
        return Make<CDeviceStatusHttpPacketGeneratorFactory>(
            requestKind, u"5D51AA34-B108-48a9-8494-8B7B2AA6FB6B");
    default:
        return nullptr;
    }
}

// Takes ownership in every case: a factory that is refused is destroyed when the parameter goes
// out of scope.
int RegisterFactory(std::unique_ptr<IHttpPacketGeneratorFactory> factory, PixpostFactoryList& list)
{
    if (!factory)
    {
        return PIXPOST_E_BAD_ARGUMENT;
    }
    std::u16string id;
    factory->TypeId(&id);
    for (const auto& listed : list)
    {
        std::u16string other;
        listed->TypeId(&other);
        // Ids are compared as exact text, so two that differ only in letter case count as
        // different.
        if (other == id)
        {
            return PIXPOST_E_FACTORY_EXISTS;
        }
    }
    list.push_back(std::move(factory));
    return PIXPOST_OK;
}

int CreateGenerator(std::unique_ptr<IHttpPacketGenerator>* out, const std::u16string& name,
                    std::int32_t requestKind, const PixpostFactoryList& list)
{
    out->reset();
    for (const auto& factory : list)
    {
        // Any failure moves on to the next factory, running out of memory included, so the caller
        // then sees PIXPOST_E_NO_GENERATOR and not the factory's own code.
        if (factory->Create(out, name, requestKind) == PIXPOST_OK && *out)
        {
            return PIXPOST_OK;
        }
    }
    return PIXPOST_E_NO_GENERATOR;
}

void RegisterPortalFactories(PixpostFactoryList& list)
{
    for (std::int32_t kind : {0, 3, 1, 7, 2, 4, 5, 6})
    {
        // The result is dropped: on a list that is already filled each factory is refused as a
        // duplicate and the list stays as it was. A factory that could not be made leaves its kind
        // without a generator.
        RegisterFactory(MakeFactory(kind), list);
    }
}
} // namespace Pixpost
