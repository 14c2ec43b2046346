#pragma once

// The record reader's view of a document: a cursor that walks the content of
// one element after another in document order, never back. The records read
// their members from the element the cursor stands on and leave it on the
// first element they did not take. Two cursors stand behind it: one over a
// parsed document (CXmlTreeReader) and one over the parser's events, which
// keeps no tree (CXmlStreamReader).

#include "outside/LtXmlLib9U_vc80/XmlDocument.h"

#include <cstddef>
#include <string>
#include <vector>

namespace LtXmlLib9
{
class CORVANA_VISIBLE CXmlReader
{
public:
    virtual ~CXmlReader();

    // The element whose start the reader stands on, or null at the end of the
    // content it is in.
    CXmlElement* Current() const { return m_pCurrent; }
    // The element whose content the reader is in (Current's parent).
    virtual CXmlElement* Enclosing() const = 0;
    // Grows with every step the reader takes, so that a reader of a content
    // group can tell whether it took anything.
    std::size_t Position() const { return m_nPosition; }

    // Moves into Current's content: Current becomes its first child element.
    virtual void Enter() = 0;
    // At the end of the content it is in (Current null): moves out of the
    // enclosing element; Current becomes that element's next sibling.
    virtual void Leave() = 0;
    // Current's text and CDATA, after which Current becomes its next sibling;
    // valid until the reader's next step. A child element is refused with
    // CLtException.
    virtual std::string_view ReadText() = 0;
    // Whether text other than blanks stood among the children of the
    // enclosing element so far.
    virtual bool HasStrayText() const = 0;

protected:
    CXmlReader() = default;
    CXmlReader(const CXmlReader&) = delete;
    CXmlReader& operator=(const CXmlReader&) = delete;

    CXmlElement* m_pCurrent = nullptr;
    std::size_t m_nPosition = 0;
};

// A cursor over an element of a parsed document and its content.
class CORVANA_VISIBLE CXmlTreeReader : public CXmlReader
{
public:
    // Stands on pElement, which must belong to a CXmlDocument.
    explicit CXmlTreeReader(CXmlElement* pElement);

    CXmlElement* Enclosing() const override;
    void Enter() override;
    void Leave() override;
    std::string_view ReadText() override;
    bool HasStrayText() const override { return m_levels.back().bStrayText; }

private:
    struct CLevel
    {
        CXmlElement* pElement;
        bool bStrayText;
    };
    // Moves onto the first element from pNode on among the enclosing element's children.
    void MoveTo(_xmlNode* pNode);

    CXmlDocument* m_pDocument;
    std::vector<CLevel> m_levels;
    std::string m_text;
};
} // namespace LtXmlLib9
