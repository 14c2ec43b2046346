#pragma once

// The creatable classes of the media-object metadata: the factory of new,
// empty metadata and the source of the property-value type registry.

#include "outside/HalMetaData/HalMediaObject.h"
#include "platform/com/object.h"

namespace HalMetaData
{
class CQYCFMediaObjectMetaDataFactory : public platform::com::ObjectRoot,
                                        public IQYCFMediaObjectMetaDataFactory
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYCFMediaObjectMetaDataFactory>;
    [[nodiscard]] HRESULT CreateMediaObjectMetaData(IQYCFMediaObjectMetaData** metadata) override;
};

class CQYCFPropertyValueTypeRegistrySource : public platform::com::ObjectRoot,
                                             public IQYCFPropertyValueTypeRegistrySource
{
public:
    using ComInterfaces = platform::com::InterfaceMap<IQYCFPropertyValueTypeRegistrySource>;
    [[nodiscard]] HRESULT
    GetPropertyValueTypeRegistry(IQYCFPropertyValueTypeRegistry** registry) override;
};
} // namespace HalMetaData
