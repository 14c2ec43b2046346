#pragma once

// The framework's media-object metadata as its providers and callers see
// it: the general metadata and each stream's metadata are property
// containers of named, typed values. Values are made through the type
// registry by type name; here the registry knows the string type, the one
// every provider writes. Objects come from the media-object metadata
// factory and the type-registry source, created by class.
//
// The slot order of every interface is the calling contract between the
// framework and its providers.

#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

inline constexpr CLSID CLSID_QYCFMediaObjectMetaDataFactory =
    MakeGuid(0x6DDE464D, 0xBC7D, 0x420E, 0xA24D, 0x55B89084C32B);
inline constexpr CLSID CLSID_QYCFPropertyValueTypeRegistrySource =
    MakeGuid(0x80556434, 0x5BC8, 0x4D67, 0xA527, 0xCEBCBAD2D8EA);

// The type name of string values.
inline constexpr const char16_t* kQYCFStringTypeName = u"QYCF.PVT.String";

enum PROPERTY_VALUE_TYPE : LONG
{
    PropertyValueTypeString = 0,
    PropertyValueTypeLong = 1,
    PropertyValueTypeBoolean = 2,
    PropertyValueTypeInt64 = 3,
    PropertyValueTypeMultiLangString = 4,
    PropertyValueTypeDouble = 5,
    PropertyValueTypeMultiValue = 6,
    PropertyValueTypeComplex = 7,
    PropertyValueTypeBytes = 8,
};

struct IQYCFConstStringList : IUnknown
{
    static constexpr IID iid = MakeGuid(0xFE0591A1, 0xC74C, 0x4FBF, 0xAEC4, 0x6FDACB954CA1);
    [[nodiscard]] virtual HRESULT GetCount(LONG* count) = 0;
    // E_INVALIDARG for an index with no string.
    [[nodiscard]] virtual HRESULT GetAt(LONG index, BSTR* text) = 0;
    // Compared as exact text.
    [[nodiscard]] virtual HRESULT Contains(BSTR text, VARIANT_BOOL* contained) = 0;

protected:
    ~IQYCFConstStringList() = default;
};

struct IQYCFStringList : IQYCFConstStringList
{
    static constexpr IID iid = MakeGuid(0x84DCE33E, 0x7598, 0x44D5, 0x982B, 0x7E13479591C3);
    [[nodiscard]] virtual HRESULT Add(BSTR text) = 0;
    [[nodiscard]] virtual HRESULT RemoveAt(LONG index) = 0;
    [[nodiscard]] virtual HRESULT Clear() = 0;

protected:
    ~IQYCFStringList() = default;
};

struct IQYCFPropertyValue : IUnknown
{
    static constexpr IID iid = MakeGuid(0x13141E0C, 0x48F2, 0x41D9, 0x9BA7, 0x41C113973B44);
    [[nodiscard]] virtual HRESULT GetType(PROPERTY_VALUE_TYPE* type) = 0;
    // A new value of the same type and content.
    [[nodiscard]] virtual HRESULT Clone(IQYCFPropertyValue** clone) = 0;
    // True for a value of the same type and content.
    [[nodiscard]] virtual HRESULT IsEqual(IQYCFPropertyValue* other, VARIANT_BOOL* equal) = 0;
    [[nodiscard]] virtual HRESULT Save(IStream* stream) = 0;
    [[nodiscard]] virtual HRESULT Load(IStream* stream) = 0;

protected:
    ~IQYCFPropertyValue() = default;
};

struct IQYCFStringPropertyValue : IQYCFPropertyValue
{
    static constexpr IID iid = MakeGuid(0xA0083E5A, 0x12F0, 0x4EA2, 0xAD54, 0x6102E5EB3FDF);
    [[nodiscard]] virtual HRESULT GetString(BSTR* text) = 0;
    [[nodiscard]] virtual HRESULT SetString(BSTR text) = 0;

protected:
    ~IQYCFStringPropertyValue() = default;
};

struct IQYCFPropertyValueTypeInfo : IUnknown
{
    static constexpr IID iid = MakeGuid(0xBB93BF9D, 0x8C7F, 0x4F53, 0xA59A, 0x03CAA7186560);
    [[nodiscard]] virtual HRESULT GetTypeName(BSTR* name) = 0;
    [[nodiscard]] virtual HRESULT GetType(PROPERTY_VALUE_TYPE* type) = 0;
    [[nodiscard]] virtual HRESULT CreateInstance(IQYCFPropertyValue** value) = 0;

protected:
    ~IQYCFPropertyValueTypeInfo() = default;
};

