// The pictures of drags: kept for their data objects until a drag takes
// one, then shown in a click-through popup that follows the pointer.

#include "platform/com/com_ptr.h"
#include "platform/ui/dc.h"
#include "platform/ui/drag_image_internal.h"
#include "platform/ui/gdi_objects.h"
#include "platform/ui/window_object.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::ui
{
namespace detail
{
namespace
{
// A picture waiting for its drag, with a reference to its data object so
// that no other object can take its place at the same address.
struct Pending
{
    com::ComPtr<IDataObject> data;
    SHDRAGIMAGE image;
};

// One lock covers the whole map. Each key is the raw address of its entry's own data object, and
// the reference held in the entry keeps that address from being reused while the entry stands.
struct PendingPictures
{
    std::mutex lock;
    std::map<IDataObject*, Pending> pictures;
};

// Allocated once and never freed, so process exit runs no destructor that would release the data
// objects still waiting.
PendingPictures& Pictures()
{
    static auto* pictures = new PendingPictures;
    return *pictures;
}

// The part of the picture that is not the key colour.
HRGN ShapeOf(HBITMAP bitmap, SIZE size, COLORREF key)
{
    std::vector<DWORD> pixels;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    GetBitmapPixels(bitmap, pixels);
    // The scan is cut to the smaller of the stated size and the real bitmap, so it never reads
    // past the pixels: a stated 48x48 over a 32x32 bitmap scans 32x32. If GetObjectW fails, info
    // stays zero and the shape comes out empty.
    const int width = std::min<int>(size.cx, info.bmWidth);
    const int height = std::min<int>(size.cy, info.bmHeight);
    // The key as the pixels hold it: blue, green, red.
    const DWORD keyPixel = (static_cast<DWORD>(GetRValue(key)) << 16) |
                           (static_cast<DWORD>(GetGValue(key)) << 8) | GetBValue(key);
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < height; ++y)
    {
        // Rows are stepped by the bitmap's own width, not the cut one, because GetBitmapPixels
        // packs full rows without padding.
        const DWORD* row = pixels.data() + static_cast<std::size_t>(y) * info.bmWidth;
        for (int x = 0; x < width;)
        {
            // The top byte is masked off, so alpha plays no part in the comparison with the key.
            const bool shown = (row[x] & 0xFFFFFF) != keyPixel;
            int end = x + 1;
            // Gathers neighbours of the same kind into one run, which gives a rectangle per run
            // instead of one per pixel. With K for the key, the row K K P P P K splits at 0-2, 2-5
            // and 5-6, and only 2-5 is added.
            while (end < width && ((row[end] & 0xFFFFFF) != keyPixel) == shown)
            {
                ++end;
            }
            if (shown)
            {
                HRGN run = CreateRectRgn(x, y, end, y + 1);
                CombineRgn(shape, shape, run, RGN_OR);
                // CombineRgn has stored the union in shape, so the run's own region is no longer
                // needed.
                DeleteObject(run);
            }
            x = end;
        }
    }
    return shape;
}

// Owns the bitmap from construction on, so the destructor frees it even when Create failed. The
// latest picture created on a thread is that thread's current one.
class PictureWindow final : public DragPicture, public WindowObject
{
public:
    explicit PictureWindow(const SHDRAGIMAGE& image) : m_image(image) {}

    ~PictureWindow() override
    {
        // A later picture on this thread may have taken the place already; clearing it regardless
        // would hide that one from Current.
        if (t_current == this)
        {
            t_current = nullptr;
        }
        DestroyWindow();
        DeleteObject(m_image.hbmpDragImage);
    }

    bool Create()
    {
        const SIZE size = m_image.sizeDragImage;
        // Created without WS_VISIBLE, so the popup stays hidden until the first MoveTo puts it in
        // place and shows it.
        if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT,
                      nullptr, u"", WS_POPUP | WS_DISABLED, 0, 0, size.cx, size.cy, nullptr, 0))
        {
            return false;
        }
        SetWindowRgn(m_hWnd, ShapeOf(m_image.hbmpDragImage, size, m_image.crColorKey), FALSE);
        // Set only once the window exists, so a failed Create leaves the former current picture
        // alone.
        t_current = this;
        return true;
    }

    // Subtracting the offset keeps the pointer on the same spot of the picture: pointer (500, 300)
    // with offset (10, 20) puts the window's corner at (490, 280). Size, stacking order and
    // activation are left as they are.
    void MoveTo(POINT screen) override
    {
        SetWindowPos(m_hWnd, nullptr, screen.x - m_image.ptOffset.x, screen.y - m_image.ptOffset.y,
                     0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }

    static HWND Current() { return t_current ? t_current->m_hWnd : nullptr; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message)
        {
        case WM_ERASEBKGND:
            // Claims the background as erased, since Draw copies the whole picture over it.
            return 1;
        case WM_PAINT:
        {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(m_hWnd, &ps);
            Draw(dc);
            EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            // The caller supplies the device context in wParam, so there is no BeginPaint and
            // EndPaint pair here.
            Draw(reinterpret_cast<HDC>(wParam));
            return 0;
        default:
            return DefaultProc(message, wParam, lParam);
        }
    }

private:
    void Draw(HDC dc)
    {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, m_image.hbmpDragImage);
        BitBlt(dc, 0, 0, m_image.sizeDragImage.cx, m_image.sizeDragImage.cy, source, 0, 0, SRCCOPY);
        // The bitmap has to leave the context first: DeleteObject only marks a bitmap that is
        // still selected into one.
        SelectObject(source, old);
        DeleteDC(source);
    }

    SHDRAGIMAGE m_image;
    static thread_local PictureWindow* t_current;
};

