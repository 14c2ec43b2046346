/*
 * Presents a file on the PC, a CD or a portable device as one object with a stream, size, times
 * and metadata. SetURI stores the address and ParseURI splits it into kind, path and source value,
 * so both must run before the file is used. SourceOf turns kind and value into the source block
 * with which LoadStatus and OpenStream reach the file. Status and metadata are fetched when first
 * asked for and then kept. The public calls take m_lock; the helpers beneath them take no lock and
 * rely on that.
 */
#include "lib/plugins/connector/NFileItem.h"

#include "lib/common/UrlHelpers.h"
#include "lib/metadata/AutoClasses.h"
#include "lib/plugins/filestream/SourceHandle.h"
#include "outside/Cardsift/Cardsift.h"
#include "platform/base/text.h"
#include "platform/com/bstr.h"
#include "platform/com/creation.h"

#include <charconv>
#include <string>

namespace
{
using platform::com::Bstr;
using platform::com::ComPtr;

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
    {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f')
    {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F')
    {
        return c - u'A' + 10;
    }
    return -1;
}

// The path from its UTF-8 escapes; false for an escaped zero byte, which
// would end the name early.
bool DecodePath(const std::u16string& text, std::u16string& path)
{
    const std::string bytes = platform::base::Utf16ToUtf8(text);
    std::string decoded;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // Decoding works on bytes, so %C3%A9 becomes the two UTF-8 bytes of one letter. A percent
        // sign without two hex digits after it, as in "100%" or "%zz", stays as it is.
        if (bytes[i] == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 &&
            HexValue(bytes[i + 2]) >= 0)
        {
            const char byte =
                static_cast<char>(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
            if (byte == 0)
            {
                return false;
            }
            decoded += byte;
            i += 2;
        }
        else
        {
            decoded += bytes[i];
        }
    }
    path = platform::base::Utf8ToUtf16(decoded);
    return true;
}

bool ParseNumber(const std::u16string& text, INT64& value)
{
    const std::string digits = platform::base::Utf16ToUtf8(text);
    const char* end = digits.data() + digits.size();
    const auto [at, error] = std::from_chars(digits.data(), end, value);
    // The whole text has to be a number in range: "12" and "-5" pass, while an empty text, "12a"
    // and "+5" fail. After "12a" the value is already 12, so callers must not use it when this
    // returns false.
    return !digits.empty() && error == std::errc() && at == end;
}

template <class Interface>
ComPtr<Interface> CreateByClass(const CLSID& clsid)
{
    // The result code is dropped; a failure shows as an empty pointer, which the caller has to
    // test.
    ComPtr<Interface> object;
    platform::com::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, Interface::iid,
                                    object.ReceiveVoid());
    return object;
}

// Every property of `from` as a string value under its own name in `into`.
HRESULT CopyAsStrings(HalMetaData::IPropertyContainer* from, IQYCFPropertyContainer* into,
                      IQYCFPropertyValueTypeRegistry* registry)
{
    const Bstr type(kQYCFStringTypeName);
    const INT count = from->GetCount();
    for (INT i = 0; i < count; ++i)
    {
        CStringReceiver name;
        CStringReceiver text;
        // A property that cannot be read is skipped, so one bad entry does not cost the others.
        // Failing to build or store a value ends the copy.
        if (FAILED(from->GetKeyAt(i, &name)) || FAILED(from->GetValueTextAt(i, &text)))
        {
            continue;
        }
        if (name.Text().empty())
        {
            continue; // nothing a caller could ask for
        }
        ComPtr<IQYCFPropertyValue> value;
        HRESULT hr = registry->CreateInstanceOfType(type.Get(), value.Receive());
        const auto string = value.As<IQYCFStringPropertyValue>();
        if (FAILED(hr) || !string)
        {
            return E_FAIL;
        }
        hr = string->SetString(Bstr(text.Text()).Get());
        if (SUCCEEDED(hr))
        {
            hr = into->SetProperty(Bstr(name.Text()).Get(), value.Get());
        }
        if (FAILED(hr))
        {
            return hr;
        }
    }
    return S_OK;
}

void PutTime(QYDSTimeStamp* out, UINT64 bits)
{
    if (out != nullptr)
    {
        // The low half can come out negative as a LONG, so a reader must join the halves as
        // unsigned values.
        out->lLow = static_cast<LONG>(bits & 0xFFFFFFFFu);
        out->lHigh = static_cast<LONG>(bits >> 32);
    }
}
} // namespace

