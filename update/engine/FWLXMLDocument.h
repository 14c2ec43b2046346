#pragma once

// A loaded XML document answering path expressions (XPath 1.0): the
// routing table's and the language file's reader, and the reader of the
// update server's replies. One object per file or reply, on one thread.

#include <optional>
#include <string>
#include <vector>

namespace Firmlift
{
class CFWLXMLDocument
{
public:
    CFWLXMLDocument() = default;
    ~CFWLXMLDocument();
    CFWLXMLDocument(const CFWLXMLDocument&) = delete;
    CFWLXMLDocument& operator=(const CFWLXMLDocument&) = delete;

    // False when a document is held already or the file (the text) is not
    // a well-formed document.
    [[nodiscard]] bool Load(const std::string& path);
    [[nodiscard]] bool LoadText(const std::string& text);
    bool Loaded() const { return m_document != nullptr; }

    // The number of nodes selected (the selection is kept); -1 without a
    // document or for an expression that selects no node set.
    int SelectNodes(const std::string& expression);
    // The attribute of the index-th node of the selection.
    [[nodiscard]] bool GetAttribute(int index, const std::string& name, std::string* out) const;
    // The text of the first selected node (its descendants' text); with
    // number, the leading decimal integer of it (0 without digits).
    [[nodiscard]] bool GetNodeText(const std::string& expression, int* number, std::string* text);
    // The text of the index-th node the expression selects.
    std::optional<std::string> NodeText(const std::string& expression, std::size_t index);
    // The texts of every node selected, in document order.
    std::optional<std::vector<std::string>> NodeTexts(const std::string& expression);
    // The texts of each selected node's child elements named `child`
    // (nullopt for a node that has none).
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>
    ChildPairs(const std::string& expression, const std::string& first, const std::string& second);

    void Close();

private:
    void* m_document = nullptr;     // xmlDocPtr
    std::vector<void*> m_selection; // xmlNodePtr
};
} // namespace Firmlift