thread_local PictureWindow* PictureWindow::t_current = nullptr;
} // namespace

// Removes the entry under the lock, so two drags cannot take the same picture, and builds the
// window after the lock is released. The reference to the data object goes when the function
// returns, also outside the lock.
std::unique_ptr<DragPicture> DragPicture::Take(IDataObject* data)
{
    std::optional<Pending> pending;
    {
        PendingPictures& all = Pictures();
        std::lock_guard guard(all.lock);
        if (auto found = all.pictures.find(data); found != all.pictures.end())
        {
            pending = std::move(found->second);
            all.pictures.erase(found);
        }
    }
    if (!pending)
    {
        return nullptr;
    }
    // The bitmap now belongs to the picture, so the null return below frees it through the
    // destructor.
    auto picture = std::make_unique<PictureWindow>(pending->image);
    if (!picture->Create())
    {
        return nullptr;
    }
    return picture;
}
} // namespace detail

HRESULT InitializeDragImage(const SHDRAGIMAGE* image, IDataObject* data)
{
    if (!image || !image->hbmpDragImage)
    {
        return E_INVALIDARG;
    }
    if (!data)
    {
        // The bitmap was handed over with the call, so it is freed here although nothing is
        // stored.
        DeleteObject(image->hbmpDragImage);
        return E_INVALIDARG;
    }
    std::optional<detail::Pending> replaced;
    {
        detail::PendingPictures& all = detail::Pictures();
        std::lock_guard guard(all.lock);
        // The index operator makes an empty entry for a new object; a set data pointer therefore
        // means an earlier picture is being replaced.
        detail::Pending& pending = all.pictures[data];
        if (pending.data)
        {
            // Moved out so that the old reference and bitmap are released after the lock is given
            // up.
            replaced = std::move(pending);
        }
        pending = detail::Pending{com::ComPtr<IDataObject>(data), *image};
    }
    if (replaced)
    {
        DeleteObject(replaced->image.hbmpDragImage);
    }
    return S_OK;
}

HWND GetDragImageWindow()
{
    return detail::PictureWindow::Current();
}
} // namespace platform::ui
