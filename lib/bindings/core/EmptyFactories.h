#pragma once

// The factories of the namespaces that hold no records (the WSDL and SOAP
// encoding namespaces of the schema) and the empty enumeration holders of
// every namespace: the schema declares no enumerations.

#include "outside/LtXmlLib9U_vc80/LtXmlLib9.h"

namespace Cirrobind
{
// "Invalid Class (NONE)" for id 0, "Unknown Class id" for any other.
[[noreturn]] CORVANA_VISIBLE void ThrowNoClass(int eClassId);
// "Invalid Class (NONE)" for id 0, "Unknown Collection Class id" for any other.
[[noreturn]] CORVANA_VISIBLE void ThrowNoCollection(int eClassId);

// A factory that makes nothing.
class CORVANA_VISIBLE CEmptyClassFactory : public LtXmlLib9::CClassfactoryBase
{
public:
    static CSmartPtr<LtXmlLib9::CXmlObjectBase> CreateClass(int eClassId, const char16_t*)
    {
        ThrowNoClass(eClassId);
    }
    static CSmartPtr<LtXmlLib9::CXmlCollectionBase>
    CreateClassCollection(int eClassId, const char16_t*, const char16_t*, long, long)
    {
        ThrowNoCollection(eClassId);
    }
    static CSmartPtr<LtXmlLib9::CXmlCollectionBase>
    CreateEnumCollection(int eClassId, const char16_t*, const char16_t*, long, long)
    {
        ThrowNoCollection(eClassId);
    }
    static void CleanMetaData() {}
};

class CORVANA_VISIBLE CEnumerations
{
public:
    CEnumerations& operator=(const CEnumerations&) { return *this; }
};
} // namespace Cirrobind

namespace ws
{
using CEnumerations = Cirrobind::CEnumerations;
}

namespace wsdl
{
class CORVANA_VISIBLE CClassFactory : public Cirrobind::CEmptyClassFactory
{
public:
    enum wsdl_Classes
    {
        enumwsdl_Classes_NONE = 0
    };
};
using CEnumerations = Cirrobind::CEnumerations;
} // namespace wsdl

namespace SOAP_ENC
{
class CORVANA_VISIBLE CClassFactory : public Cirrobind::CEmptyClassFactory
{
public:
    enum SOAP_ENC_Classes
    {
        enumSOAP_ENC_Classes_NONE = 0
    };
};
using CEnumerations = Cirrobind::CEnumerations;
} // namespace SOAP_ENC
