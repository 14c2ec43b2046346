/*
 * Turns libxml2's push parsing into a cursor that is pulled one step at a time. Refill feeds the
 * parser a chunk, the static callbacks queue events whose text and attribute values lie in
 * m_arena, and NextEvent hands the events out in order. Advance and ReadText consume them and fill
 * one reusable element per nesting level. Event references and arena views last only until the
 * next Refill, which clears the queue and the arena together. Trouble met in a callback is kept as
 * a flag and thrown by CheckParser once the parser has returned.
 */
#include "outside/LtXmlLib9U_vc80/XmlStreamReader.h"

#include "outside/LtXmlLib9U_vc80/LtException.h"
#include "outside/LtXmlLib9U_vc80/SimpleContent.h"
#include "platform/base/text.h"

#include <algorithm>
#include <cstring>
#include <libxml/parser.h>
#include <new>

namespace LtXmlLib9
{
namespace
{
// Must fit an int, because Refill casts the size of a chunk to the int that xmlParseChunk takes.
constexpr std::size_t kChunkBytes = 64 * 1024;

const char* Utf8OrEmpty(const xmlChar* p)
{
    return p ? reinterpret_cast<const char*>(p) : "";
}

CXmlStreamReader& ReaderOf(void* pContext)
{
    return *static_cast<CXmlStreamReader*>(pContext);
}
} // namespace

// Where the bytes come from: a span of memory (owned or not) or a file.
struct CXmlStreamReader::CSource
{
    // Holds the converted text of the wide constructor. pData then points into it, so the source
    // must stay where it is on the heap.
    std::string owned;
    const char* pData = nullptr;
    std::size_t nLength = 0;
    std::size_t nUsed = 0;
    std::unique_ptr<CDocumentFile> pFile;

