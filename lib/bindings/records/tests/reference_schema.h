#pragma once

// The reference schemas of the record groups: one hand-written XML Schema
// per group (lib/bindings/<group>/tests/<group>.xsd), written from the
// groups' record definitions and not from the record tables the records
// are generated from, so that a wrong table shows as a difference between
// the two. A group's schema may include another group's.
//
// The schemas keep to a small subset of XML Schema, which the document
// maker below understands: named complex types with a sequence, all or
// choice of local elements (a choice may repeat inside a sequence),
// attributes, simple content extending a simple type, extension of a
// complex type and abstract types; the simple types xs:string, xs:int,
// xs:long, xs:boolean, xs:base64Binary and the schema's own textValue (a
// string that holds no carriage return, as every string member does once
// its setter has dropped them). Prefixes are fixed: "xs" is XML Schema and
// "ws" the target namespace.

#include <string>
#include <vector>

namespace Cirrobind::testing
{
class CReferenceSchema
{
public:
    // The schema of a group; loaded once per process.
    static const CReferenceSchema& Of(const std::string& group);

    // "" when the document is valid under the schema, else the validator's messages.
    std::string Validate(const std::string& xml) const;

    // The global elements that the group's own schema file declares.
    const std::vector<std::string>& GetElements() const { return m_elements; }

    // A document whose root is the global element: every attribute and
    // element the schema allows, each repeated element twice, each choice
    // taking its branches in turn, nested complex elements down to a fixed
    // depth. In the form to read, the members of every all group stand in
    // reverse order and values carry what their whitespace rule removes; in
    // the form that is written back, members stand in schema order and values
    // are in their canonical form. Elements of a type that takes part in
    // derivation carry xsi:type unless they bear the type's own name, as the
    // records write them. Throws std::runtime_error for an unknown element.
    struct CInstance
    {
        std::string toRead;
        std::string written;
    };
    CInstance MakeInstance(const std::string& element) const;

    struct CImpl;

    CReferenceSchema(const CReferenceSchema&) = delete;
    CReferenceSchema& operator=(const CReferenceSchema&) = delete;
    ~CReferenceSchema();

private:
    explicit CReferenceSchema(const std::string& path);

    CImpl* m_pImpl;
    std::vector<std::string> m_elements;
};

// "" when the two documents hold the same elements, attributes (in any
// order, namespace declarations apart, xsi:type compared as the type it
// names) and text (blank text between elements apart), else where they first differ.
std::string XmlDifference(const std::string& expected, const std::string& actual);
} // namespace Cirrobind::testing
