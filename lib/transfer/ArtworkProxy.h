#pragma once

// The artwork proxies: each loads one outside metadata proxy library from
// the program folder (the iTunes information library or the Media Player
// proxy) and asks it for a file's album artwork through its NMetadataProxy_
// functions. Creation loads nothing; every Init unloads and loads the
// library again. No lock: the session's lock covers every call.

#include "platform/base/wintypes.h"
#include "platform/logging/ledgerline.h"
#include "platform/module/library.h"

#include <cstdint>
#include <memory>
#include <string>

class CBaseArtworkProxy
{
public:
    virtual ~CBaseArtworkProxy();
    CBaseArtworkProxy(const CBaseArtworkProxy&) = delete;
    CBaseArtworkProxy& operator=(const CBaseArtworkProxy&) = delete;

    // Fills `artwork` (260 characters) with the artwork file of `path` and
    // sets `found` when the library has one; false without a proxy handle,
    // for an empty path or a missing output, or when the library fails.
    [[nodiscard]] virtual bool GetAlbumArtwork(const WCHAR* path, WCHAR* artwork,
                                               std::int32_t* found);

    [[nodiscard]] bool Init();
    void Uninit();

    const std::u16string& LibraryPath() const { return m_strLibraryPath; }

protected:
    CBaseArtworkProxy(const char16_t* libraryName, Ledgerline::ILogger* logger);

private:
    bool m_bInitialized = false;
    std::u16string m_strLibraryPath;
    std::int32_t m_hProxy = 0;
    HMODULE m_hModule = nullptr;
    Ledgerline::ILogger* m_pLogger;
};

class CiTunesArtworkProxy : public CBaseArtworkProxy
{
public:
    explicit CiTunesArtworkProxy(Ledgerline::ILogger* logger)
        : CBaseArtworkProxy(u"Orchardlens.dll", logger)
    {
    }
};

class CWmpArtworkProxy : public CBaseArtworkProxy
{
public:
    explicit CWmpArtworkProxy(Ledgerline::ILogger* logger)
        : CBaseArtworkProxy(u"Stagehand.dll", logger)
    {
    }
};

struct ArtworkProxyPair
{
    std::unique_ptr<CBaseArtworkProxy> pITunes;
    std::unique_ptr<CBaseArtworkProxy> pWmp;
};

// Replaces the pair's proxies with new, unloaded ones; true when at least
// one was made.
[[nodiscard]] bool CreateArtworkProxies(ArtworkProxyPair& pair, Ledgerline::ILogger* logger);