    std::size_t Size() const { return pFile ? pFile->GetSize() : nLength; }
    // The next bytes, at most nMax; empty at the end.
    std::string_view Next(std::vector<char>& buffer, std::size_t nMax)
    {
        if (pFile)
        {
            // File bytes pass through the caller's buffer, so the view lasts until the next call;
            // bytes in memory are handed out in place, without a copy.
            buffer.resize(nMax);
            return {buffer.data(), pFile->Read(buffer.data(), nMax)};
        }
        const std::size_t n = std::min(nMax, nLength - nUsed);
        const std::string_view bytes(pData + nUsed, n);
        nUsed += n;
        return bytes;
    }
};

CXmlStreamReader::CXmlStreamReader(const char* pData, std::size_t nLength, bool bUtf8)
    : m_pSource(std::make_unique<CSource>())
{
    RefuseOversizedDocument(nLength);
    m_pSource->pData = pData;
    m_pSource->nLength = nLength;
    Start(bUtf8);
}

CXmlStreamReader::CXmlStreamReader(const char16_t* lpctXml) : m_pSource(std::make_unique<CSource>())
{
    // Every UTF-16 unit takes at least one UTF-8 byte: refuse before converting.
    RefuseOversizedDocument(std::char_traits<char16_t>::length(lpctXml));
    auto utf8 = platform::base::Utf16ToUtf8Strict(lpctXml);
    if (!utf8)
    {
        throw CLtException(u"The XML text is not valid UTF-16");
    }
    m_pSource->owned = std::move(*utf8);
    m_pSource->pData = m_pSource->owned.data();
    m_pSource->nLength = m_pSource->owned.size();
    // The text is already decoded, so whatever encoding its declaration names is not used.
    Start(true);
}

CXmlStreamReader::CXmlStreamReader(std::unique_ptr<CSource> pSource, bool bUtf8)
    : m_pSource(std::move(pSource))
{
    Start(bUtf8);
}

std::unique_ptr<CXmlStreamReader> CXmlStreamReader::OpenFile(const char16_t* lpctPath)
{
    auto pSource = std::make_unique<CSource>();
    pSource->pFile = std::make_unique<CDocumentFile>(lpctPath);
    // The constructor is private and so out of make_unique's reach. False leaves the encoding for
    // the parser to find.
    return std::unique_ptr<CXmlStreamReader>(new CXmlStreamReader(std::move(pSource), false));
}

// Defined here because CSource is complete only here, and unique_ptr needs the complete type to
// destroy it.
CXmlStreamReader::~CXmlStreamReader() = default;

void CXmlStreamReader::CParserDeleter::operator()(_xmlParserCtxt* p) const
{
    xmlFreeParserCtxt(p);
}

void CXmlStreamReader::Start(bool bUtf8)
{
    xmlInitParser();
    xmlSAXHandler handler;
    // Events left without a callback, such as comments and processing instructions, are passed
    // over. The magic number set next makes libxml2 use the namespace-aware element callbacks.
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = OnStartElement;
    handler.endElementNs = OnEndElement;
    handler.characters = OnText;
    handler.cdataBlock = OnText;
    handler.ignorableWhitespace = OnText;
    handler.internalSubset = OnDocumentType;
    // The first bytes tell the parser the encoding.
    const std::string_view head = m_pSource->Next(m_chunk, 4);
    m_pParser.reset(xmlCreatePushParserCtxt(&handler, this, head.data(),
                                            static_cast<int>(head.size()), nullptr));
    if (!m_pParser)
    {
        throw std::bad_alloc();
    }
    // Entities are replaced so that attribute values come decoded; the only
    // ones there can be are the predefined ones, since a document type is refused.
    xmlCtxtUseOptions(m_pParser.get(), XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR |
                                           XML_PARSE_NOWARNING |
                                           (bUtf8 ? XML_PARSE_IGNORE_ENC : 0));
    // Room at once for the events of a dense chunk (a few bytes each), so that
    // the first batch does not grow by copying.
    const std::size_t nBatchBytes = std::min(kChunkBytes, m_pSource->Size());
    // A full chunk of 65536 bytes reserves 8192 events; a document of 800 bytes reserves 100
    // events and 800 arena bytes.
    m_events.reserve(nBatchBytes / 8);
    m_arena.reserve(nBatchBytes);
    // Level 0 stands for the document and has no namespaces, so the root's scope starts empty in
    // Fill.
    m_levels.push_back(std::make_unique<CLevel>());
    Advance();
}

void CXmlStreamReader::CheckParser()
{
    // Both flags are tested before the parser's own state: the callback that sets one also stops
    // the parser, which would otherwise be reported as malformed XML.
    if (m_bOutOfMemory)
    {
        throw std::bad_alloc();
    }
    if (m_bDocumentType)
    {
        throw CLtException(u"Document type declarations are not accepted");
    }
    // A parser that halted (an undecodable byte, say) may still call the
    // document well formed; what it had not read is lost, so it is not.
    if (m_pParser->wellFormed && !m_bHalted && !m_pParser->disableSAX)
    {
        return;
    }
    std::u16string message = u"Malformed XML";
    if (const xmlError* pError = xmlCtxtGetLastError(m_pParser.get()); pError && pError->message)
    {
        std::string text = pError->message;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        {
            text.pop_back();
        }
        message += u" at line " + platform::base::Utf8ToUtf16(std::to_string(pError->line)) +
                   u": " + platform::base::Utf8ToUtf16(text);
    }
    throw CLtException(message);
}

void CXmlStreamReader::Refill()
{
    // The text ReadText handed out stays valid past the batch that holds it.
    if (!m_heldText.empty() && m_heldText.data() != m_text.data())
    {
        m_text.assign(m_heldText);
        m_heldText = m_text;
    }
    m_events.clear();
    m_rawAttributes.clear();
    m_rawNamespaces.clear();
    m_arena.clear();
    m_nNext = 0;
    // Once the input is used up, each further call queues another end event, so a caller that has
    // already taken the end can ask again and still stop.
    if (m_bEnded)
    {
        m_events.push_back({Kind_EndOfDocument, nullptr, nullptr, 0, 0, 0, 0});
        return;
    }
    const std::string_view bytes = m_pSource->Next(m_chunk, kChunkBytes);
    // The end shows as an empty read, not a short one. The parser is then told to finish and may
    // still queue events; the end event comes from the refill after that.
    m_bEnded = bytes.empty();
    m_bHalted = xmlParseChunk(m_pParser.get(), bytes.data(), static_cast<int>(bytes.size()),
                              m_bEnded ? 1 : 0) != 0;
    CheckParser();
}

const CXmlStreamReader::CEvent& CXmlStreamReader::NextEvent()
{
    // A loop, since a chunk may yield no event at all, for example when it lies inside one long
    // comment.
    while (m_nNext == m_events.size())
    {
        Refill();
    }
    return m_events[m_nNext++];
}

std::string_view CXmlStreamReader::TextOf(const CEvent& event) const
{
    return std::string_view(m_arena).substr(event.nFirst, event.nCount);
}

CXmlElement* CXmlStreamReader::Fill(std::size_t nLevel, const CEvent& event)
{
    // Levels are made on first use and then reused: an element overwrites the one that stood at
    // its level before, so a kept pointer stays valid but shows the newer element.
    while (m_levels.size() <= nLevel)
    {
        m_levels.push_back(std::make_unique<CLevel>());
    }
    CLevel& level = *m_levels[nLevel];
    CXmlElement& element = level.element;
    element.m_lpszName = event.lpszName;
    element.m_lpszNamespace = event.lpszNamespace;
    element.m_attributes.resize(event.nCount);
    for (std::size_t i = 0; i < event.nCount; ++i)
    {
        const CRawAttribute& raw = m_rawAttributes[event.nFirst + i];
        CXmlElement::CAttribute& attribute = element.m_attributes[i];
        attribute.lpszNamespace = raw.lpszNamespace;
        attribute.lpszName = raw.lpszName;
        attribute.value.assign(m_arena, raw.nOffset, raw.nLength);
    }
    // Cuts the scope back to what the parent sees, dropping the declarations of earlier siblings.
    // If the parent's scope ends at 2 and the previous child added one, the size goes from 3 back
    // to 2 before this element's own are added.
    m_scope.resize(m_levels[nLevel - 1]->nScopeEnd);
    if (event.nNamespaces)
    {
        m_scope.insert(m_scope.end(), m_rawNamespaces.begin() + event.nFirstNamespace,
                       m_rawNamespaces.begin() + event.nFirstNamespace + event.nNamespaces);
    }
    level.nScopeEnd = m_scope.size();
    element.m_pScope = &m_scope;
    element.m_nScopeEnd = level.nScopeEnd;
    level.bStrayText = false;
    return &element;
}

void CXmlStreamReader::Advance()
{
    // Counts once per step, however many text events the step passes over.
    ++m_nPosition;
    for (;;)
    {
        const CEvent& event = NextEvent();
        switch (event.eKind)
        {
        case Kind_Text:
            if (!IsBlank(TextOf(event)))
            {
                // The text belongs to the enclosing element at m_nDepth, while an element started
                // here is its child, one level deeper: the root fills level 1 while m_nDepth is 0.
                m_levels[m_nDepth]->bStrayText = true;
            }
            continue;
        case Kind_Start:
            m_pCurrent = Fill(m_nDepth + 1, event);
            return;
        case Kind_End:
        case Kind_EndOfDocument:
            // The end event is consumed here, so Leave has only to lower the depth and go on from
            // the event after it.
            m_pCurrent = nullptr;
            return;
        }
    }
}

CXmlElement* CXmlStreamReader::Enclosing() const
{
    return m_nDepth ? &m_levels[m_nDepth]->element : nullptr;
}

bool CXmlStreamReader::HasStrayText() const
{
    return m_levels[m_nDepth]->bStrayText;
}

void CXmlStreamReader::Enter()
{
    // Current must not be null: filling it made the level that now becomes the enclosing one.
    // Letting go of the held text spares Refill from saving a view whose time is over.
    m_heldText = {};
    ++m_nDepth;
    m_levels[m_nDepth]->bStrayText = false;
    Advance();
}

void CXmlStreamReader::Leave()
{
    m_heldText = {};
    // The outer level was not touched while the reader was inside, so its stray-text flag carries
    // on from before Enter.
    --m_nDepth;
    Advance();
}

std::string_view CXmlStreamReader::ReadText()
{
    // Text of one event is handed out where it lies in the batch (Refill copies
    // it out first when the batch goes); text in pieces is joined in m_text.
    m_heldText = {};
    for (;;)
    {
        // The start event of Current was consumed when the reader moved onto it, so what comes now
        // is its content, up to its end event.
        const CEvent& event = NextEvent();
        if (event.eKind == Kind_Text)
        {
            const std::string_view text = TextOf(event);
            if (m_heldText.empty())
            {
                m_heldText = text;
            }
            else
            {
                // If "ab" ends one batch and "cd" opens the next, Refill has already moved "ab"
                // into m_text; the copy is skipped and appending gives "abcd".
                if (m_heldText.data() != m_text.data())
                {
                    m_text.assign(m_heldText);
                }
                m_text += text;
                // Taken anew, as appending may have moved the string's storage.
                m_heldText = m_text;
            }
        }
        else if (event.eKind == Kind_Start)
        {
            // The refused element is a child of Current, which is itself one level below m_nDepth,
            // hence two.
            ThrowUnexpectedElement(Fill(m_nDepth + 2, event));
        }
        else
        {
            break;
        }
    }
    // This may refill the batch; Refill then copies the held text into m_text, so the view
    // returned below still holds.
    Advance();
    return m_heldText;
}

void CXmlStreamReader::Read(const std::function<void()>& readRoot)
{
    const auto readToTheEnd = [this]
    {
        while (NextEvent().eKind != Kind_EndOfDocument)
        {
        }
    };
    try
    {
        // Only a CLtException leads to reading the rest first; any other exception, such as
        // bad_alloc, leaves at once.
        readRoot();
    }
    catch (const CLtException&)
    {
        readToTheEnd(); // a malformation found here replaces what the records refused
        throw;
    }
    readToTheEnd();
}

// The parser's callbacks only queue what they are given; nothing may throw through libxml2.

void CXmlStreamReader::OnStartElement(void* pContext, const unsigned char* lpszName,
                                      const unsigned char*, const unsigned char* lpszUri,
                                      int nNamespaces, const unsigned char** ppNamespaces,
                                      int nAttributes, int, const unsigned char** ppAttributes)
{
    CXmlStreamReader& reader = ReaderOf(pContext);
    try
    {
        // The sizes are taken before anything is added, so they are the indexes of this element's
        // first attribute and first namespace.
        CEvent event{Kind_Start,
                     Utf8OrEmpty(lpszName),
                     Utf8OrEmpty(lpszUri),
                     reader.m_rawAttributes.size(),
                     static_cast<std::size_t>(nAttributes),
                     reader.m_rawNamespaces.size(),
                     static_cast<std::size_t>(nNamespaces)};
        for (int i = 0; i < nNamespaces; ++i)
        {
            // A default declaration has a null prefix, which is passed on as null; a null URI
            // becomes empty text.
            reader.m_rawNamespaces.emplace_back(reinterpret_cast<const char*>(ppNamespaces[2 * i]),
                                                Utf8OrEmpty(ppNamespaces[2 * i + 1]));
        }
        // Each attribute is local name, prefix, namespace, value start and value end.
        for (int i = 0; i < nAttributes; ++i)
        {
            const unsigned char** pp = ppAttributes + 5 * i;
            // The value has no terminator, so its length is the distance between the two pointers.
            // It is copied because the parser's buffer is not ours to keep, and stored by offset
            // because the arena may move as it grows.
            const std::size_t nLength = static_cast<std::size_t>(pp[4] - pp[3]);
            reader.m_rawAttributes.push_back(
                {Utf8OrEmpty(pp[2]), Utf8OrEmpty(pp[0]), reader.m_arena.size(), nLength});
            reader.m_arena.append(reinterpret_cast<const char*>(pp[3]), nLength);
        }
        // Queued last, so that no event refers to attributes that failed to be stored.
        reader.m_events.push_back(event);
    }
    catch (const std::bad_alloc&)
    {
        reader.m_bOutOfMemory = true;
        xmlStopParser(reader.m_pParser.get());
    }
}

void CXmlStreamReader::OnEndElement(void* pContext, const unsigned char*, const unsigned char*,
                                    const unsigned char*)
{
    CXmlStreamReader& reader = ReaderOf(pContext);
    try
    {
        reader.m_events.push_back({Kind_End, nullptr, nullptr, 0, 0, 0, 0});
    }
    catch (const std::bad_alloc&)
    {
        reader.m_bOutOfMemory = true;
        xmlStopParser(reader.m_pParser.get());
    }
}

void CXmlStreamReader::OnText(void* pContext, const unsigned char* pText, int nLength)
{
    CXmlStreamReader& reader = ReaderOf(pContext);
    try
    {
        const std::size_t n = static_cast<std::size_t>(nLength);
        // Text that the parser hands over in pieces stays one event.
        if (!reader.m_events.empty() && reader.m_events.back().eKind == Kind_Text &&
            reader.m_events.back().nFirst + reader.m_events.back().nCount == reader.m_arena.size())
        {
            // With 5 bytes at offset 100 the arena ends at 105; 3 more bytes arriving next make
            // the count 8 instead of adding an event.
            reader.m_events.back().nCount += n;
        }
        else
        {
            reader.m_events.push_back(
                {Kind_Text, nullptr, nullptr, reader.m_arena.size(), n, 0, 0});
        }
        reader.m_arena.append(reinterpret_cast<const char*>(pText), n);
    }
    catch (const std::bad_alloc&)
    {
        reader.m_bOutOfMemory = true;
        xmlStopParser(reader.m_pParser.get());
    }
}

void CXmlStreamReader::OnDocumentType(void* pContext, const unsigned char*, const unsigned char*,
                                      const unsigned char*)
{
    // Stopped before any of it is used: a web-service document has none.
    CXmlStreamReader& reader = ReaderOf(pContext);
    // CheckParser turns the flag into an exception after xmlParseChunk returns.
    reader.m_bDocumentType = true;
    xmlStopParser(reader.m_pParser.get());
}
} // namespace LtXmlLib9
