/*
 * Turns the format texts into lists of extensions with codec rules, and answers from them whether
 * a file can go as it is and which extension a converted copy gets. The manager keeps the seven
 * texts and Init builds one list from each. Entry order matters: the first entry with a matching
 * extension decides, and the very first gives the target extension. Before Init there are no lists
 * to work on, and a list that could not be allocated stays null.
 */
#include "lib/transfer/MediaFormat.h"

#include "platform/base/case.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// The log line of each list whose allocation failed, in list order.
constexpr const char16_t* kAllocationFailed[] = {
    u"m_pVideoFormat = new CMediaForamt Failed",
    u"m_pMusicFormat = new CMediaForamt Failed",
    u"m_pPhotoFormat = new CMediaForamt Failed",
    u"m_piTunesVideoFormat = new CMediaForamt Failed",
    u"m_piTunesAudioFormat = new CMediaForamt Failed",
    u"m_pWMPVideoFormat = new CMediaForamt Failed",
    u"m_pWMPAudioFormat = new CMediaForamt Failed",
};
static_assert(std::size(kAllocationFailed) == enumMediaFormatList_Count);

struct TargetKind
{
    int kind;
    MediaFormatList list;
};
// The caller's kind is not the list index: kind 0 finds the photo list, which stands at index 2.
constexpr TargetKind kTargetKinds[] = {
    {0, enumMediaFormatList_Photo},         {1, enumMediaFormatList_Music},
    {2, enumMediaFormatList_Video},         {99, enumMediaFormatList_iTunesVideo},
    {100, enumMediaFormatList_iTunesAudio}, {101, enumMediaFormatList_WMPVideo},
    {102, enumMediaFormatList_WMPAudio},
};

std::u16string TextOf(const WCHAR* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

bool Contains(const std::vector<std::u16string>& names, std::u16string_view codec)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u16string& name)
                       { return platform::base::CompareNoCase(name, codec) == 0; });
}

// The codec of every stream entry the metadata service filled.
std::vector<std::u16string_view> CodecsOf(const StreamInfoRecord& record)
{
    std::vector<std::u16string_view> codecs;
    // A codec field that fills its whole array has no terminator, so the search stops at the
    // array's size. The views point into the record and must not outlive it.
    const auto add = [&](INT version, const WCHAR* format, std::size_t size)
    {
        if (version == MEDIA_RECORD_VERSION)
        {
            codecs.emplace_back(format, std::find(format, format + size, u'\0') - format);
        }
    };
    for (const VideoStreamInfo& video : record.video)
    {
        add(video.version, video.streamFormat, std::size(video.streamFormat));
    }
    for (const AudioStreamInfo& audio : record.audio)
    {
        add(audio.version, audio.streamFormat, std::size(audio.streamFormat));
    }
    return codecs;
}
} // namespace

void CMediaForamt::Parse(const WCHAR* text)
{
    Clear();
    const std::u16string list = TextOf(text);
    std::size_t begin = 0;
    while (begin <= list.size())
    {
        // Without a further separator find gives npos, which min turns into the end of the text;
        // begin then becomes size + 1 and ends the loop.
        const std::size_t end = std::min(list.find(u';', begin), list.size());
        const std::u16string entry =
            platform::base::ToLower(std::u16string_view(list).substr(begin, end - begin));
        begin = end + 1;
        if (entry.empty())
        {
            continue;
        }
        std::unique_ptr<CFormat> format(new (std::nothrow) CFormat);
        if (!format)
        {
            continue;
        }
        // Each of ".", "+" and "-" ends the open segment and opens its own.
        char16_t mode = 0;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= entry.size(); ++i)
        {
            // The zero character acts as a marker one past the end, so the last segment is closed
            // like the others.
            const char16_t c = i < entry.size() ? entry[i] : u'\0';
            if (c != u'.' && c != u'+' && c != u'-' && c != u'\0')
            {
                continue;
            }
            // The extension keeps its dot while codecs drop their sign: ".mp4+h264-wmv3" gives
            // ".mp4", accepted "h264" and refused "wmv3". A second "." segment replaces the
            // extension.
            if (mode == u'.')
            {
                format->m_strExtension = entry.substr(start, i - start);
            }
            else if (mode == u'+')
            {
                format->m_vecAccepted.push_back(entry.substr(start + 1, i - start - 1));
            }
            else if (mode == u'-')
            {
                format->m_vecRefused.push_back(entry.substr(start + 1, i - start - 1));
            }
            mode = c;
            start = i;
        }
        m_entries.push_back(std::move(format));
    }
}

