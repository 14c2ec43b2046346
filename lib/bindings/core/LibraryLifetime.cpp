// Sets up the runtime's default serialization context when the library is
// loaded, before any record exists, and frees every class's descriptors
// when it is unloaded.

#include "lib/bindings/ClassFactory.h"
#include "lib/bindings/records/RecordBase.h"

namespace
{
struct CLibraryLifetime
{
    CLibraryLifetime()
    {
        auto& context = LtXmlLib9::CXmlSerializationContext::m_defaultContext;
        context.SetSchemaType(0);
        auto& aliases = context.GetNamespaceAliases();
        aliases.Add(u"xs", LtXmlLib9::kXsiNamespace);
        aliases.Add(u"ws", Cirrobind::g_wszTargetNamespace);
        aliases.Add(u"wsdl", u"http://schemas.xmlsoap.org/wsdl/");
        aliases.Add(u"SOAP-ENC", u"http://schemas.xmlsoap.org/soap/encoding/");
    }
    ~CLibraryLifetime() { ws::CClassFactory::CleanMetaData(); }
};

const CLibraryLifetime g_lifetime;
} // namespace
