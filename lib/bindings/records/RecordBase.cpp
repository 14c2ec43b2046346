/*
 * Holds the out-of-line parts of the record bases, the shared errors and one default restrictions
 * object; the two throwing functions never return, so a holder such as COptional can read its
 * value straight after the check.
 */
#include "lib/bindings/records/RecordBase.h"

namespace Cirrobind
{
CXmlCommonBase::~CXmlCommonBase() = default;

CXmlCollectionCommonBase::CXmlCollectionCommonBase(const char16_t* lpctItemElementName,
                                                   const char16_t* lpctNamespace, long nMinOccurs,
                                                   long nMaxOccurs)
    : LtXmlLib9::CXmlCollection(lpctItemElementName, lpctNamespace, nMinOccurs, nMaxOccurs)
{
}

CXmlCollectionCommonBase::~CXmlCollectionCommonBase() = default;

void ThrowNotValid(const char16_t* lpctStem)
{
    const std::u16string stem(lpctStem);
    throw LtXmlLib9::CLtInvalidStateException(u"The Property Get" + stem + u" is not valid. Set" +
                                              stem + u" must be called first");
}

void ThrowUnknownPropertyIndex()
{
    throw LtXmlLib9::CLtException(u"Unknown Property Index");
}

const LtXmlLib9::CPrimitiveRestrictions& NoRestrictions()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid after the call.
    static const LtXmlLib9::CPrimitiveRestrictions restrictions(u"", -1, -1, u"", u"", u"", u"",
                                                                -1);
    return restrictions;
}
} // namespace Cirrobind
