#pragma once

// The list's drag and drop objects, each a small COM object of its own:
// the drop source, the data object (which keeps formats with their media
// and renders an empty one on request), its format enumerator and the drop
// target (which fetches the first format it accepts at the drag's entry
// and hands enter, over and drop to its owner), and CDragDrop, the mix-in
// of a control that drags and takes drops. The Ts bind a data object or a
// target to the control that renders and takes the data. References are
// plain counts: every object lives on the control's thread, and each
// starts with the one reference of whoever made it.

#include "platform/ui/drag_drop.h"

#include <vector>

namespace listctrl
{
// IUnknown of an object with one interface.
template <class Interface>
class CComBase : public Interface
{
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
        {
            return E_POINTER;
        }
        if (iid != IID_IUnknown && iid != Interface::iid)
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG refs = --m_refs;
        if (refs == 0)
        {
            delete this;
        }
        return refs;
    }

protected:
    CComBase() = default;
    virtual ~CComBase() = default;

private:
    ULONG m_refs = 1;
};

// The effect a drop with these keys has when the target would take
// `effect`: Control copies (with Shift links), Shift alone moves, and a
// key's effect the target does not take is none; without a key, a copy,
// else a move, else a link the target takes.
DWORD EffectForKeys(DWORD keys, DWORD effect);

class CDropSource : public CComBase<platform::ui::IDropSource>
{
public:
    // Escape gives up, the release of both buttons drops.
    HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) override;
    HRESULT GiveFeedback(DWORD effect) override;
};

class CDataObject : public CComBase<platform::ui::IDataObject>
{
public:
    CDataObject();

    HRESULT GetData(platform::ui::FORMATETC* format, platform::ui::STGMEDIUM* medium) override;
    HRESULT GetDataHere(platform::ui::FORMATETC* format, platform::ui::STGMEDIUM* medium) override;
    HRESULT QueryGetData(platform::ui::FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(platform::ui::FORMATETC* format,
                                  platform::ui::FORMATETC* canonical) override;
    // Keeps the format with its medium (taken over with release, else a
    // copy); an empty medium is rendered whenever the data is asked for.
    HRESULT SetData(platform::ui::FORMATETC* format, platform::ui::STGMEDIUM* medium,
                    BOOL release) override;
    HRESULT EnumFormatEtc(DWORD direction, platform::ui::IEnumFORMATETC** formats) override;
    HRESULT DAdvise(platform::ui::FORMATETC* format, DWORD flags, platform::ui::IAdviseSink* sink,
                    DWORD* connection) override;
    HRESULT DUnadvise(DWORD connection) override;
    HRESULT EnumDAdvise(platform::ui::IEnumSTATDATA** advises) override;

protected:
    ~CDataObject() override;
    // The data of an empty medium, made anew for every request; bReleased
    // tells whether the primary button is up.
    virtual bool RenderData(const platform::ui::FORMATETC& format, platform::ui::STGMEDIUM& medium,
                            bool bReleased);

private:
    bool m_bSwapped;
    std::vector<platform::ui::FORMATETC> m_formats;
    std::vector<platform::ui::STGMEDIUM> m_media;
};

template <class T>
class CDataObjectT : public CDataObject
{
public:
    explicit CDataObjectT(T& owner) : m_owner(owner) {}

protected:
    bool RenderData(const platform::ui::FORMATETC& format, platform::ui::STGMEDIUM& medium,
                    bool bReleased) override
    {
        return m_owner.RenderData(format, medium, bReleased);
    }

private:
    T& m_owner;
};

class CEnumFormatEtc : public CComBase<platform::ui::IEnumFORMATETC>
{
public:
    explicit CEnumFormatEtc(std::vector<platform::ui::FORMATETC> formats, std::size_t index = 0);

    HRESULT Next(ULONG count, platform::ui::FORMATETC* formats, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(platform::ui::IEnumFORMATETC** clone) override;

private:
    std::vector<platform::ui::FORMATETC> m_formats;
    std::size_t m_index;
};

class CDropTarget : public CComBase<platform::ui::IDropTarget>
{
public:
    explicit CDropTarget(HWND hwnd);

