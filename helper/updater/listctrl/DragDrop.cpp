/*
 * Serves both ends of an OLE drag: one side says when the drag ends and hands out data, the other
 * fetches that data and turns keys and the owner's answer into a drop effect. The data object
 * keeps formats and media in two lists paired by index, and an empty medium there means that the
 * data is made on request. A target must see DragEnter first, since DragOver and Drop work on the
 * format found there, and leaving or dropping clears it. Media are owned by whoever holds them and
 * are freed through ReleaseStgMedium.
 */
#include "helper/updater/listctrl/DragDrop.h"

#include "platform/ui/input.h"
#include "platform/ui/metrics.h"
#include "platform/ui/window.h"

namespace listctrl
{
namespace ui = platform::ui;

namespace
{
// A copy of a medium that is the caller's own: blocks and bitmaps are
// duplicated, a stream gets a reference of its own; no release object
// goes with it, so freeing the copy frees just the copy.
bool CopyMedium(const ui::STGMEDIUM& from, ui::STGMEDIUM& to)
{
    // Emptied first, so after a failure the result holds nothing and can still be released. The
    // type is set only once the handle exists, for the same reason; kinds not listed here are
    // refused.
    to = ui::STGMEDIUM{};
    switch (from.tymed)
    {
    case ui::TYMED_NULL:
        return true;
    case ui::TYMED_HGLOBAL:
        to.hGlobal = ui::OleDuplicateData(from.hGlobal, 0, ui::GMEM_FIXED);
        to.tymed = to.hGlobal ? from.tymed : ui::TYMED_NULL;
        return to.hGlobal != nullptr;
    case ui::TYMED_GDI:
        to.hBitmap =
            static_cast<HBITMAP>(ui::OleDuplicateData(from.hBitmap, ui::CF_BITMAP, ui::GMEM_FIXED));
        to.tymed = to.hBitmap ? from.tymed : ui::TYMED_NULL;
        return to.hBitmap != nullptr;
    case ui::TYMED_ISTREAM:
        to.tymed = from.tymed;
        to.pstm = from.pstm;
        if (to.pstm)
        {
            // The stream is shared, not duplicated, so both media also share its read position.
            // The extra reference pays for the release that the copy will get.
            to.pstm->AddRef();
        }
        return true;
    default:
        return false;
    }
}
} // namespace

DWORD EffectForKeys(DWORD keys, DWORD effect)
{
    DWORD keyEffect = ui::DROPEFFECT_NONE;
    if (keys & ui::MK_CONTROL)
    {
        keyEffect = (keys & ui::MK_SHIFT) ? ui::DROPEFFECT_LINK : ui::DROPEFFECT_COPY;
    }
    else if (keys & ui::MK_SHIFT)
    {
        keyEffect = ui::DROPEFFECT_MOVE;
    }
    if (keyEffect != ui::DROPEFFECT_NONE)
    {
        // A key's wish has no fallback: Shift over a target that takes only copies gives none, not
        // a copy.
        return (effect & keyEffect) ? keyEffect : ui::DROPEFFECT_NONE;
    }
    if (effect & ui::DROPEFFECT_COPY)
    {
        return ui::DROPEFFECT_COPY;
    }
    // The mask leaves the link bit or zero, so a target that takes nothing gives none here.
    return (effect & ui::DROPEFFECT_MOVE) ? ui::DROPEFFECT_MOVE : (effect & ui::DROPEFFECT_LINK);
}

HRESULT CDropSource::QueryContinueDrag(BOOL escapePressed, DWORD keyState)
{
    if (escapePressed)
    {
        return ui::DRAGDROP_S_CANCEL;
    }
    // The drop comes when neither button is down; with both pressed, letting go of one goes on
    // dragging.
    if (!(keyState & (ui::MK_LBUTTON | ui::MK_RBUTTON)))
    {
        return ui::DRAGDROP_S_DROP;
    }
    return S_OK;
}

HRESULT CDropSource::GiveFeedback(DWORD)
{
    // Leaves the cursor to the system, whatever the effect is.
    return ui::DRAGDROP_S_USEDEFAULTCURSORS;
}

CDataObject::CDataObject() : m_bSwapped(ui::GetSystemMetrics(ui::SM_SWAPBUTTON) != 0) {}

CDataObject::~CDataObject()
{
    // Each stored medium is this object's own, taken over or copied in SetData, so each is
    // released exactly once here.
    for (ui::STGMEDIUM& medium : m_media)
    {
        ui::ReleaseStgMedium(&medium);
    }
}

HRESULT CDataObject::GetData(ui::FORMATETC* format, ui::STGMEDIUM* medium)
{
    if (!format || !medium)
    {
        return E_INVALIDARG;
    }
    *medium = ui::STGMEDIUM{};
    for (std::size_t i = 0; i < m_formats.size(); ++i)
    {
        const ui::FORMATETC& stored = m_formats[i];
        // One shared storage type is enough, but aspect and clipboard format must be equal. The
        // first entry that matches settles the answer, even if rendering or copying it then fails.
        if (!(stored.tymed & format->tymed) || stored.dwAspect != format->dwAspect ||
            stored.cfFormat != format->cfFormat)
        {
            continue;
        }
        if (m_media[i].tymed == ui::TYMED_NULL)
        {
            // GetKeyState is negative while a key is down, so zero or more means released. With
            // swapped buttons the right one is the primary.
            const bool bReleased =
                ui::GetKeyState(m_bSwapped ? ui::VK_RBUTTON : ui::VK_LBUTTON) >= 0;
            // The rendered medium goes straight to the caller and is not stored, so the entry
            // stays empty and the next request renders again.
            return RenderData(*format, *medium, bReleased) ? S_OK : ui::DV_E_FORMATETC;
        }
        return CopyMedium(m_media[i], *medium) ? S_OK : E_OUTOFMEMORY;
    }
    return ui::DV_E_FORMATETC;
}

HRESULT CDataObject::GetDataHere(ui::FORMATETC*, ui::STGMEDIUM*)
{
    return E_NOTIMPL;
}

// Tells whether GetData has a matching entry without rendering or copying. With no entries the
// answer is DV_E_TYMED; an entry with a fitting storage type but another clipboard format changes
// it to DV_E_CLIPFORMAT.
HRESULT CDataObject::QueryGetData(ui::FORMATETC* format)
{
    if (!format)
    {
        return E_INVALIDARG;
    }
    if (!(format->dwAspect & ui::DVASPECT_CONTENT))
    {
        return ui::DV_E_DVASPECT;
    }
    // The answer for the last format looked at.
    HRESULT result = ui::DV_E_TYMED;
    for (const ui::FORMATETC& stored : m_formats)
    {
        if (!(stored.tymed & format->tymed))
        {
            result = ui::DV_E_TYMED;
            continue;
        }
        if (stored.cfFormat == format->cfFormat)
        {
            return S_OK;
        }
        result = ui::DV_E_CLIPFORMAT;
    }
    return result;
}

HRESULT CDataObject::GetCanonicalFormatEtc(ui::FORMATETC*, ui::FORMATETC* canonical)
{
    if (!canonical)
    {
        return E_INVALIDARG;
    }
    canonical->ptd = nullptr;
    return ui::DATA_S_SAMEFORMATETC;
}

HRESULT CDataObject::SetData(ui::FORMATETC* format, ui::STGMEDIUM* medium, BOOL release)
{
    if (!format || !medium)
    {
        return E_INVALIDARG;
    }
    ui::STGMEDIUM kept;
    if (release)
    {
        // A plain copy of the struct moves ownership here, so the caller must not free the medium
        // after success. Without release the caller keeps its own and this object holds a
        // duplicate.
        kept = *medium;
    }
    else if (!CopyMedium(*medium, kept))
    {
        return E_OUTOFMEMORY;
    }
    // Both lists grow together, and only after the copy worked, so index i names the same entry in
    // each.
    m_formats.push_back(*format);
    m_media.push_back(kept);
    return S_OK;
}

HRESULT CDataObject::EnumFormatEtc(DWORD direction, ui::IEnumFORMATETC** formats)
{
    if (!formats)
    {
        return E_POINTER;
    }
    // Only the formats that can be read are listed. The enumerator gets its own copy of the list,
    // so later SetData calls don't show in it, and its first reference belongs to the caller.
    if (direction != ui::DATADIR_GET)
    {
        *formats = nullptr;
        return E_NOTIMPL;
    }
    *formats = new CEnumFormatEtc(m_formats);
    return S_OK;
}

HRESULT CDataObject::DAdvise(ui::FORMATETC*, DWORD, ui::IAdviseSink*, DWORD*)
{
    return ui::OLE_E_ADVISENOTSUPPORTED;
}

HRESULT CDataObject::DUnadvise(DWORD)
{
    return E_NOTIMPL;
}

HRESULT CDataObject::EnumDAdvise(ui::IEnumSTATDATA**)
{
    return ui::OLE_E_ADVISENOTSUPPORTED;
}

bool CDataObject::RenderData(const ui::FORMATETC&, ui::STGMEDIUM&, bool)
{
    // Without an override an empty medium can't be filled, and GetData then reports
    // DV_E_FORMATETC.
    return false;
}

CEnumFormatEtc::CEnumFormatEtc(std::vector<ui::FORMATETC> formats, std::size_t index)
    : m_formats(std::move(formats)), m_index(index)
{
}

HRESULT CEnumFormatEtc::Next(ULONG count, ui::FORMATETC* formats, ULONG* fetched)
{
    if (fetched)
    {
        *fetched = 0;
    }
    // The count may be left out only when a single format is asked for, since otherwise the caller
    // couldn't tell how many arrived.
    if (count == 0 || !formats || m_index >= m_formats.size() || (!fetched && count != 1))
    {
        return S_FALSE;
    }
    ULONG copied = 0;
    while (copied < count && m_index < m_formats.size())
    {
        formats[copied++] = m_formats[m_index++];
    }
    if (fetched)
    {
        *fetched = copied;
    }
    // A short read still delivers what there was: with three formats, the index at 2 and two asked
    // for, one is copied, the count is 1 and the answer is S_FALSE.
    return copied == count ? S_OK : S_FALSE;
}

HRESULT CEnumFormatEtc::Skip(ULONG count)
{
    if (m_index + count >= m_formats.size())
    {
        return S_FALSE;
    }
    m_index += count;
    return S_OK;
}

HRESULT CEnumFormatEtc::Reset()
{
    m_index = 0;
    return S_OK;
}

// The copy goes on from the current position, not from the start, and the two then advance
// independently.
HRESULT CEnumFormatEtc::Clone(ui::IEnumFORMATETC** clone)
{
    if (!clone)
    {
        return E_POINTER;
    }
    *clone = new CEnumFormatEtc(m_formats, m_index);
    return S_OK;
}

CDropTarget::CDropTarget(HWND hwnd) : m_hWnd(hwnd) {}

CDropTarget::~CDropTarget()
{
    Forget();
}

// Frees the medium fetched at entry and clears the found flag, so DragOver and Drop answer with no
// effect until another DragEnter finds a format.
void CDropTarget::Forget()
{
    ui::ReleaseStgMedium(&m_medium);
    m_format = ui::FORMATETC{};
    m_bFound = false;
}

// Drag points come in screen coordinates, while the owner's handlers expect them relative to the
// window.
POINT CDropTarget::ClientPoint(ui::POINTL point) const
{
    POINT client{point.x, point.y};
    ui::ScreenToClient(m_hWnd, &client);
    return client;
}

HRESULT CDropTarget::DragEnter(ui::IDataObject* data, DWORD keyState, ui::POINTL point,
                               DWORD* effect)
{
    if (!data || !effect)
    {
        return E_INVALIDARG;
    }
    // An earlier entry may not have been followed by a leave; its medium must go before the fetch
    // below writes over it.
    Forget();
    for (const ui::FORMATETC& accepted : m_formats)
    {
        // GetData takes a pointer it could write through, so it gets a copy and the accepted list
        // stays unchanged. Formats are tried in the order they were added.
        ui::FORMATETC asked = accepted;
        if (SUCCEEDED(data->GetData(&asked, &m_medium)))
        {
            m_format = accepted;
            m_bFound = true;
            break;
        }
    }
    *effect =
        m_bFound
            ? EffectForKeys(keyState, OnDragEnter(m_format, m_medium, keyState, ClientPoint(point)))
            : ui::DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CDropTarget::DragOver(DWORD keyState, ui::POINTL point, DWORD* effect)
{
    if (!effect)
    {
        return E_INVALIDARG;
    }
    // Runs on the medium kept from the entry, so moving the mouse fetches nothing anew; only the
    // owner is asked again.
    const bool bFound = m_bFound && m_format.cfFormat && m_medium.tymed != ui::TYMED_NULL;
    *effect = bFound ? EffectForKeys(keyState,
                                     OnDragOver(m_format, m_medium, keyState, ClientPoint(point)))
                     : ui::DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CDropTarget::DragLeave()
{
    // The owner hears of it first, while the format and medium are still held.
    OnDragLeave();
    Forget();
    return S_OK;
}

HRESULT CDropTarget::Drop(ui::IDataObject* data, DWORD keyState, ui::POINTL point, DWORD* effect)
{
    if (!data || !effect)
    {
        return E_INVALIDARG;
    }
    // Starts from the effects passed in: with copy and move allowed, Shift gives a move. None here
    // skips both the fetch and the owner.
    DWORD taken = m_bFound ? EffectForKeys(keyState, *effect) : ui::DROPEFFECT_NONE;
    if (taken != ui::DROPEFFECT_NONE)
    {
        // The data as it is now, not as it was at the entry.
        ui::FORMATETC asked = m_format;
        ui::STGMEDIUM fresh;
        if (SUCCEEDED(data->GetData(&asked, &fresh)))
        {
            // The fresh medium is released right after this call, so an owner that wants to keep
            // the data must copy it. A refusal turns the reported effect into none.
            if (!OnDrop(m_format, fresh, taken, ClientPoint(point)))
            {
                taken = ui::DROPEFFECT_NONE;
            }
            ui::ReleaseStgMedium(&fresh);
        }
        else
        {
            taken = ui::DROPEFFECT_NONE;
        }
    }
    *effect = taken;
    // Reached with or without a drop, so the medium from the entry is freed either way.
    Forget();
    return S_OK;
}

DWORD CDropTarget::OnDragEnter(const ui::FORMATETC&, const ui::STGMEDIUM&, DWORD, POINT)
{
    return ui::DROPEFFECT_NONE;
}

DWORD CDropTarget::OnDragOver(const ui::FORMATETC&, const ui::STGMEDIUM&, DWORD, POINT)
{
    return ui::DROPEFFECT_NONE;
}

bool CDropTarget::OnDrop(const ui::FORMATETC&, const ui::STGMEDIUM&, DWORD, POINT)
{
    return false;
}

CDragDrop::~CDragDrop()
{
    // The registration ends before the objects are released. Source and data object each give back
    // the one reference they were created with, and both are null if registration never succeeded.
    RevokeDragDrop();
    for (IUnknown* object :
         {static_cast<IUnknown*>(m_pDropSource), static_cast<IUnknown*>(m_pDataObject)})
    {
        if (object)
        {
            object->Release();
        }
    }
}

void CDragDrop::RevokeDragDrop()
{
    // Null means nothing is registered, so a repeated call does nothing. The pointer holds no
    // reference of its own, as the registration has it; it is therefore cleared and not released,
    // which would be one release too many.
    if (m_pDropTarget)
    {
        (void)ui::RevokeDragDrop(m_hDragWindow);
        m_pDropTarget = nullptr;
    }
}
} // namespace listctrl
