#include "lib/categories/model/BaseStream.h"

#include "lib/categories/model/ProgramLibrary.h"
#include "outside/Cardsift/Cardsift.h"
#include "platform/base/format.h"
#include "platform/config/profile.h"
#include "platform/fs/paths.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr std::size_t kBlockBytes = 65536;
constexpr INT32 kDefaultWindow = 0x20000;
constexpr UINT64 kNoLimit = std::numeric_limits<UINT64>::max();

// Calls a plug-in may offer for a source that cannot be read at any
// position or that is slow to read.
using PFN_NCardsift_GetSeekProperty = INT (*)(NCARDSIFT_HANDLE handle, BYTE* randomAccess,
                                              INT32* window);
using PFN_NCardsift_GetReadSpeed = INT (*)(NCARDSIFT_HANDLE handle, INT32* speed);

// The plug-in kind of a source: PC files, mass storage, other phones.
DWORD PluginKind(const SourceInfo* source)
{
    if (source == nullptr || source->dwSourceKind == enumCategorySourceKind_PC)
    {
        return 0;
    }
    return source->dwSourceKind == enumCategorySourceKind_MassStorage ? 2 : 1;
}

// How long a slow source may be read, from the program's settings.
UINT64 ReadTimeout()
{
    const std::u16string ini =
        platform::fs::WideFromPath(platform::fs::ProgramFolder() / "DUdazoVodiv.ini");
    return platform::config::GetPrivateProfileInt(u"Metadata", u"Timeout", 5000, ini.c_str());
}

template <typename Function>
Function Bind(HMODULE module, const char* name)
{
    return platform::module::GetProc<Function>(module, name);
}
} // namespace

ByteStreamPtr CBaseStream::Open(std::u16string_view path, const SourceInfo* source, int accessMode,
                                DWORD option)
{
    if (path.empty() || path.size() >= MAX_PATH)
    {
        return nullptr;
    }
    std::unique_ptr<CBaseStream> stream(new CBaseStream);
    if (!stream->Start(path, source, accessMode == 1 ? 1 : 0, option))
    {
        return nullptr;
    }
    return stream;
}

bool CBaseStream::Start(std::u16string_view path, const SourceInfo* source, int accessMode,
                        DWORD option)
{
    CORVANA_CHECK_THREAD(m_thread); // the opening thread is the stream's
    auto request = std::make_unique<PluginFileRequest>();
    std::memset(request.get(), 0, sizeof *request);
    request->size = sizeof *request;
    request->kind = static_cast<INT>(PluginKind(source));
    // A path longer than the plug-in's buffer would open another file.
    if (!platform::base::CopyWhole(request->path, MAX_PATH, path))
    {
        return false;
    }
    if (source != nullptr)
    {
        std::memcpy(request->text1, source->wszDevicePath, sizeof request->text1);
        std::memcpy(request->text2, source->wszStoragePath, sizeof request->text2);
        std::memcpy(request->values, &source->ullDeviceModule, sizeof request->values);
    }
    static const char16_t* const kWords[] = {u"win", u"wpd", u"wpd"};
    const std::u16string plugin = std::u16string(u"Cardsift_") + kWords[request->kind] + u".Dll";
    // The PC's plug-in keeps nothing between files and stays for the
    // process; the device plug-in keeps its sessions with the phones it
    // read, which a phone made anew would not find, and goes with the stream.
    m_hPlugin = request->kind == 0 ? LoadPinnedProgramLibrary(plugin) : LoadProgramLibrary(plugin);
    const auto create = Bind<PFN_NCardsift_Create>(m_hPlugin, "NCardsift_Create");
    const auto open = Bind<PFN_NCardsift_Open>(m_hPlugin, "NCardsift_Open");
    if (m_hPlugin == nullptr || create == nullptr || open == nullptr ||
        Bind<PFN_NCardsift_Destroy>(m_hPlugin, "NCardsift_Destroy") == nullptr)
    {
        return false;
    }
    m_hInstance = create(request.get());
    if (m_hInstance == nullptr || open(m_hInstance, accessMode, static_cast<INT>(option)) != 0)
    {
        return false;
    }

    BYTE randomAccess = 0;
    INT32 window = kDefaultWindow;
    const auto seekProperty =
        Bind<PFN_NCardsift_GetSeekProperty>(m_hPlugin, "NCardsift_GetSeekProperty");
    if (seekProperty == nullptr || seekProperty(m_hInstance, &randomAccess, &window) != 0)
    {
        randomAccess = 0;
        window = kDefaultWindow;
    }
    m_ullReadLimit = randomAccess ? kNoLimit : static_cast<UINT64>(std::max(window, 0));
    INT32 speed = 0;
    const auto readSpeed = Bind<PFN_NCardsift_GetReadSpeed>(m_hPlugin, "NCardsift_GetReadSpeed");
    if (!randomAccess && readSpeed != nullptr && readSpeed(m_hInstance, &speed) == 0 && speed > 0)
    {
        m_ullReadLimit = ReadTimeout() * static_cast<UINT64>(speed);
    }
    // The window bounds a source whose end is unknown; a file whose size
    // the plug-in reports is read to its end, so a long playlist is never
    // cut short and then saved without its last entries.
    PluginFileStat stat{};
    const auto getStat = Bind<PFN_NCardsift_GetStat>(m_hPlugin, "NCardsift_GetStat");
    if (accessMode == 0 && getStat != nullptr && getStat(m_hInstance, &stat, 1) == 0)
    {
        m_ullReadLimit = stat.size;
    }
    m_bWriter = accessMode == 1;
    return true;
}

