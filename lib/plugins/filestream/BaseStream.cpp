/*
 * Presents files read through the Cardsift plug-in libraries as COM streams. CreateFileStream
 * checks the path, builds a stream around an open block and hands it out only after Open has
 * loaded the library for the source's kind and opened an instance. Open also settles how far a
 * stream without random access may go, and Read and Seek then refuse to pass that limit. Each
 * operation looks up its plug-in function by name, so a function the library lacks fails only the
 * call that needs it. The last Release closes the instance before the owner is told.
 */
#include "lib/plugins/filestream/BaseStream.h"

#include "lib/metadata/PinnedLibrary.h"
#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/com/creation.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"
#include "platform/module/library.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace
{
// 131072 bytes, the read limit when the plug-in does not answer for its seek property.
constexpr INT kDefaultWindow = 0x20000;
constexpr INT kDefaultTimeout = 5000;
constexpr INT kModePicture = 2;
constexpr INT kModeHead = 6;

// Block kinds, which are also the slots of the plug-in word table.
constexpr INT kKindPc = 0;
constexpr INT kKindDevice = 1;
constexpr INT kKindOtherDevice = 2;
constexpr INT kKindCd = 4;
// Indexed directly by block kind. BlockKindOf never returns 3, but that slot has to stay so that
// kKindCd, 4, reaches "cd". Kinds 1 and 2 lead to the same library name.
constexpr const char16_t* kPluginWords[] = {u"win", u"wpd", u"wpd", u"web", u"cd"};

// A missing source counts as a PC file. Source kind 3 becomes a CD only when the form allows audio
// CDs; with audioCd false it gives kKindDevice like the remaining kinds.
INT BlockKindOf(const SourceInfo* source, const BaseStreamForm& form)
{
    if (source == nullptr || source->kind == 0)
    {
        return kKindPc;
    }
    if (source->kind == 2)
    {
        return kKindOtherDevice;
    }
    return form.audioCd && source->kind == 3 ? kKindCd : kKindDevice;
}

// Kind 4 gives "Cardsift_cd.Dll". The index is not checked, so the kind must be a slot of the
// table.
std::u16string LibraryNameOf(INT blockKind)
{
    return std::u16string(u"Cardsift_") + kPluginWords[blockKind] + u".Dll";
}

// The connector's libraries: loaded once per kind and kept for the process.
HMODULE SharedLibrary(INT blockKind)
{
    static std::mutex lock;
    static std::map<INT, HMODULE> libraries;
    // Held during the load as well, so two threads asking for the same kind cannot both load it.
    std::lock_guard guard(lock);
    // A failed load leaves null in the slot, so the next call tries again.
    HMODULE& module = libraries[blockKind];
    if (module == nullptr)
    {
        module = LoadPinnedLibrary(LibraryNameOf(blockKind).c_str());
    }
    return module;
}

// The milliseconds a slow read may take, from the program folder's INI.
UINT64 TimeoutOf(const char* section)
{
    const std::string file = (platform::fs::ProgramFolder() / "DUdazoVodiv.ini").string();
    const auto timeout = static_cast<INT>(
        platform::config::GetPrivateProfileInt(section, "Timeout", kDefaultTimeout, file.c_str()));
    // Zero and negative settings fall back to 5000; a negative number turned into UINT64 would
    // become an enormous limit.
    return static_cast<UINT64>(timeout > 0 ? timeout : kDefaultTimeout);
}

// The reference count starts at 1, which belongs to the creator. Only that count is atomic:
// position, size and limit are plain members, so calls on one stream must not overlap.
class CBaseStream final : public IStream
{
public:
    CBaseStream(const WCHAR* path, const SourceInfo* source, INT mode, const BaseStreamForm& form,
                IBaseStreamOwner* owner)
        : m_form(form), m_nMode(mode), m_pOwner(owner)
    {
        m_block = MakeOpenBlock(path, source, BlockKindOf(source, form));
        if (m_pOwner != nullptr)
        {
            m_pOwner->OwnerAddRef();
        }
    }

    ~CBaseStream()
    {
        // The plug-in instance ends before the owner hears of it, and the owner's reference is
        // given up last, so that the owner is still there for the notification.
        Close();
        if (m_pOwner != nullptr)
        {
            m_pOwner->OnBaseStreamRelease();
            m_pOwner->OwnerRelease();
        }
    }

    // May be called again: a stream that has its instance returns true at once. Failures after the
    // library is loaded go through Close, which drops both instance and library, so the stream is
    // never left half open.
    bool Open()
    {
        using platform::module::GetProc;
        if (m_hModule == nullptr)
        {
            m_hModule = m_form.sharedLibraries
                            ? SharedLibrary(m_block.kind)
                            : LoadPinnedLibrary(LibraryNameOf(m_block.kind).c_str());
            if (m_hModule == nullptr)
            {
                return false;
            }
        }
        if (m_hInstance != nullptr)
        {
            return true;
        }
        const auto create = GetProc<PFN_NCardsift_Create>(m_hModule, "NCardsift_Create");
        const auto seekProperty =
            GetProc<PFN_NCardsift_GetSeekProperty>(m_hModule, "NCardsift_GetSeekProperty");
        // These two modes have to be passed on to the plug-in, which only OpenEx can take; the
        // others need only the plain open function.
        const bool extended = m_nMode == kModePicture || m_nMode == kModeHead;
        const auto open = GetProc<PFN_NCardsift_Open>(m_hModule, "NCardsift_Open");
        const auto openEx = GetProc<PFN_NCardsift_OpenEx>(m_hModule, "NCardsift_OpenEx");
        if (create == nullptr || (extended ? openEx == nullptr : open == nullptr) ||
            (m_form.requireSeekProperty && (seekProperty == nullptr || Destroyer() == nullptr)))
        {
            Close();
            return false;
        }
        m_hInstance = create(&m_block);
        // Zero means success for the open functions. When opening fails the instance already
        // exists, so Close has to destroy it.
        if (m_hInstance == nullptr ||
            (extended ? openEx(m_hInstance, kCardsiftAccessRead, 1, m_nMode)
                      : open(m_hInstance, kCardsiftAccessRead, 1)) != 0)
        {
            Close();
            return false;
        }
        BYTE randomAccess = 0;
        INT window = kDefaultWindow;
        // The outputs may have been changed before the call failed, so both are set back to their
        // defaults.
        if (seekProperty != nullptr && seekProperty(m_hInstance, &randomAccess, &window) != 0)
        {
            randomAccess = 0;
            window = kDefaultWindow;
        }
        m_bRandomAccess = randomAccess != 0;
        m_nReadLimit = window > 0 ? static_cast<UINT64>(window) : 0;
        const auto readSpeed =
            GetProc<PFN_NCardsift_GetReadSpeed>(m_hModule, "NCardsift_GetReadSpeed");
        INT speed = 0;
        // A known speed replaces the window: a timeout of 5000 and a speed of 1000 give a limit of
        // 5000000. A speed of zero or less gives 0, which stops reads of any bytes unless access
        // is random.
        if (readSpeed != nullptr && readSpeed(m_hInstance, &speed) == 0)
        {
            // Both factors fit in 32 bits, so their product cannot wrap in 64.
            m_nReadLimit =
                TimeoutOf(m_form.timeoutSection) * static_cast<UINT64>(speed > 0 ? speed : 0);
        }
        m_nPosition = 0;
        if (m_form.primeSize)
        {
            // Called only to store the size. A failure is ignored here, because WithinLimit asks
            // again when it needs the end of the file.
            Stat(nullptr, STATFLAG_NONAME);
        }
        return true;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
        {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == ISequentialStream::iid || iid == IStream::iid)
        {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_nRefs; }
    ULONG Release() override
    {
        // The count is kept in a local because the object may be gone by the time it is returned.
        const ULONG left = --m_nRefs;
        if (left == 0)
        {
            delete this;
        }
        return left;
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override
    {
        const auto pluginRead = Bound<PFN_NCardsift_Read>("NCardsift_Read");
        if (pluginRead == nullptr)
        {
            return E_FAIL;
        }
        // The count is compared first so that the subtraction cannot wrap below zero. With a limit
        // of 131072 and a count of 4096, the read may start at 126976 at the latest.
        if (!m_bRandomAccess && (count > m_nReadLimit || m_nPosition > m_nReadLimit - count))
        {
            return E_FAIL;
        }
        UINT done = 0;
        const INT result = pluginRead(m_hInstance, buffer, count, &done);
        if (result != 0)
        {
            if (read != nullptr)
            {
                *read = 0;
            }
            return result;
        }
        // Advances by what was really read, which may be less than was asked for.
        m_nPosition += done;
        if (read != nullptr)
        {
            *read = done;
        }
        return S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override
    {
        const auto pluginWrite = Bound<PFN_NCardsift_Write>("NCardsift_Write");
        UINT done = 0;
        const HRESULT result =
            pluginWrite == nullptr ? E_FAIL : pluginWrite(m_hInstance, buffer, count, &done);
        // Anything but S_OK reports 0 bytes, even if the plug-in had counted some.
        if (written != nullptr)
        {
            *written = result == S_OK ? done : 0;
        }
        return result;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override
    {
        const auto pluginSeek = Bound<PFN_NCardsift_Seek>("NCardsift_Seek");
        if (pluginSeek == nullptr)
        {
            return E_FAIL;
        }
        if (!m_bRandomAccess && !WithinLimit(move, origin))
        {
            return E_FAIL;
        }
        UINT64 position = m_nPosition;
        const INT result = pluginSeek(m_hInstance, move, static_cast<INT>(origin), &position);
        if (result != 0)
        {
            return result;
        }
        // The position is taken from the plug-in's answer, and only after success, so a failed
        // seek leaves the read limit check as it was.
        m_nPosition = position;
        if (newPosition != nullptr)
        {
            *newPosition = position;
        }
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override
    {
        const auto pluginSetSize = Bound<PFN_NCardsift_SetSize>("NCardsift_SetSize");
        return pluginSetSize == nullptr ? E_FAIL : pluginSetSize(m_hInstance, size);
    }

    HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // A null record is the class's own way to store the file size for WithinLimit; a call with a
    // record fills that record and leaves the stored size alone.
    HRESULT Stat(STATSTG* record, DWORD flags) override
    {
        CardsiftStat stat{};
        if (!ReadStat(stat))
        {
            return E_FAIL;
        }
        if (record == nullptr)
        {
            m_nSize = stat.size;
            m_bKnowsSize = true;
            return S_OK;
        }
        *record = STATSTG{};
        // Ends the name within its array, so that measuring its length cannot run past it.
        stat.name[MAX_PATH - 1] = 0;
        if ((flags & STATFLAG_NONAME) == 0 && stat.name[0] != 0)
        {
            const std::size_t bytes = (platform::base::WideLength(stat.name) + 1) * sizeof(WCHAR);
            // The name passes to the caller, who frees it with CoTaskMemFree as usual for Stat.
            // The size includes the terminating zero: "a.mp3" takes 6 characters.
            record->pwcsName = static_cast<WCHAR*>(platform::com::CoTaskMemAlloc(bytes));
            if (record->pwcsName == nullptr)
            {
                return E_FAIL;
            }
            std::memcpy(record->pwcsName, stat.name, bytes);
        }
        record->type = stat.type;
        record->cbSize = stat.size;
        record->mtime = platform::base::FileTimeFromUInt64(stat.lastWriteTime);
        record->ctime = platform::base::FileTimeFromUInt64(stat.creationTime);
        record->atime = platform::base::FileTimeFromUInt64(stat.lastAccessTime);
        record->grfMode = stat.mode;
        record->grfLocksSupported = stat.locksSupported;
        return S_OK;
    }

private:
    // A function of the open plug-in; null without a module or instance.
    template <typename Function>
    Function Bound(const char* name) const
    {
        return m_hModule == nullptr || m_hInstance == nullptr
                   ? nullptr
                   : platform::module::GetProc<Function>(m_hModule, name);
    }

    // Unlike Bound this does not ask for an instance, because Open checks for the function before
    // one exists. The module must be loaded.
    PFN_NCardsift_Destroy Destroyer() const
    {
        return platform::module::GetProc<PFN_NCardsift_Destroy>(m_hModule, "NCardsift_Destroy");
    }

    bool ReadStat(CardsiftStat& stat)
    {
        const auto getStat = Bound<PFN_NCardsift_GetStat>("NCardsift_GetStat");
        return getStat != nullptr && getStat(m_hInstance, &stat, 1) == 0;
    }

    // Whether a seek stays inside the part of the file that may be read.
    // The end is the file's real size, read from the plug-in when no Stat
    // has told it yet; a target before the start is left to the plug-in.
    bool WithinLimit(LONGLONG move, DWORD origin)
    {
        // 128 bits hold the sum of a signed 64-bit move and an unsigned 64-bit position or size
        // without overflow.
        __int128 target = move;
        switch (origin)
        {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            target += m_nPosition;
            break;
        case STREAM_SEEK_END:
            if (!m_bKnowsSize && Stat(nullptr, STATFLAG_NONAME) != S_OK)
            {
                return false;
            }
            target += m_nSize;
            break;
        default:
            return false;
        }
        // Landing exactly on the limit is allowed: with a limit of 131072 and a position of
        // 131000, a move of 72 passes and one of 73 does not.
        return target <= static_cast<__int128>(m_nReadLimit);
    }

    // The instance goes first, since the function that destroys it lives in the library. Shared
    // libraries are not freed, as other streams may use them. Both members end as null, so a
    // second call does nothing.
    void Close()
    {
        if (m_hInstance != nullptr)
        {
            if (const auto destroy = Destroyer(); destroy != nullptr)
            {
                destroy(m_hInstance);
            }
            m_hInstance = nullptr;
        }
        if (m_hModule != nullptr && !m_form.sharedLibraries)
        {
            platform::module::FreeLibrary(m_hModule);
        }
        m_hModule = nullptr;
    }

    std::atomic<ULONG> m_nRefs{1};
    CardsiftOpenBlock m_block{};
    const BaseStreamForm m_form;
    HMODULE m_hModule = nullptr;
    NCARDSIFT_HANDLE m_hInstance = nullptr;
    bool m_bRandomAccess = false;
    INT m_nMode;
    UINT64 m_nPosition = 0;
    UINT64 m_nSize = 0;
    bool m_bKnowsSize = false;
    UINT64 m_nReadLimit = kDefaultWindow;
    IBaseStreamOwner* m_pOwner;
};
} // namespace

// Copies the path and the source's fields into a zeroed block, so the stream does not hold on to
// the caller's arguments. A null source leaves those fields zero.
CardsiftOpenBlock MakeOpenBlock(const WCHAR* path, const SourceInfo* source, INT kind)
{
    CardsiftOpenBlock block{};
    block.size = sizeof(CardsiftOpenBlock);
    block.kind = kind;
    if (source != nullptr)
    {
        std::memcpy(block.values, source->values, sizeof(block.values));
        std::memcpy(block.text1, source->text1, sizeof(block.text1));
        std::memcpy(block.text2, source->text2, sizeof(block.text2));
        // The copies take the whole arrays, so a text that fills its array is ended here, at the
        // cost of its last character.
        block.text1[MAX_PATH - 1] = 0;
        block.text2[MAX_PATH - 1] = 0;
    }
    // A path that does not fit leaves the block without one (which the
    // plug-in refuses): cut, it would open another file.
    if (path != nullptr)
    {
        // The result is dropped on purpose. CreateFileStream has already refused paths that are
        // too long, so this matters to those who build a block directly.
        [[maybe_unused]] const bool whole =
            platform::base::CopyWhole(block.path, std::u16string_view(path));
    }
    return block;
}

// Loads the library if this kind was not asked for before. The handle belongs to the process-wide
// table, so callers must not free it.
HMODULE SharedPluginLibrary(const SourceInfo* source, const BaseStreamForm& form)
{
    return SharedLibrary(BlockKindOf(source, form));
}

// The word lives in a static table and needs no freeing; a null source gives "win".
const char16_t* PluginWordOf(const SourceInfo* source, const BaseStreamForm& form)
{
    return kPluginWords[BlockKindOf(source, form)];
}

HRESULT CreateFileStream(IStream** stream, const WCHAR* path, const SourceInfo* source, INT mode,
                         const BaseStreamForm& form, IBaseStreamOwner* owner)
{
    if (path == nullptr || stream == nullptr)
    {
        return E_POINTER;
    }
    *stream = nullptr;
    // A path cut to fit the block could name another file.
    if (platform::base::WideLength(path) >= MAX_PATH)
    {
        return E_FAIL;
    }
    auto* created = new (std::nothrow) CBaseStream(path, source, mode, form, owner);
    if (created == nullptr)
    {
        return E_FAIL;
    }
    if (!created->Open())
    {
        // Drops the only reference and so runs the destructor: an owner also gets
        // OnBaseStreamRelease for a stream that never opened. The caller's pointer stays null.
        created->Release();
        return E_FAIL;
    }
    *stream = created;
    return S_OK;
}
