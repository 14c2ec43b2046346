// The clipboard over QClipboard, and global memory blocks.

#include "platform/ui/clipboard.h"

#include "platform/base/case.h"
#include "platform/base/last_error.h"
#include "platform/base/text.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform::ui
{
namespace
{
struct Block
{
    std::unique_ptr<BYTE[]> bytes;
    // The size asked for. It stays 0 for an empty block, although one byte is allocated.
    SIZE_T size = 0;
};

struct GlobalMemory
{
    std::mutex lock;
    std::unordered_map<std::uintptr_t, Block> blocks;
    // Handles of movable blocks are made-up numbers, 0x10004, 0x10008 and so on; they share the
    // map with the addresses of fixed blocks.
    std::uintptr_t nextMovable = 0x10004;
};

GlobalMemory& Memory()
{
    // Not deleted anywhere, so code that runs during static destruction can still use it.
    static auto* memory = new GlobalMemory;
    return *memory;
}

// The caller must hold memory.lock. The pointer stays good until the entry is erased; a rehash
// does not move it.
Block* FindBlock(GlobalMemory& memory, HGLOBAL handle)
{
    auto found = memory.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == memory.blocks.end() ? nullptr : &found->second;
}

// What the clipboard holds while this process writes it, and the blocks
// it handed out to readers.
struct ClipboardState
{
    bool open = false;
    HWND openedBy = nullptr;
    // Taken from openedBy by EmptyClipboard and kept after the clipboard is closed.
    HWND owner = nullptr;
    // The bytes of each format set since the last EmptyClipboard, kept because Publish builds the
    // whole offer anew.
    std::map<UINT, QByteArray> written;
    // Blocks made by GetClipboardData, to be freed by FreeHandedOut and not by the reader.
    std::vector<HGLOBAL> handedOut;
    std::map<std::u16string, UINT> registered; // folded name -> number
    // The way back from number to name, as the name was first spelt. Apart from the two text
    // formats, a number must be in here to be accepted.
    std::map<UINT, std::u16string> names;
};

ClipboardState& Clipboard()
{
    static auto* state = new ClipboardState;
    return *state;
}

constexpr UINT kFirstRegistered = 0xC000;

// The type is built from the name because the number depends on the order of registration in this
// process.
QString MimeOf(UINT format)
{
    const auto name = Clipboard().names.find(format);
    return QStringLiteral("application/x-corvana-format-") +
           QString::fromStdU16String(name == Clipboard().names.end() ? u"" : name->second);
}

// Setting the mime data replaces what the display held, so formats set one after another stay
// together only because each call sends all of them again.
void Publish()
{
    EnsureUiApplication();
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : Clipboard().written)
    {
        if (format == CF_UNICODETEXT)
        {
            // Stored text has no terminator, so 6 bytes make 3 UTF-16 units.
            data->setText(QString(reinterpret_cast<const QChar*>(bytes.constData()),
                                  static_cast<qsizetype>(bytes.size() / 2)));
        }
        else if (format == CF_TEXT)
        {
            // The wide text wins when both are there. The map visits CF_TEXT (1) before
            // CF_UNICODETEXT (13), so the choice needs this look-up and cannot rest on the order.
            if (!Clipboard().written.count(CF_UNICODETEXT))
            {
                data->setText(QString::fromUtf8(bytes));
            }
        }
        else
        {
            data->setData(MimeOf(format), bytes);
        }
    }
    // Qt takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

// The bytes of a format as the clipboard holds them now; empty when absent.
std::optional<QByteArray> Read(UINT format)
{
    EnsureUiApplication();
    // The display's clipboard is asked, not the written map, so text copied in other programs is
    // found too.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
    {
        return std::nullopt;
    }
    if (format == CF_UNICODETEXT || format == CF_TEXT)
    {
        if (!data->hasText())
        {
            return std::nullopt;
        }
        QString text = data->text();
        if (format == CF_TEXT)
        {
            QByteArray utf8 = text.toUtf8();
            // Readers get a terminated string: the text "ab" gives 3 bytes here and 6 in the wide
            // form below.
            utf8.append('\0');
            return utf8;
        }
        QByteArray wide(reinterpret_cast<const char*>(text.utf16()),
                        static_cast<qsizetype>(text.size() * 2));
        wide.append(2, '\0');
        return wide;
    }
    // A number this process has not registered has no name to ask for and counts as absent.
    if (format >= kFirstRegistered && Clipboard().names.count(format) &&
        data->hasFormat(MimeOf(format)))
    {
        return data->data(MimeOf(format));
    }
    return std::nullopt;
}

// Addresses that readers got by locking these blocks are dead after this.
void FreeHandedOut()
{
    for (HGLOBAL block : Clipboard().handedOut)
    {
        GlobalFree(block);
    }
    Clipboard().handedOut.clear();
}
} // namespace

// The table owns the bytes, under the key that serves as the handle, until GlobalFree erases the
// entry.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    GlobalMemory& memory = Memory();
    Block block;
    block.size = bytes;
    // At least one byte, so that an empty fixed block still has an address to serve as its handle.
    block.bytes.reset(new (std::nothrow) BYTE[bytes ? bytes : 1]);
    if (!block.bytes)
    {
        base::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT)
    {
        std::memset(block.bytes.get(), 0, bytes ? bytes : 1);
    }
    std::lock_guard guard(memory.lock);
    std::uintptr_t key = 0;
    if (flags & GMEM_MOVEABLE)
    {
        key = memory.nextMovable;
        memory.nextMovable += 4;
    }
    else
    {
        key = reinterpret_cast<std::uintptr_t>(block.bytes.get());
    }
    memory.blocks.emplace(key, std::move(block));
    return reinterpret_cast<HGLOBAL>(key);
}