struct IQYCFPropertyValueTypeRegistry : IUnknown
{
    static constexpr IID iid = MakeGuid(0x393D3798, 0x8425, 0x4C37, 0x80C4, 0xE2E621FCFEBB);
    // E_INVALIDARG for a type name the registry does not know.
    [[nodiscard]] virtual HRESULT GetTypeInfoByTypeName(BSTR typeName,
                                                        IQYCFPropertyValueTypeInfo** info) = 0;
    [[nodiscard]] virtual HRESULT CreateInstanceOfType(BSTR typeName,
                                                       IQYCFPropertyValue** value) = 0;
    [[nodiscard]] virtual HRESULT LoadInstance(IStream* stream, IQYCFPropertyValue** value) = 0;
    [[nodiscard]] virtual HRESULT SaveInstance(IStream* stream, IQYCFPropertyValue* value) = 0;

protected:
    ~IQYCFPropertyValueTypeRegistry() = default;
};

struct IQYCFConstPropertyContainer : IUnknown
{
    static constexpr IID iid = MakeGuid(0xE527217B, 0x866B, 0x494D, 0xB2D5, 0x6260B092EDE0);
    // The value held under the name (names are exact text), with one more
    // reference; E_INVALIDARG when there is none.
    [[nodiscard]] virtual HRESULT GetProperty(BSTR name, IQYCFPropertyValue** value) = 0;
    // A new list of the names held, in ascending order.
    [[nodiscard]] virtual HRESULT GetPropertyList(IQYCFConstStringList** names) = 0;

protected:
    ~IQYCFConstPropertyContainer() = default;
};

struct IQYCFPropertyContainer : IQYCFConstPropertyContainer
{
    static constexpr IID iid = MakeGuid(0x0752FD74, 0x51C5, 0x43C5, 0xADA6, 0xCF3B5B29195A);
    // Holds a reference to the value, replacing what the name held; a null
    // value removes the name.
    [[nodiscard]] virtual HRESULT SetProperty(BSTR name, IQYCFPropertyValue* value) = 0;
    [[nodiscard]] virtual HRESULT
    GetPropertyValueTypeRegistry(IQYCFPropertyValueTypeRegistry** registry) = 0;
    [[nodiscard]] virtual HRESULT Clear() = 0;
    // Copies every value (cloned) into the target, keeping its other names.
    [[nodiscard]] virtual HRESULT CopyTo(IQYCFPropertyContainer* target) = 0;
    [[nodiscard]] virtual HRESULT Clone(IQYCFPropertyContainer** clone) = 0;
    [[nodiscard]] virtual HRESULT Save(IStream* stream) = 0;
    [[nodiscard]] virtual HRESULT Load(IStream* stream) = 0;

protected:
    ~IQYCFPropertyContainer() = default;
};

struct IQYCFMediaObjectMetaData : IUnknown
{
    static constexpr IID iid = MakeGuid(0x6ADE587F, 0x2A95, 0x4616, 0x8FC3, 0xCB15CD5AADDF);
    [[nodiscard]] virtual HRESULT GetGeneralMetaData(IQYCFPropertyContainer** general) = 0;
    // E_INVALIDARG for an index with no stream.
    [[nodiscard]] virtual HRESULT GetStreamMetaData(LONG index,
                                                    IQYCFPropertyContainer** stream) = 0;
    [[nodiscard]] virtual HRESULT GetStreamCount(LONG* count) = 0;
    // Inserts an empty stream before the index (the count appends one).
    [[nodiscard]] virtual HRESULT AddStream(LONG index) = 0;
    [[nodiscard]] virtual HRESULT RemoveStream(LONG index) = 0;
    [[nodiscard]] virtual HRESULT Clear() = 0;
    // Makes the target a copy of this metadata (its earlier content goes).
    [[nodiscard]] virtual HRESULT CopyTo(IQYCFMediaObjectMetaData* target) = 0;
    [[nodiscard]] virtual HRESULT Clone(IQYCFMediaObjectMetaData** clone) = 0;
    [[nodiscard]] virtual HRESULT Save(IStream* stream) = 0;
    [[nodiscard]] virtual HRESULT Load(IStream* stream) = 0;

protected:
    ~IQYCFMediaObjectMetaData() = default;
};

struct IQYCFMediaObjectMetaDataFactory : IUnknown
{
    static constexpr IID iid = MakeGuid(0x4F6C962C, 0xB6E0, 0x45A5, 0xBE63, 0xDBB67D8A9258);
    [[nodiscard]] virtual HRESULT
    CreateMediaObjectMetaData(IQYCFMediaObjectMetaData** metadata) = 0;

protected:
    ~IQYCFMediaObjectMetaDataFactory() = default;
};

struct IQYCFPropertyValueTypeRegistrySource : IUnknown
{
    static constexpr IID iid = MakeGuid(0x049E2F76, 0xB795, 0x414D, 0x8113, 0x7CE2DFFF348A);
    [[nodiscard]] virtual HRESULT
    GetPropertyValueTypeRegistry(IQYCFPropertyValueTypeRegistry** registry) = 0;

protected:
    ~IQYCFPropertyValueTypeRegistrySource() = default;
};
