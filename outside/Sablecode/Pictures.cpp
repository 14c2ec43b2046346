// The engine's picture objects: a codec that decodes a stream (a picture,
// or a timeline whose first picture it renders) into a picture, the
// picture with its list of operations, and the resize operation.

#include "outside/Sablecode/Pictures.h"

#include "outside/Sablecode/PictureCoding.h"
#include "outside/Sablecode/TimelineRender.h"
#include "platform/com/com_ptr.h"

// FFmpeg's headers have no C++ guard of their own, so C linkage has to be given here.
extern "C"
{
#include <libavutil/frame.h>
}

#include <memory>
#include <vector>

namespace sablecode
{
namespace
{
using platform::com::ComPtr;
using platform::com::InterfaceMap;
using platform::com::ObjectRoot;

using OperationsPtr = std::shared_ptr<std::vector<ComPtr<IUnknown>>>;

// Holds a size and scales nothing itself. Encode asks for the size at encoding time, so SetSize
// still counts after the operation was added to a picture's list.
class CResizeOperation : public ObjectRoot, public IResizeOperation, public IResizeSettings
{
public:
    using ComInterfaces = InterfaceMap<IResizeOperation, IResizeSettings>;
    SABLECODE_UNCALLED_SLOTS
    HRESULT SetSize(LONG width, LONG height) override
    {
        // Zero is refused because 0 by 0 marks a resize that was never set, which EncodePicture
        // takes as the picture's own size.
        if (width <= 0 || height <= 0)
        {
            return E_INVALIDARG;
        }
        m_size = {width, height};
        return S_OK;
    }
    // Always bicubic.
    HRESULT SetFilter(LONG) override { return S_OK; }
    PictureSize Size() override { return m_size; }

private:
    PictureSize m_size{0, 0};
};

// Shares the vector with its picture, so an operation added here is seen by the picture's next
// Encode, and the list may outlive the picture.
class COperationList : public ObjectRoot, public IPictureOperationList
{
public:
    using ComInterfaces = InterfaceMap<IPictureOperationList>;
    HRESULT Add(IUnknown* operation) override
    {
        if (operation == nullptr)
        {
            return E_POINTER;
        }
        m_operations->push_back(ComPtr<IUnknown>(operation));
        return S_OK;
    }
    // Null until GetOperations hands over the picture's vector; Add relies on that having
    // happened.
    OperationsPtr m_operations;
};

class CPicture : public ObjectRoot, public IPicture
{
public:
    using ComInterfaces = InterfaceMap<IPicture>;
    SABLECODE_UNCALLED_SLOTS

    HRESULT Encode(LONG format, IStream* output) override
    {
        if (output == nullptr)
        {
            return E_POINTER;
        }
        PictureSize size{0, 0};
        // The last resize wins and sizes are not combined: 800x600 followed by 320x240 encodes at
        // 320x240. Operations that do not answer for IResizeSettings are passed over.
        for (const ComPtr<IUnknown>& operation : *m_operations)
        {
            ComPtr<IResizeSettings> resize;
            if (SUCCEEDED(operation->QueryInterface(IResizeSettings::iid,
                                                    reinterpret_cast<void**>(resize.Receive()))))
            {
                size = resize->Size();
            }
        }
        std::optional<std::vector<unsigned char>> bytes =
            EncodePicture(m_frame.get(), format, size.width, size.height);
        if (!bytes)
        {
            return E_FAIL;
        }
        ULONG written = 0;
        const HRESULT hr =
            output->Write(bytes->data(), static_cast<ULONG>(bytes->size()), &written);
        // A short write is a failure too, since a cut-off picture file would be of no use to the
        // caller.
        return SUCCEEDED(hr) && written == bytes->size() ? S_OK : E_FAIL;
    }

    HRESULT GetOperations(IPictureOperationList** operations) override
    {
        return NewObject<COperationList, IPictureOperationList>(
            operations, [&](COperationList& list) { list.m_operations = m_operations; });
    }

    // The size of the decoded frame; operations in the list do not change it, because they are
    // applied only while encoding.
    HRESULT GetSize(PictureSize* size) override
    {
        if (size == nullptr)
        {
            return E_POINTER;
        }
        *size = {m_frame->width, m_frame->height};
        return S_OK;
    }

    PictureFrame m_frame;
    OperationsPtr m_operations = std::make_shared<std::vector<ComPtr<IUnknown>>>();
};
} // namespace

HRESULT CPictureCodec::Decode(IStream* input, IPicture** picture)
{
    if (input == nullptr || picture == nullptr)
    {
        return E_POINTER;
    }
    *picture = nullptr;
    std::vector<unsigned char> bytes;
    const HRESULT read = ReadWholeStream(input, bytes);
    if (FAILED(read))
    {
        return read;
    }
    // A timeline's picture is the first one it shows.
    const std::optional<timeline::Timeline> timeline = timeline::Parse(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Bytes that parse as a timeline are never tried as a picture file, even when rendering the
    // timeline gives no frame.
    PictureFrame frame = timeline ? RenderTimelinePicture(*timeline) : DecodePicture(bytes);
    if (!frame)
    {
        return E_FAIL;
    }
    return NewObject<CPicture, IPicture>(picture,
                                         [&](CPicture& made) { made.m_frame = std::move(frame); });
}

HRESULT CPictureOperations::GetOperation(LPCWSTR name, IUnknown** operation)
{
    if (operation == nullptr)
    {
        return E_POINTER;
    }
    *operation = nullptr;
    if (!SameName(name, kResizeOperation))
    {
        return E_INVALIDARG;
    }
    // CResizeOperation reaches IUnknown through both of its interfaces, so the object is taken as
    // IResizeOperation first. Its reference passes on to the caller, hence no Release here.
    IResizeOperation* resize = nullptr;
    HRESULT hr = NewObject<CResizeOperation, IResizeOperation>(&resize, [](CResizeOperation&) {});
    *operation = resize;
    return hr;
}
} // namespace sablecode