LPVOID GlobalLock(HGLOBAL handle)
{
    GlobalMemory& memory = Memory();
    // Guards the look-up alone; the address returned stays good until the block is freed, and its
    // contents are the callers' to guard.
    std::lock_guard guard(memory.lock);
    Block* block = FindBlock(memory, handle);
    return block ? block->bytes.get() : nullptr;
}

// Blocks never move, so no lock count is kept: every unlock is the last.
BOOL GlobalUnlock(HGLOBAL)
{
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle)
{
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    Block* block = FindBlock(memory, handle);
    return block ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    GlobalMemory& memory = Memory();
    std::lock_guard guard(memory.lock);
    return memory.blocks.erase(reinterpret_cast<std::uintptr_t>(handle)) ? nullptr : handle;
}

// A second open fails even for the same window, so each success needs its own CloseClipboard.
BOOL OpenClipboard(HWND owner)
{
    ClipboardState& state = Clipboard();
    if (state.open)
    {
        base::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state.open = true;
    state.openedBy = owner;
    return TRUE;
}

BOOL CloseClipboard()
{
    ClipboardState& state = Clipboard();
    if (!state.open)
    {
        base::SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    state.open = false;
    state.openedBy = nullptr;
    return TRUE;
}

// Needs an open clipboard, and the window that opened it becomes the owner. Publishing the empty
// map clears the display's clipboard as well.
BOOL EmptyClipboard()
{
    ClipboardState& state = Clipboard();
    if (!state.open)
    {
        base::SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    FreeHandedOut();
    state.written.clear();
    state.owner = state.openedBy;
    Publish();
    return TRUE;
}

// Copies the block's bytes into the written map, frees the block and publishes. On success the
// handle returned is a sign of success and no longer names a block; on failure the block stays the
// caller's.
HANDLE SetClipboardData(UINT format, HANDLE block)
{
    ClipboardState& state = Clipboard();
    const bool known = format == CF_TEXT || format == CF_UNICODETEXT || state.names.count(format);
    if (!state.open || !block || !known)
    {
        // A closed clipboard is reported ahead of a bad argument.
        base::SetLastError(state.open ? ERROR_INVALID_PARAMETER : ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    const auto* bytes = static_cast<const char*>(GlobalLock(block));
    if (!bytes)
    {
        base::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    SIZE_T size = GlobalSize(block);
    // Texts end at their terminator; the rest of the block is not text.
    if (format == CF_UNICODETEXT)
    {
        SIZE_T chars = 0;
        const auto* wide = reinterpret_cast<const char16_t*>(bytes);
        // Checks that a whole unit lies inside the block before reading it: of 7 bytes at most 3
        // units are read. Text without a terminator ends with the block.
        while ((chars + 1) * 2 <= size && wide[chars] != 0)
        {
            ++chars;
        }
        size = chars * 2;
    }
    else if (format == CF_TEXT)
    {
        size = static_cast<SIZE_T>(strnlen(bytes, size));
    }
    state.written[format] = QByteArray(bytes, static_cast<qsizetype>(size));
    GlobalFree(block); // the clipboard owns it now
    Publish();
    return block;
}

// Each call makes a new block with its own copy, so reading twice gives two handles. An absent
// format gives null without an error being set here.
HANDLE GetClipboardData(UINT format)
{
    ClipboardState& state = Clipboard();
    if (!state.open)
    {
        base::SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    std::optional<QByteArray> bytes = Read(format);
    if (!bytes)
    {
        return nullptr;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes->size()));
    if (block)
    {
        std::memcpy(GlobalLock(block), bytes->constData(), static_cast<std::size_t>(bytes->size()));
        state.handedOut.push_back(block);
    }
    return block;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    return Read(format).has_value();
}

// Text on the display counts twice, as it can be read both as CF_TEXT and as CF_UNICODETEXT. Other
// formats count when this process has registered them.
int CountClipboardFormats()
{
    int count = 0;
    for (UINT format : {CF_TEXT, CF_UNICODETEXT})
    {
        count += IsClipboardFormatAvailable(format) ? 1 : 0;
    }
    for (const auto& [format, name] : Clipboard().names)
    {
        count += IsClipboardFormatAvailable(format) ? 1 : 0;
    }
    return count;
}

HWND GetClipboardOwner()
{
    // An owner that has been destroyed since is reported as none.
    return Clipboard().owner && IsWindow(Clipboard().owner) ? Clipboard().owner : nullptr;
}

HWND GetOpenClipboardWindow()
{
    return Clipboard().open ? Clipboard().openedBy : nullptr;
}

UINT RegisterClipboardFormatW(LPCWSTR name)
{
    if (!name || !*name)
    {
        base::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ClipboardState& state = Clipboard();
    std::u16string key = base::FoldCase(name);
    if (auto found = state.registered.find(key); found != state.registered.end())
    {
        return found->second;
    }
    // Entries are not removed, so the map's size gives an unused number: the first name gets
    // 0xC000, the third 0xC002.
    const UINT format = kFirstRegistered + static_cast<UINT>(state.registered.size());
    state.registered.emplace(key, format);
    state.names.emplace(format, name);
    return format;
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int capacity)
{
    auto found = Clipboard().names.find(format);
    if (found == Clipboard().names.end() || !name || capacity <= 0)
    {
        return 0;
    }
    // One place is kept for the terminator: a capacity of 4 cuts "Sample" to "Sam" and returns 3.
    const std::size_t n = std::min(found->second.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(found->second.begin(), n, name);
    name[n] = 0;
    return static_cast<int>(n);
}
} // namespace platform::ui