HRESULT CNFileItem::SetURI(BSTR uri)
{
    std::lock_guard guard(m_lock);
    try
    {
        m_strUri = platform::com::BstrView(uri);
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

bool ParseNFileUri(const std::u16string& uri, NFileUriParts& parts)
{
    std::u16string head;
    std::u16string rest;
    std::u16string kind;
    std::u16string tail;
    if (uri.empty() || !SplitAtFirst(u"//", head, uri.c_str(), rest) ||
        !SplitAtFirst(u"/", kind, rest.c_str(), tail))
    {
        return false;
    }
    std::u16string encodedPath = tail;
    // An address without a number keeps the value the caller passed in.
    INT64 sourceValue = parts.sourceValue;
    std::u16string parameter;
    if (SplitAtFirst(u"?|*|", encodedPath, tail.c_str(), parameter))
    {
        std::u16string name;
        std::u16string number;
        if (SplitAtFirst(u"=", name, parameter.c_str(), number) &&
            !ParseNumber(number, sourceValue))
        {
            return false; // not a number: nothing to look up
        }
    }
    std::u16string path;
    if (!DecodePath(encodedPath, path) || path.empty())
    {
        return false;
    }
    parts.kind = kind;
    parts.path = path;
    parts.sourceValue = sourceValue;
    return true;
}

HRESULT CNFileItem::ParseURI()
{
    std::lock_guard guard(m_lock);
    // Starting from the current members means that an address without a number keeps the earlier
    // source value.
    NFileUriParts parts{m_strKind, m_strPath, m_nSourceValue};
    if (!ParseNFileUri(m_strUri, parts))
    {
        return E_FAIL;
    }
    m_strKind = parts.kind;
    m_strPath = parts.path;
    m_nSourceValue = parts.sourceValue;
    return S_OK;
}

// Undoes what CreateStream remembered, so the next call there opens a new device stream instead of
// handing out the old one.
HRESULT CNFileItem::BaseStreamRelease()
{
    std::lock_guard guard(m_lock);
    m_pDeviceStream = nullptr;
    return S_OK;
}

// A true return with present false is a plain PC file, which needs no source block. False means an
// unknown kind or a source that could not be looked up.
bool CNFileItem::SourceOf(SourceInfo& info, bool& present) const
{
    info = SourceInfo{};
    present = false;
    if (m_strKind == u"cd")
    {
        info.kind = 3;
        // The 64-bit value travels as two 32-bit halves: 21474836482 is 5 * 4294967296 + 2, so
        // values[0] is 2 and values[1] is 5.
        info.values[0] = static_cast<INT>(static_cast<UINT64>(m_nSourceValue) & 0xFFFFFFFFu);
        info.values[1] = static_cast<INT>(static_cast<UINT64>(m_nSourceValue) >> 32);
        present = true;
        return true;
    }
    if (m_strKind == u"win" && m_nSourceValue == 0)
    {
        return true; // a PC file
    }
    if (m_strKind != u"win" && m_strKind != u"wpd")
    {
        return false;
    }
    present = LookUpSourceInfo(m_nSourceValue, &info);
    return present;
}

HRESULT CNFileItem::LoadStatus()
{
    SourceInfo info{};
    bool present = false;
    if (!SourceOf(info, present))
    {
        return E_FAIL;
    }
    const SourceInfo* source = present ? &info : nullptr;
    HMODULE plugin = SharedPluginLibrary(source, kConnectorStreamForm);
    using platform::module::GetProc;
    const auto getStat = GetProc<PFN_NCardsift_GetStat>(plugin, "NCardsift_GetStat");
    const auto create = GetProc<PFN_NCardsift_Create>(plugin, "NCardsift_Create");
    const auto destroy = GetProc<PFN_NCardsift_Destroy>(plugin, "NCardsift_Destroy");
    if (plugin == nullptr || getStat == nullptr || create == nullptr || destroy == nullptr)
    {
        return E_FAIL;
    }
    // The device's strings go with the path: a portable device's file is
    // found only through them.
    const CardsiftOpenBlock block =
        MakeOpenBlock(m_strPath.c_str(), source, source != nullptr ? source->kind : 0);
    NCARDSIFT_HANDLE file = create(&block);
    if (file == nullptr)
    {
        return E_FAIL;
    }
    // Cleared only once the file is open, so the earlier failures leave the previous status in
    // place.
    m_status = CardsiftStat{};
    const bool read = getStat(file, &m_status, 1) == 0;
    destroy(file);
    return read ? S_OK : E_FAIL;
}

HRESULT CNFileItem::GetFileTimes(QYDSTimeStamp* creation, QYDSTimeStamp* lastModification,
                                 QYDSTimeStamp* lastAccess)
{
    std::lock_guard guard(m_lock);
    if (m_status.size == 0)
    {
        LoadStatus();
    }
    PutTime(creation, m_status.creationTime);
    PutTime(lastModification, m_status.lastWriteTime);
    PutTime(lastAccess, m_status.lastAccessTime);
    return S_OK;
}

HRESULT CNFileItem::GetFileSize(QYDSInt64* size)
{
    std::lock_guard guard(m_lock);
    // A size of 0 doubles as the mark for a status not loaded yet, so an empty file is asked about
    // again on each call.
    if (m_status.size == 0)
    {
        LoadStatus();
    }
    if (size != nullptr)
    {
        // 5000000000 bytes are 4294967296 + 705032704, which gives lHigh 1 and lLow 705032704.
        size->lLow = static_cast<LONG>(m_status.size & 0xFFFFFFFFu);
        size->lHigh = static_cast<LONG>(m_status.size >> 32);
    }
    return S_OK;
}

HRESULT CNFileItem::GetAttributes(LONG* attributes)
{
    if (attributes != nullptr)
    {
        *attributes = 1;
    }
    return S_OK;
}

// An empty address comes back as a null BSTR. Otherwise the caller gets a new string and has to
// free it.
HRESULT CNFileItem::GetUri(BSTR* uri)
{
    std::lock_guard guard(m_lock);
    if (uri != nullptr)
    {
        *uri = m_strUri.empty() ? nullptr : platform::com::AllocBstr(m_strUri);
    }
    return S_OK;
}

HRESULT CNFileItem::OpenStream(IStream** stream, IBaseStreamOwner* owner)
{
    SourceInfo info{};
    bool present = false;
    if (!SourceOf(info, present))
    {
        return E_FAIL;
    }
    return CreateFileStream(stream, m_strPath.c_str(), present ? &info : nullptr, 0,
                            kConnectorStreamForm, owner);
}

HRESULT CNFileItem::CreateStream(LONG, LONG, IStream** stream)
{
    if (stream == nullptr)
    {
        return E_POINTER;
    }
    *stream = nullptr;
    std::lock_guard guard(m_lock);
    // All callers share one stream of a device file while it is remembered, and each gets a
    // reference of its own. Files of other kinds get a new stream per call.
    if (m_strKind == u"wpd" && m_pDeviceStream != nullptr)
    {
        m_pDeviceStream->AddRef();
        *stream = m_pDeviceStream;
        return S_OK;
    }
    const bool device = m_strKind == u"wpd";
    // Only a device stream is given this object as its owner, as no other stream is remembered
    // here.
    const HRESULT hr = OpenStream(stream, device ? this : nullptr);
    if (hr == S_OK && device)
    {
        m_pDeviceStream = *stream;
    }
    return hr;
}

HRESULT CNFileItem::GetMetaData(DWORD, IQYCFMediaObjectMetaData** metadata)
{
    if (metadata == nullptr)
    {
        return E_POINTER;
    }
    *metadata = nullptr;
    std::lock_guard guard(m_lock);
    // Only a finished result is kept, so a failed read is tried again on the next call.
    if (!m_pMetaData)
    {
        // A stream of its own, even for a device file: the device stream
        // is the caller's to share.
        ComPtr<IStream> stream;
        if (OpenStream(stream.Receive(), nullptr) != S_OK || !stream)
        {
            return E_FAIL;
        }
        HalMetaData::IMetaDataHandler* handler = GetMetaDataHandler2();
        const CContainerRef<HalMetaData::CMetaDataContainerImpl> container(
            HalMetaData::CMetaDataContainerImpl::Create());
        HRESULT hr = E_FAIL;
        if (handler != nullptr && container.Get() != nullptr)
        {
            hr = handler->ReadMetaData(0, stream.Get(), container.Get());
        }
        if (SUCCEEDED(hr))
        {
            hr = BuildMetaData(container.Get());
        }
        // The handler goes back on failure too, which is why hr is tested only afterwards.
        if (handler != nullptr)
        {
            ReleaseMetaDataHandler2(handler);
        }
        if (FAILED(hr))
        {
            return E_FAIL;
        }
    }
    *metadata = ComPtr<IQYCFMediaObjectMetaData>(m_pMetaData).Detach();
    return S_OK;
}

HRESULT CNFileItem::BuildMetaData(HalMetaData::IMetaDataContainer* container)
{
    const auto factory =
        CreateByClass<IQYCFMediaObjectMetaDataFactory>(CLSID_QYCFMediaObjectMetaDataFactory);
    const auto source = CreateByClass<IQYCFPropertyValueTypeRegistrySource>(
        CLSID_QYCFPropertyValueTypeRegistrySource);
    ComPtr<IQYCFMediaObjectMetaData> metadata;
    ComPtr<IQYCFPropertyValueTypeRegistry> registry;
    if (!factory || !source || FAILED(factory->CreateMediaObjectMetaData(metadata.Receive())) ||
        FAILED(source->GetPropertyValueTypeRegistry(registry.Receive())) || !metadata || !registry)
    {
        return E_FAIL;
    }
    ComPtr<IQYCFPropertyContainer> into;
    HalMetaData::IPropertyContainer* general = nullptr;
    HRESULT hr = metadata->GetGeneralMetaData(into.Receive());
    if (SUCCEEDED(hr))
    {
        hr = container->GetGeneral(&general);
    }
    if (SUCCEEDED(hr))
    {
        // Keeps the container for the length of the copy and lets go of it on either outcome.
        const auto held = CContainerRef<HalMetaData::IPropertyContainer>::Adopt(general);
        hr = CopyAsStrings(general, into.Get(), registry.Get());
    }
    INT count = 0;
    if (SUCCEEDED(hr))
    {
        hr = container->GetStreamCount(&count);
    }
    for (INT i = 0; SUCCEEDED(hr) && i < count; ++i)
    {
        // The stream has to be added before its property container can be asked for. The first
        // failure ends the loop.
        hr = metadata->AddStream(i);
        if (SUCCEEDED(hr))
        {
            hr = metadata->GetStreamMetaData(i, into.Receive());
        }
        HalMetaData::IPropertyContainer* stream = nullptr;
        // A stream the handler cannot give back stays empty.
        if (SUCCEEDED(hr) && SUCCEEDED(container->GetStream(i, &stream)) && stream != nullptr)
        {
            const auto held = CContainerRef<HalMetaData::IPropertyContainer>::Adopt(stream);
            hr = CopyAsStrings(stream, into.Get(), registry.Get());
        }
    }
    if (FAILED(hr))
    {
        return E_FAIL;
    }
    // Set only when everything is copied, so GetMetaData never finds a half-filled object.
    m_pMetaData = std::move(metadata);
    return S_OK;
}
