/*
 * Answers the framework's accessor requests by holding one file item and asking it for the
 * interface that belongs to the requested name. HandleAccessorRequest checks the arguments and
 * completes the request, while Serve, under the lock, lets SameFile decide whether the held item
 * still fits or must be replaced. The stored URI and parse result describe the held item and mean
 * nothing while there is none. OpenUriAs stands apart: it passes its call on to the framework's
 * object and touches none of that state.
 */
#include "lib/plugins/connector/NFileURIAccessProvider.h"

#include "lib/plugins/connector/NFileItem.h"
#include "outside/HalMetaData/HalThumbnails.h"
#include "platform/base/case.h"
#include "platform/com/creation.h"
#include "platform/fs/path_case.h"
#include "platform/fs/paths.h"

#include <utility>

namespace
{
struct Accessor
{
    const char16_t* name;
    IID iid;
};
// Names are matched exactly, case included. Each interface must also stand in CNFileItem's
// interface map, or the name is found here and QueryInterface still fails.
constexpr Accessor kAccessors[] = {
    {u"QYDS.Accessor.SourceInfo", IQYDSDirEntrySourceInfo::iid},
    {u"QYDS.Accessor.BasicInfo", IQYDSDirEntryBasicInfo::iid},
    {u"QYDS.Accessor.LowLevelCreateStream", IQYDSLowLevelCreateStream::iid},
    {u"QYDS.Accessor.LowLevelGetMetaData", IQYDSLowLevelGetMetaData::iid},
};
// Whether two URIs name one file: the same text, or, where the file system
// folds names (a phone's storage, a CD, a FAT or NTFS volume of the PC),
// the same text but for case.
bool SameFile(std::u16string_view uri, const std::u16string& served)
{
    if (uri == served)
    {
        return true;
    }
    // The served URI is parsed only once the texts agree but for case, so an unrelated request
    // costs no look at the file system. A served URI that does not parse matches only its exact
    // text.
    NFileUriParts parts;
    if (!platform::base::EqualsNoCase(uri, served) || !ParseNFileUri(served, parts))
    {
        return false;
    }
    // A device's and a CD's names fold; a PC file's as its file system has it.
    return parts.kind != u"win" ||
           platform::fs::PathCaseOf(platform::fs::PathFromWide(parts.path)) ==
               platform::fs::PathCase::Folded;
}
} // namespace

void CNFileURIAccessProvider::FinalRelease()
{
    if (m_pItem != nullptr)
    {
        m_pItem->Release();
        m_pItem = nullptr;
    }
}

HRESULT CNFileURIAccessProvider::OpenUriAs(BSTR uri, BSTR openFormat, VARIANT* uriAccess)
{
    if (uriAccess == nullptr)
    {
        return E_POINTER;
    }
    platform::com::VariantInit(uriAccess);
    if (uri == nullptr || openFormat == nullptr)
    {
        return E_INVALIDARG;
    }
    IQYUriAccess* access = nullptr;
    HRESULT hr =
        platform::com::CoCreateInstance(CLSID_QYFramework, nullptr, CLSCTX_ALL, IQYUriAccess::iid,
                                        reinterpret_cast<void**>(&access));
    if (FAILED(hr))
    {
        return hr;
    }
    hr = access->OpenUriAs(0, uri, openFormat, uriAccess);
    access->Release();
    return hr;
}

HRESULT CNFileURIAccessProvider::HandleAccessorRequest(IQYDSAccessorRequest* request, LONG,
                                                       BSTR uri, BSTR accessorName,
                                                       VARIANT* accessor)
{
    if (accessor != nullptr)
    {
        platform::com::VariantInit(accessor);
    }
    HRESULT hr = S_OK;
    if (accessor == nullptr || request == nullptr)
    {
        hr = E_POINTER;
    }
    else if (platform::com::BstrView(uri).empty() || platform::com::BstrView(accessorName).empty())
    {
        hr = E_INVALIDARG;
    }
    else
    {
        hr = Serve(uri, accessorName, accessor);
    }
    // Completed after a failure too, and after Serve has let go of the lock. A failed Complete
    // turns success into E_FAIL but does not replace an earlier error.
    if (request != nullptr && FAILED(request->Complete(0)) && SUCCEEDED(hr))
    {
        hr = E_FAIL;
    }
    return hr;
}

HRESULT CNFileURIAccessProvider::Serve(BSTR uri, BSTR accessorName, VARIANT* accessor)
{
    std::lock_guard guard(m_lock);
    const std::u16string_view text = platform::com::BstrView(uri);
    if (m_pItem == nullptr || !SameFile(text, m_strUri))
    {
        if (m_pItem != nullptr)
        {
            std::exchange(m_pItem, nullptr)->Release();
        }
        INFileItem* item = nullptr;
        if (FAILED(platform::com::CoCreateInstance(CLSID_NFileItem, nullptr, CLSCTX_ALL,
                                                   INFileItem::iid,
                                                   reinterpret_cast<void**>(&item))))
        {
            return E_FAIL;
        }
        m_pItem = item;
        m_hrParsed = m_pItem->SetURI(uri);
        if (SUCCEEDED(m_hrParsed))
        {
            m_hrParsed = m_pItem->ParseURI();
        }
        // Stored even when the item refused the URI, so the same text asked again gets the kept
        // failure without a second parse.
        m_strUri = text;
    }
    HRESULT hr = m_hrParsed;
    if (FAILED(hr))
    {
        return hr; // a URI the item refuses answers nothing
    }
    for (const Accessor& known : kAccessors)
    {
        if (platform::com::BstrView(accessorName) == known.name)
        {
            IUnknown* served = nullptr;
            hr = m_pItem->QueryInterface(known.iid, reinterpret_cast<void**>(&served));
            if (SUCCEEDED(hr))
            {
                // The reference from QueryInterface passes to the caller inside the VARIANT, so it
                // is not released here.
                accessor->vt = VT_UNKNOWN;
                accessor->punkVal = served;
            }
            return hr;
        }
    }
    // A name outside the table ends here with success and the accessor still empty.
    return hr;
}
