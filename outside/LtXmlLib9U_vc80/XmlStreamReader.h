#pragma once

// Reads a document as a stream of libxml2's parser events, fed in 64 KiB
// chunks, and keeps no tree: what is in memory is the chunk being parsed,
// its events and the elements the reader stands in. So a document costs
// little more than the records read from it.
//
// The reader stands on the root element once it is made. A document that
// is malformed is refused with CLtException "Malformed XML at line N: ...",
// also when the records found something to refuse first in its earlier part
// (Read); a document type declaration, a document over the runtime's size
// limit and a file that is no regular file are refused as CXmlDocument
// refuses them. Parsing never reaches the network.

#include "outside/LtXmlLib9U_vc80/DocumentFile.h"
#include "outside/LtXmlLib9U_vc80/XmlReader.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlParserCtxt;

namespace LtXmlLib9
{
class CORVANA_VISIBLE CXmlStreamReader : public CXmlReader
{
public:
    // Bytes in memory, which must outlive the reader; the encoding is taken
    // from the document unless bUtf8 says they are UTF-8 whatever it declares.
    CXmlStreamReader(const char* pData, std::size_t nLength, bool bUtf8);
    // Wide text, converted to UTF-8 first.
    explicit CXmlStreamReader(const char16_t* lpctXml);
    // A document file (CDocumentFile).
    static std::unique_ptr<CXmlStreamReader> OpenFile(const char16_t* lpctPath);
    ~CXmlStreamReader() override;

    CXmlElement* Enclosing() const override;
    void Enter() override;
    void Leave() override;
    std::string_view ReadText() override;
    bool HasStrayText() const override;

    // Runs readRoot, which reads the root element, and then reads the rest of
    // the document. When readRoot fails, the rest is still read, and the
    // document's malformation, if it has one, is what is thrown.
    void Read(const std::function<void()>& readRoot);

private:
    enum EKind : unsigned char
    {
        Kind_Start,
        Kind_End,
        Kind_Text,
        Kind_EndOfDocument
    };
    struct CEvent
    {
        EKind eKind;
        const char* lpszName;      // Start: from the parser's dictionary
        const char* lpszNamespace; // Start
        std::size_t nFirst;        // Start: first attribute; Text: offset in m_arena
        std::size_t nCount;        // Start: attributes; Text: length
        std::size_t nFirstNamespace;
        std::size_t nNamespaces;
    };
    struct CRawAttribute
    {
        const char* lpszNamespace;
        const char* lpszName;
        std::size_t nOffset;
        std::size_t nLength;
    };
    struct CLevel
    {
        CXmlElement element;
        bool bStrayText = false;
        std::size_t nScopeEnd = 0;
    };
    struct CSource;

    explicit CXmlStreamReader(std::unique_ptr<CSource> pSource, bool bUtf8);
    void Start(bool bUtf8);
    const CEvent& NextEvent();
    void Refill();
    void CheckParser();
    // Makes the element of a level from its start event.
    CXmlElement* Fill(std::size_t nLevel, const CEvent& event);
    void Advance();
    std::string_view TextOf(const CEvent& event) const;

    static void OnStartElement(void* pContext, const unsigned char* lpszName,
                               const unsigned char* lpszPrefix, const unsigned char* lpszUri,
                               int nNamespaces, const unsigned char** ppNamespaces, int nAttributes,
                               int nDefaulted, const unsigned char** ppAttributes);
    static void OnEndElement(void* pContext, const unsigned char*, const unsigned char*,
                             const unsigned char*);
    static void OnText(void* pContext, const unsigned char* pText, int nLength);
    static void OnDocumentType(void* pContext, const unsigned char*, const unsigned char*,
                               const unsigned char*);

    struct CParserDeleter
    {
        void operator()(_xmlParserCtxt* p) const;
    };

    std::unique_ptr<CSource> m_pSource;
    std::unique_ptr<_xmlParserCtxt, CParserDeleter> m_pParser;
    std::vector<char> m_chunk;
    bool m_bEnded = false;
    bool m_bDocumentType = false;
    bool m_bOutOfMemory = false;
    bool m_bHalted = false; // the parser stopped before the end of its input

    std::vector<CEvent> m_events;
    std::size_t m_nNext = 0;
    std::vector<CRawAttribute> m_rawAttributes;
    CXmlNamespaceScope m_rawNamespaces;
    std::string m_arena;

    // 0 is the document; never shrinks, and each level is held apart, so elements stay put.
    std::vector<std::unique_ptr<CLevel>> m_levels;
    std::size_t m_nDepth = 0; // the level whose content the reader is in
    CXmlNamespaceScope m_scope;
    std::string m_text;          // text of several events, joined
    std::string_view m_heldText; // what ReadText handed out: in m_arena or m_text
};
} // namespace LtXmlLib9