    void AddFormat(const platform::ui::FORMATETC& format) { m_formats.push_back(format); }

    HRESULT DragEnter(platform::ui::IDataObject* data, DWORD keyState, platform::ui::POINTL point,
                      DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, platform::ui::POINTL point, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(platform::ui::IDataObject* data, DWORD keyState, platform::ui::POINTL point,
                 DWORD* effect) override;

protected:
    ~CDropTarget() override;
    // The owner's part, at client points: the effect it would take, and
    // whether it took the drop.
    virtual DWORD OnDragEnter(const platform::ui::FORMATETC& format,
                              const platform::ui::STGMEDIUM& medium, DWORD keyState, POINT point);
    virtual DWORD OnDragOver(const platform::ui::FORMATETC& format,
                             const platform::ui::STGMEDIUM& medium, DWORD keyState, POINT point);
    virtual bool OnDrop(const platform::ui::FORMATETC& format,
                        const platform::ui::STGMEDIUM& medium, DWORD effect, POINT point);
    virtual void OnDragLeave() {}

private:
    POINT ClientPoint(platform::ui::POINTL point) const;
    void Forget();

    HWND m_hWnd;
    std::vector<platform::ui::FORMATETC> m_formats;
    bool m_bFound = false;
    platform::ui::FORMATETC m_format;
    platform::ui::STGMEDIUM m_medium;
};

template <class T>
class CDropTargetT : public CDropTarget
{
public:
    CDropTargetT(T& owner, HWND hwnd) : CDropTarget(hwnd), m_owner(owner) {}

protected:
    DWORD OnDragEnter(const platform::ui::FORMATETC& format, const platform::ui::STGMEDIUM& medium,
                      DWORD keyState, POINT point) override
    {
        return m_owner.OnDragEnter(format, medium, keyState, point);
    }
    DWORD OnDragOver(const platform::ui::FORMATETC& format, const platform::ui::STGMEDIUM& medium,
                     DWORD keyState, POINT point) override
    {
        return m_owner.OnDragOver(format, medium, keyState, point);
    }
    bool OnDrop(const platform::ui::FORMATETC& format, const platform::ui::STGMEDIUM& medium,
                DWORD effect, POINT point) override
    {
        return m_owner.OnDrop(format, medium, effect, point);
    }

private:
    T& m_owner;
};

// A control's drag source and data object (one reference each) and its
// registered drop target (whose reference is the registration's).
class CDragDrop
{
public:
    CDragDrop() = default;
    CDragDrop(const CDragDrop&) = delete;
    CDragDrop& operator=(const CDragDrop&) = delete;
    virtual ~CDragDrop();

    platform::ui::IDataObject* GetDataObject() const { return m_pDataObject; }

protected:
    // Registers the owner's window as a target of `format` in global
    // memory, and makes the source and the data object that renders that
    // format on request; false, and no drag either way, when the
    // registration fails.
    template <class T>
    bool RegisterDragDrop(T& owner, HWND hwnd, platform::ui::CLIPFORMAT format)
    {
        if (m_pDropTarget)
        {
            return true;
        }
        auto* target = new CDropTargetT<T>(owner, hwnd);
        platform::ui::FORMATETC accepted;
        accepted.cfFormat = format;
        accepted.tymed = platform::ui::TYMED_HGLOBAL;
        target->AddFormat(accepted);
        const HRESULT hr = platform::ui::RegisterDragDrop(hwnd, target);
        target->Release();
        if (FAILED(hr))
        {
            return false;
        }
        m_pDropTarget = target;
        m_hDragWindow = hwnd;
        m_pDropSource = new CDropSource;
        m_pDataObject = new CDataObjectT<T>(owner);
        platform::ui::STGMEDIUM empty;
        (void)m_pDataObject->SetData(&accepted, &empty, TRUE);
        return true;
    }
    // Revokes the registration, which drops the target.
    void RevokeDragDrop();

    platform::ui::IDropSource* m_pDropSource = nullptr;
    platform::ui::IDataObject* m_pDataObject = nullptr;
    platform::ui::IDropTarget* m_pDropTarget = nullptr;
    HWND m_hDragWindow = nullptr;
};
} // namespace listctrl