// Only the first entry with the extension is looked at, and every filled stream has to pass: with
// "+h264+aac" a file of h264 and ac3 is turned down. A record without a filled stream passes.
bool CMediaForamt::IsSupported(const WCHAR* extension, const StreamInfoRecord* record) const
{
    if (extension == nullptr)
    {
        return false;
    }
    const auto entry = std::find_if(
        m_entries.begin(), m_entries.end(),
        [&](const std::unique_ptr<CFormat>& format)
        { return platform::base::CompareNoCase(format->m_strExtension, extension) == 0; });
    if (entry == m_entries.end() || record == nullptr)
    {
        return false;
    }
    const CFormat& format = **entry;
    for (std::u16string_view codec : CodecsOf(*record))
    {
        // An empty accepted list lets any codec through to the refused list; a codec named in both
        // lists is refused.
        if (!format.m_vecAccepted.empty() && !Contains(format.m_vecAccepted, codec))
        {
            return false;
        }
        if (Contains(format.m_vecRefused, codec))
        {
            return false;
        }
    }
    return true;
}

CMediaFormatManager::CMediaFormatManager(const WCHAR* video, const WCHAR* music, const WCHAR* photo,
                                         const WCHAR* iTunesVideo, const WCHAR* iTunesAudio,
                                         const WCHAR* wmpVideo, const WCHAR* wmpAudio,
                                         Ledgerline::ILogger* logger)
    : m_texts{TextOf(video),       TextOf(music),    TextOf(photo),   TextOf(iTunesVideo),
              TextOf(iTunesAudio), TextOf(wmpVideo), TextOf(wmpAudio)},
      m_pLogger(logger)
{
}

// A failed allocation leaves only its own list null and the others are still built. A second call
// makes new lists from the kept texts, which drops what Reparse had put in.
bool CMediaFormatManager::Init()
{
    bool all = true;
    for (int i = 0; i < enumMediaFormatList_Count; ++i)
    {
        m_pLists[i].reset(new (std::nothrow) CMediaForamt);
        if (!m_pLists[i])
        {
            if (m_pLogger != nullptr)
            {
                m_pLogger->Debug(u"%s", kAllocationFailed[i]);
            }
            all = false;
            continue;
        }
        m_pLists[i]->Parse(m_texts[i].c_str());
    }
    return all;
}

void CMediaFormatManager::Reparse(const WCHAR* video, const WCHAR* music, const WCHAR* photo,
                                  const WCHAR* iTunesVideo, const WCHAR* iTunesAudio,
                                  const WCHAR* wmpVideo, const WCHAR* wmpAudio)
{
    const WCHAR* texts[] = {video, music, photo, iTunesVideo, iTunesAudio, wmpVideo, wmpAudio};
    for (int i = 0; i < enumMediaFormatList_Count; ++i)
    {
        if (m_pLists[i])
        {
            m_pLists[i]->Parse(texts[i]);
        }
    }
}

bool CMediaFormatManager::GetTargetExtension(int kind, WCHAR* buffer, std::size_t size) const
{
    const auto target = std::find_if(std::begin(kTargetKinds), std::end(kTargetKinds),
                                     [&](const TargetKind& row) { return row.kind == kind; });
    if (target == std::end(kTargetKinds))
    {
        return false;
    }
    if (buffer == nullptr || size == 0)
    {
        return false;
    }
    // An unknown kind has returned by now with the buffer untouched; from here on a missing or
    // empty list gives true and an empty text.
    buffer[0] = 0;
    const CMediaForamt* list = m_pLists[target->list].get();
    if (list == nullptr || list->Entries().empty())
    {
        return true;
    }
    const std::u16string& extension = list->Entries().front()->m_strExtension;
    // The terminator needs a place too: ".mp4" takes a size of 5.
    if (extension.size() + 1 > size)
    {
        return false;
    }
    std::memcpy(buffer, extension.c_str(), (extension.size() + 1) * sizeof(WCHAR));
    return true;
}
