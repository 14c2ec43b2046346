#pragma once

// The transfer library's media-format lists: for the phone's video, music
// and photos and for the audio and video of iTunes and Windows Media
// Player, which extensions the destination takes as they are, with which
// codecs, and which extension a transcoded copy gets.
//
// A list is text: entries separated by ";", each a run of segments, "."
// starting the extension (".mp4"), "+" an accepted codec, "-" a refused one
// (".MP4+h264+AAC-wmv3"); text before the first of them is ignored and
// everything is lower-cased. An empty text is an empty list.
//
// The codec rules look at every stream the metadata service found in the
// file, video and audio alike. The manager holds no lock.

#include "outside/Cardsift/CardsiftRecords.h"
#include "platform/base/wintypes.h"
#include "platform/logging/ledgerline.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One entry of a list.
class CFormat
{
public:
    virtual ~CFormat() = default;

    std::u16string m_strExtension;
    std::vector<std::u16string> m_vecAccepted;
    std::vector<std::u16string> m_vecRefused;
};

// One list: its entries in text order.
class CMediaForamt
{
public:
    virtual ~CMediaForamt() = default;

    // Replaces the entries with those of the text (null or empty: none).
    void Parse(const WCHAR* text);
    void Clear() { m_entries.clear(); }
    // Whether a file of the extension whose streams the record describes
    // goes as it is; false for a null record.
    bool IsSupported(const WCHAR* extension, const StreamInfoRecord* record) const;

    const std::vector<std::unique_ptr<CFormat>>& Entries() const { return m_entries; }

private:
    std::vector<std::unique_ptr<CFormat>> m_entries;
};

// The seven lists, in the order of the create block's texts.
enum MediaFormatList
{
    enumMediaFormatList_Video,
    enumMediaFormatList_Music,
    enumMediaFormatList_Photo,
    enumMediaFormatList_iTunesVideo,
    enumMediaFormatList_iTunesAudio,
    enumMediaFormatList_WMPVideo,
    enumMediaFormatList_WMPAudio,
    enumMediaFormatList_Count,
};

class CMediaFormatManager
{
public:
    using Texts = std::array<std::u16string, enumMediaFormatList_Count>;

    // Keeps the texts; Init builds the lists. Allocation failures are
    // logged at debug level when a logger is given.
    CMediaFormatManager(const WCHAR* video, const WCHAR* music, const WCHAR* photo,
                        const WCHAR* iTunesVideo, const WCHAR* iTunesAudio, const WCHAR* wmpVideo,
                        const WCHAR* wmpAudio, Ledgerline::ILogger* logger = nullptr);
    virtual ~CMediaFormatManager() = default;

    // True when all seven lists exist.
    [[nodiscard]] bool Init();
    // Parses the existing lists again from new texts; the kept texts stay.
    void Reparse(const WCHAR* video, const WCHAR* music, const WCHAR* photo,
                 const WCHAR* iTunesVideo, const WCHAR* iTunesAudio, const WCHAR* wmpVideo,
                 const WCHAR* wmpAudio);
    // Kinds 0 photo, 1 music, 2 video, 99 iTunes video, 100 iTunes audio,
    // 101 Media Player video, 102 Media Player audio: the first entry's
    // extension, with its dot, when the list has one and it fits the buffer
    // of `size` characters with its terminator; else the buffer is emptied.
    // False for any other kind, and for an extension that does not fit.
    bool GetTargetExtension(int kind, WCHAR* buffer, std::size_t size) const;

    // The list, or null when it could not be made.
    const CMediaForamt* List(MediaFormatList which) const { return m_pLists[which].get(); }

private:
    std::array<std::unique_ptr<CMediaForamt>, enumMediaFormatList_Count> m_pLists;
    Texts m_texts;
    Ledgerline::ILogger* m_pLogger;
};
