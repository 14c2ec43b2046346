#pragma once

// The abstract test type of the schema. An element of this type carries a
// record of one of its concrete classes, named by the element's xsi:type
// and made by ws::CClassFactory::IPSTSVarrowCreateObject.

#include "lib/bindings/Forward.h"
#include "lib/bindings/records/RecordBase.h"

namespace ws
{
class CORVANA_VISIBLE IPSTSVarrow : public virtual Cirrobind::CXmlCommonBase
{
public:
    // A deep copy of the concrete record.
    virtual CSmartPtr<IPSTSVarrow> Clone() const = 0;
    virtual CSmartPtr<CPSTSVarrow_Type> GetPSTSVarrowData() = 0;
    virtual void SetPSTSVarrowData(CPSTSVarrow_Type* pValue) = 0;

protected:
    IPSTSVarrow() = default;
    IPSTSVarrow(const IPSTSVarrow&) = default;
    IPSTSVarrow& operator=(const IPSTSVarrow&) = default;
    ~IPSTSVarrow() override;
};
} // namespace ws
