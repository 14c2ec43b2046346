/*
 * Binds a metadata proxy library at run time by the names of its exports, and holds a module
 * handle and a proxy handle between calls. The constructor only composes the path, so Init has to
 * come before GetAlbumArtwork can reach the library. Uninit gives both handles back and runs at
 * the start of each Init and in the destructor.
 */
#include "lib/transfer/ArtworkProxy.h"

#include "lib/common/PathHelpers.h"
#include "platform/module/library.h"

#include <new>

namespace
{
using PFN_Create = std::int32_t (*)(std::int32_t, std::int32_t);
using PFN_Init = BYTE (*)(std::int32_t, std::int32_t);
using PFN_GetAlbumArtwork = std::int32_t (*)(std::int32_t, const WCHAR*, WCHAR*, std::int32_t*);
using PFN_Handle = void (*)(std::int32_t);
} // namespace

CBaseArtworkProxy::CBaseArtworkProxy(const char16_t* libraryName, Ledgerline::ILogger* logger)
    : m_pLogger(logger)
{
    WCHAR folder[260] = {};
    // Without a folder the path stays empty, and Init then returns false before loading anything.
    if (GetModuleFolder(folder))
    {
        m_strLibraryPath = std::u16string(folder) + libraryName;
    }
}

CBaseArtworkProxy::~CBaseArtworkProxy()
{
    Uninit();
}

bool CBaseArtworkProxy::Init()
{
    if (m_pLogger != nullptr)
    {
        m_pLogger->Debug(u"CBaseArtworkProxy::Init %s", m_strLibraryPath.c_str());
    }
    Uninit();
    m_bInitialized = true;
    if (m_strLibraryPath.empty())
    {
        return false;
    }
    m_hModule = platform::module::LoadLibrary(m_strLibraryPath);
    if (m_hModule == nullptr)
    {
        return false;
    }
    using platform::module::GetProc;
    auto create = GetProc<PFN_Create>(m_hModule, "NMetadataProxy_Create");
    auto init = GetProc<PFN_Init>(m_hModule, "NMetadataProxy_Init");
    // The module stays loaded on this return; the next Init or Uninit frees it.
    if (create == nullptr || init == nullptr)
    {
        return false;
    }
    m_hProxy = create(0, 0);
    return m_hProxy != 0 && init(m_hProxy, 0) != 0;
}

void CBaseArtworkProxy::Uninit()
{
    if (m_pLogger != nullptr)
    {
        m_pLogger->Debug(u"CBaseArtworkProxy::Uninit() %s", m_strLibraryPath.c_str());
    }
    // The proxy goes before its module, because both functions called here lie in that library.
    if (m_hProxy != 0 && m_hModule != nullptr)
    {
        using platform::module::GetProc;
        if (auto uninit = GetProc<PFN_Handle>(m_hModule, "NMetadataProxy_UnInit"))
        {
            uninit(m_hProxy);
        }
        if (auto destroy = GetProc<PFN_Handle>(m_hModule, "NMetadataProxy_Destroy"))
        {
            destroy(m_hProxy);
        }
    }
    m_hProxy = 0;
    if (m_hModule != nullptr)
    {
        platform::module::FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

bool CBaseArtworkProxy::GetAlbumArtwork(const WCHAR* path, WCHAR* artwork, std::int32_t* found)
{
    // The proxy handle is set only after a successful load and cleared in Uninit, so when it is
    // not 0 the module is loaded too.
    if (m_hProxy == 0 || path == nullptr || path[0] == 0 || artwork == nullptr || found == nullptr)
    {
        return false;
    }
    auto get =
        platform::module::GetProc<PFN_GetAlbumArtwork>(m_hModule, "NMetadataProxy_GetAlbumArtwork");
    // The library answers 0 for success, the reverse of this function's result.
    return get != nullptr && get(m_hProxy, path, artwork, found) == 0;
}

bool CreateArtworkProxies(ArtworkProxyPair& pair, Ledgerline::ILogger* logger)
{
    pair.pITunes.reset(new (std::nothrow) CiTunesArtworkProxy(logger));
    pair.pWmp.reset(new (std::nothrow) CWmpArtworkProxy(logger));
    return pair.pITunes != nullptr || pair.pWmp != nullptr;
}
