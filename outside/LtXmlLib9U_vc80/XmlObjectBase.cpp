/*
 * Destroys an object when its last reference is dropped; assignment copies the element name alone,
 * so the target keeps its own reference count.
 */
#include "outside/LtXmlLib9U_vc80/XmlObjectBase.h"

namespace LtXmlLib9
{
void CXmlObjectBase::Release() noexcept
{
    if (m_lRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
    }
}

CXmlObjectBase& CXmlObjectBase::operator=(const CXmlObjectBase& rhs)
{
    m_wszElementName = rhs.m_wszElementName;
    return *this;
}

CXmlObjectBase::~CXmlObjectBase() = default;
CInstanceMonitor::~CInstanceMonitor() = default;
} // namespace LtXmlLib9