CBaseStream::~CBaseStream()
{
    if (m_hInstance != nullptr)
    {
        Flush();
        Bind<PFN_NCardsift_Destroy>(m_hPlugin, "NCardsift_Destroy")(m_hInstance);
    }
    if (m_hPlugin != nullptr)
    {
        platform::module::FreeLibrary(m_hPlugin);
    }
}

bool CBaseStream::Refill()
{
    const auto read = Bind<PFN_NCardsift_Read>(m_hPlugin, "NCardsift_Read");
    if (m_bEnd || read == nullptr || m_ullPosition >= m_ullReadLimit)
    {
        m_bEnd = true;
        return false;
    }
    // A plug-in may refuse a read that would pass the end of what it can
    // give; smaller reads find where that is.
    std::size_t want =
        static_cast<std::size_t>(std::min<UINT64>(kBlockBytes, m_ullReadLimit - m_ullPosition));
    m_in.resize(want);
    for (;;)
    {
        UINT32 got = 0;
        if (read(m_hInstance, m_in.data(), static_cast<UINT32>(want), &got) == 0)
        {
            m_in.resize(std::min<std::size_t>(got, want));
            m_nIn = 0;
            m_ullPosition += m_in.size();
            m_bEnd = m_in.empty();
            return !m_bEnd;
        }
        if (want == 1)
        {
            m_in.clear();
            m_nIn = 0;
            m_bEnd = true;
            return false;
        }
        want /= 2;
    }
}

HRESULT CBaseStream::Read(void* buffer, ULONG count, ULONG* read)
{
    CORVANA_CHECK_THREAD(m_thread);
    *read = 0;
    if (m_bWriter)
    {
        return E_FAIL;
    }
    auto* out = static_cast<char*>(buffer);
    while (*read < count && (m_nIn < m_in.size() || Refill()))
    {
        const std::size_t take = std::min<std::size_t>(count - *read, m_in.size() - m_nIn);
        std::memcpy(out + *read, m_in.data() + m_nIn, take);
        m_nIn += take;
        *read += static_cast<ULONG>(take);
    }
    return S_OK;
}

HRESULT CBaseStream::Write(const void* buffer, ULONG count)
{
    CORVANA_CHECK_THREAD(m_thread);
    if (!m_bWriter || m_bFailed)
    {
        return E_FAIL;
    }
    m_out.append(static_cast<const char*>(buffer), count);
    return m_out.size() >= kBlockBytes ? Flush() : S_OK;
}

HRESULT CBaseStream::Flush()
{
    CORVANA_CHECK_THREAD(m_thread);
    const auto write = Bind<PFN_NCardsift_Write>(m_hPlugin, "NCardsift_Write");
    std::size_t done = 0;
    while (!m_bFailed && done < m_out.size())
    {
        UINT32 written = 0;
        const UINT32 count = static_cast<UINT32>(std::min(m_out.size() - done, kBlockBytes));
        if (write == nullptr || write(m_hInstance, m_out.data() + done, count, &written) != 0 ||
            written == 0)
        {
            m_bFailed = true;
            break;
        }
        done += std::min<std::size_t>(written, count);
    }
    m_out.clear();
    return m_bFailed ? E_FAIL : S_OK;
}
