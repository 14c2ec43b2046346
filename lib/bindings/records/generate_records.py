#!/usr/bin/env python3
"""Generates the web-service record classes from the record tables.

Every group directory of lib/bindings holds one table (records.table) that
describes its records once. This script reads all tables together, checks
them (ids, names, references) and writes, into the build tree:

  Forward.h            forward declarations of every record class
  ClassFactory.h/.cpp  ws::CClassFactory: the class-id table, the factory and the
                       element name of each class id for the document loader
  CollectionItemIds.cpp  the item class of each collection, for the tests
  <group>/<Group>Records.h/.cpp   the classes of one group
  Cirrobind.h          includes every group header

Table format (one item per line, '#' starts a comment):

  record <ids> <element> <group> [options]     a record; <ids> is "68" or "68/69"
                                               (plain form and A form)
      <xml-name> <type> [options]              one member, in schema order
  collection <id> <ItemClass>                  the typed collection <ItemClass>Col
  abstract <id> <Class>                        an abstract type (no record)

  group:   all | seq | choice | text (text content, property 0)
  record options:  class=<Name>  class name when it departs from the element name
                   like=<element> the members of an earlier record
                   pseudo         stands for a content group (no element of its own)
                   anyattr        attributes it does not declare are passed over
                   varrow         a concrete record of the abstract type IPSTSVarrow
  member types:    string int long bool binary    optional element
                   <simple>!                      mandatory element
                   @<simple>                      optional attribute
                   <simple>*                      repeated simple items (xml-name: item name)
                   C<Record> / IPSTSVarrow        optional record member
                   C<Record>!                     mandatory record member
                   C<Item>Col                     repeated records in that collection
  member options:  stem=<S>   accessor stem when it departs from the rule
                   get=<F>    getter name when it departs from Get<stem>
                   ns=        the member's element has no namespace
                   override   the accessors implement IPSTSVarrow's

The schema declares no restrictions, defaults or enumerations, so the table
carries none; every descriptor gets the empty restriction set.
"""

import argparse
import os
import re
import sys

SIMPLE = {
    # name: (C++ type, item type, whitespace rule)
    "string": ("std::u16string", "ItemType_string", "WhitespaceRule_Preserve"),
    "int": ("std::int32_t", "ItemType_i4", "WhitespaceRule_Collapse"),
    "long": ("std::int64_t", "ItemType_i8", "WhitespaceRule_Collapse"),
    "bool": ("bool", "ItemType_boolean", "WhitespaceRule_Collapse"),
    "binary": ("LtXmlLib9::CBinaryData", "ItemType_base64Binary", "WhitespaceRule_Collapse"),
}
LISTS = {"string": "LtXmlLib9::CstringCol", "int": "LtXmlLib9::Ci4Col", "long": "LtXmlLib9::Ci8Col"}
MAX_STEM = 48
TNS = "Cirrobind::g_wszTargetNamespace"


class TableError(Exception):
    pass


def class_name_of(element):
    return "C" + element[0].upper() + re.sub(r"[.-]", "_", element[1:])


def stem_of(xml_name):
    stem = xml_name[0].upper() + re.sub(r"[.-]", "_", xml_name[1:])
    # Over-long accessor names keep their head and tail.
    if len(stem) > MAX_STEM:
        stem = stem[: MAX_STEM // 2] + stem[-MAX_STEM // 2 :]
    return stem


def u16(text):
    return 'u"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Member:
    def __init__(self, xml, type_token, options, where):
        self.xml = xml
        self.where = where
        self.stem = options.pop("stem", None) or stem_of(xml)
        self.getter = options.pop("get", None) or "Get" + self.stem
        self.ns = TNS if options.pop("ns", "tns") else 'u""'
        self.override = options.pop("override", None) is not None
        if options:
            raise TableError(f"{where}: unknown member option {sorted(options)}")
        self.attribute = type_token.startswith("@")
        token = type_token.lstrip("@")
        self.mandatory = token.endswith("!")
        self.repeated = token.endswith("*")
        self.type = token.rstrip("!*")
        self.kind = None  # resolved later: simple, list, child, abstract, collection, abscollection

    def resolve(self, model):
        if self.type in SIMPLE:
            self.kind = "list" if self.repeated else "simple"
            if self.repeated and self.type not in LISTS:
                raise TableError(f"{self.where}: no list of {self.type}")
        elif self.type == "IPSTSVarrow":
            self.kind = "abstract"
        elif self.type in model.collections:
            col = model.collections[self.type]
            self.kind = "abscollection" if col.item == "IPSTSVarrow" else "collection"
            self.collection = col
        elif self.type in model.records:
            self.kind = "child"
            self.record = model.records[self.type]
        else:
            raise TableError(f"{self.where}: unknown type {self.type}")
        if self.attribute and self.kind != "simple":
            raise TableError(f"{self.where}: an attribute must be of a simple type")


class Record:
    def __init__(self, cid, name, element, group, options, group_dir, where):
        self.id = cid
        self.name = name
        self.element = element
        self.group = group
        self.pseudo = "pseudo" in options
        self.anyattr = "anyattr" in options
        self.varrow = "varrow" in options
        self.group_dir = group_dir
        self.where = where
        self.members = []
        self.cyclic = set()  # ids of the members whose content could come to hold this record

    def closes_cycle(self, member):
        return id(member) in self.cyclic

    @property
    def nillable(self):
        return self.element.endswith("_Nillable")

    def attributes(self):
        return [m for m in self.members if m.attribute]

    def elements(self):
        return [m for m in self.members if not m.attribute]

    def indexed(self):
        """(property index, member) in index order: attributes first, then elements."""
        ordered = self.attributes() + self.elements()
        return list(enumerate(ordered, start=1))


class Collection:
    def __init__(self, cid, item, group_dir):
        self.id = cid
        self.item = item
        self.name = (item if item.startswith("C") else "C" + item) + "Col"
        self.group_dir = group_dir
        self.item_record = None  # resolved by check()
        self.cyclic = False  # resolved by check(): an item could come to hold the collection


class Model:
    def __init__(self):
        self.records = {}  # class name -> Record
        self.by_id = {}
        self.collections = {}
        self.abstract = {}  # id -> name
        self.groups = []  # (dir, [records], [collections])

    def take_id(self, cid, what):
        if cid in self.by_id:
            raise TableError(f"class id {cid} given twice ({self.by_id[cid]} and {what})")
        self.by_id[cid] = what


def parse_options(tokens):
    options = {}
    for token in tokens:
        key, _, value = token.partition("=")
        options[key] = value if "=" in token else ""
    return options


def read_table(model, group_dir, path):
    records, collections = [], []
    current = None
    for number, raw in enumerate(open(path, encoding="utf-8"), start=1):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        where = f"{path}:{number}"
        tokens = line.split()
        if raw[0] in " \t":
            if current is None:
                raise TableError(f"{where}: member outside a record")
            if len(tokens) < 2:
                raise TableError(f"{where}: a member needs a name and a type")
            current_members.append(Member(tokens[0], tokens[1], parse_options(tokens[2:]), where))
            continue
        keyword = tokens[0]
        if keyword == "record":
            ids, element, group = tokens[1], tokens[2], tokens[3]
            if group not in ("all", "seq", "choice", "text"):
                raise TableError(f"{where}: unknown group {group}")
            options = parse_options(tokens[4:])
            plain = options.pop("class", None) or class_name_of(element)
            like = options.pop("like", None)
            forms = [int(x) for x in ids.split("/")]
            if len(forms) > 2:
                raise TableError(f"{where}: a record has at most two forms")
            current_members = []
            current = []
            for i, cid in enumerate(forms):
                name = plain + ("A" if i else "")
                if name in model.records:
                    raise TableError(f"{where}: class {name} given twice")
                record = Record(cid, name, element, group, options, group_dir, where)
                record.members = current_members  # the forms share one member list
                model.take_id(cid, name)
                model.records[name] = record
                records.append(record)
                current.append(record)
            if like:
                source = [r for r in model.records.values() if r.element == like]
                if not source:
                    raise TableError(f"{where}: like={like} names no earlier record")
                current_members.extend(source[0].members)
        elif keyword == "collection":
            col = Collection(int(tokens[1]), tokens[2], group_dir)
            model.take_id(col.id, col.name)
            model.collections[col.name] = col
            collections.append(col)
            current = None
        elif keyword == "abstract":
            model.take_id(int(tokens[1]), tokens[2])
            model.abstract[int(tokens[1])] = tokens[2]
            current = None
        else:
            raise TableError(f"{where}: unknown line {keyword}")
    model.groups.append((group_dir, records, collections))


def check(model):
    for record in model.records.values():
        if not 1 <= record.id <= 256:
            raise TableError(f"{record.where}: data class id {record.id} outside 1-256")
        for member in record.members:
            member.resolve(model)
        if record.group == "text" and record.elements():
            raise TableError(f"{record.where}: a text record has no member elements")
    for col in model.collections.values():
        if not 257 <= col.id <= 306:
            raise TableError(f"collection {col.name}: id {col.id} outside 257-306")
        if col.item != "IPSTSVarrow" and col.item not in model.records:
            raise TableError(f"collection {col.name}: unknown item class {col.item}")
        col.item_record = model.records.get(col.item)
    mark_cycles(model)


def held_types(model, name):
    """The record and collection classes that an object of the class can hold directly."""
    if name in model.collections:
        item = model.collections[name].item
        return [r.name for r in model.records.values() if r.varrow] if item == "IPSTSVarrow" else [item]
    held = []
    for m in model.records[name].members:
        if m.kind == "child":
            held.append(m.record.name)
        elif m.kind == "abstract":
            held += [r.name for r in model.records.values() if r.varrow]
        elif m.kind in ("collection", "abscollection"):
            held.append(m.collection.name)
    return held


def mark_cycles(model):
    """Marks the members and collections through which an object could come to hold itself.

    Only they check, when something is put into them, that it does not already
    hold its new holder: every other place is one that no object of the type
    put there can reach again."""
    def reachable(start):
        seen, todo = set(), [start]
        while todo:
            for t in held_types(model, todo.pop()):
                if t not in seen:
                    seen.add(t)
                    todo.append(t)
        return seen

    def can_hold(held, holder):
        return held == holder or holder in reachable(held)

    for record in model.records.values():
        # Forms and like= records share member objects, so the mark is the record's.
        record.cyclic = {id(m) for m in record.members
                         if any(can_hold(t, record.name) for t in held_member_types(model, m))}
    for col in model.collections.values():
        col.cyclic = any(can_hold(t, col.name) for t in held_types(model, col.name))


def held_member_types(model, m):
    if m.kind == "child":
        return [m.record.name]
    if m.kind == "abstract":
        return [r.name for r in model.records.values() if r.varrow]
    if m.kind in ("collection", "abscollection"):
        return [m.collection.name]
    return []


# ---------------------------------------------------------------- emitting


def cpp_type(member):
    if member.kind == "simple":
        return SIMPLE[member.type][0]
    if member.kind == "list":
        return LISTS[member.type]
    if member.kind == "abstract":
        return "IPSTSVarrow"
    if member.kind in ("collection", "abscollection"):
        return member.collection.name
    return member.type


def field(member):
    if member.kind == "simple":
        return ("m_req" if member.mandatory else "m_opt") + member.stem
    return "m_p" + member.stem


def is_pseudo_item(member):
    return member.kind == "collection" and member.collection.item_record.pseudo


def element_type(member):
    if member.kind == "child":
        return "1" if member.record.pseudo else "0"
    if member.kind == "collection":
        return "1" if is_pseudo_item(member) else "0"
    return "0"


def declare_record(r, out):
    bases = ["public CInstanceMonitor", "public virtual Cirrobind::CXmlCommonBase"]
    if r.nillable:
        bases.append("public LtXmlLib9::INillable")
    if r.varrow:
        bases.append("public IPSTSVarrow")
    clone_type = "IPSTSVarrow" if r.varrow else r.name
    w = out.append
    w(f"class CORVANA_VISIBLE {r.name} : {', '.join(bases)}")
    w("{")
    w("public:")
    w(f"    static CSmartPtr<{r.name}> CreateInstance(const char16_t* lpctElementName = {u16(r.element)});")
    w(f"    {r.name}(const {r.name}& rhs);")
    w(f"    {r.name}& operator=(const {r.name}& rhs);")
    w(f"    {'' if r.varrow else 'virtual '}CSmartPtr<{clone_type}> Clone() const{' override' if r.varrow else ''};")
    w("    LtXmlLib9::CXmlObjectBase* GetBase() override;")
    w("    std::u16string GetNamespace() const override;")
    w("    std::u16string GetTargetNamespace() const override;")
    if r.nillable:
        w("    bool GetIsNil() const override;")
        w("    void SetIsNil(bool bIsNil) override;")
        w("    LtXmlLib9::INillable* AsNillable() override { return this; }")
    if r.group == "text":
        w("    std::u16string GetText() const;")
        w("    void SetText(const char16_t* lpctText);")
    if r.group == "choice":
        w("    std::u16string GetChoiceSelectedElement() const;")
    for _, m in r.indexed():
        t = cpp_type(m)
        virt = " override" if m.override else ""
        if m.kind == "simple":
            w(f"    {t} {m.getter}();")
            w(f"    void Set{m.stem}({t} value);")
            if not m.mandatory:
                w(f"    bool IsValid{m.stem}();")
                w(f"    void SetValid{m.stem}(bool bValid);")
        elif m.kind in ("child", "abstract"):
            w(f"    CSmartPtr<{t}> {m.getter}(){virt};")
            w(f"    void Set{m.stem}({t}* pValue){virt};")
        else:
            w(f"    CSmartPtr<{t}> {m.getter}();")
    w("")
    w("protected:")
    w(f"    explicit {r.name}(const char16_t* lpctElementName = {u16(r.element)});")
    w(f"    ~{r.name}() override;")
    w("    void OnEvent(LtXmlLib9::CXmlObjectBase* pSource, LtXmlLib9::IEventSink::MsgType eType, void* pData) override;")
    w("    void AccessProperty(int iPropertyIndex, bool bRead, LtXmlLib9::LtVariant& rValue) override;")
    w("    const LtXmlLib9Data::CParentElementInfo* GetClassInfoW() const override;")
    w("    LtXmlLib9Data::CElementInfo* const* GetClassElementInfo() const override;")
    w("    LtXmlLib9Data::CAttributeInfo* const* GetClassAttributeInfo() const override;")
    w("    void Init() override;")
    w("    void Cleanup();")
    if r.group == "choice":
        w("    void ClearChoice(const char16_t* lpctSelectedElement);")
    w("    static void CleanMetaData();")
    w("")
    w("private:")
    for _, m in r.indexed():
        t = cpp_type(m)
        if m.kind == "simple":
            holder = "CRequired" if m.mandatory else "COptional"
            w(f"    Cirrobind::{holder}<{t}> {field(m)};")
        else:
            w(f"    CSmartPtr<{t}> {field(m)};")
    if r.group == "text":
        w("    std::u16string m_wszText;")
    if r.nillable:
        w("    bool m_bIsNil = false;")
    if r.group == "choice":
        w("    std::u16string m_wszChoiceSelectedElement;")
    w("    static std::atomic<LtXmlLib9Data::CParentElementInfo*> ms_pParentElementInfo;")
    w("    static std::atomic<LtXmlLib9Data::CElementInfo**> ms_ppElementInfo;")
    w("    static std::atomic<LtXmlLib9Data::CAttributeInfo**> ms_ppAttributeInfo;")
    w("    friend class CClassFactory;")
    w("};")
    w("")


def declare_collection(c, out):
    item = c.item
    w = out.append
    w(f"class CORVANA_VISIBLE {c.name} : public Cirrobind::CXmlCollectionCommonBase, public CInstanceMonitor")
    w("{")
    w("public:")
    w(f"    {c.name}(const {c.name}& rhs);")
    w(f"    {c.name}& operator=(const {c.name}& rhs);")
    if item != "IPSTSVarrow":
        w(f"    CSmartPtr<{item}> Add();")
    w(f"    void Add({item}* pItem);")
    w(f"    void AddAt(int nIndex, {item}* pItem);")
    w(f"    void Remove({item}* pItem);")
    w("    using LtXmlLib9::CXmlCollection::Remove;")
    w(f"    CSmartPtr<{item}> Item(int nIndex) const;")
    w(f"    LtXmlLib9::CLtIterator<{item}> begin() const;")
    w(f"    LtXmlLib9::CLtIterator<{item}> end() const;")
    w("")
    w("protected:")
    w(f"    {c.name}(const char16_t* lpctItemElementName, const char16_t* lpctNamespace, long nMinOccurs, long nMaxOccurs);")
    w(f"    ~{c.name}() override;")
    w("    void FromXml_Int(LtXmlLib9::CXmlReader& reader, const LtXmlLib9::CXmlSerializationContext& context) override;")
    w("    friend class CClassFactory;")
    w("};")
    w("")


def descriptor(r, index, m):
    if m.attribute:
        _, item, rule = SIMPLE[m.type]
        return (f"new LtXmlLib9Data::CAttributeInfoPrimitive({u16(m.xml)}, u\"\", {index}, true, "
                f"LtXmlLib9::{item}, nullptr, LtXmlLib9::CWhitespaceUtils::{rule}, Cirrobind::NoRestrictions(), nullptr)")
    if m.kind == "simple":
        _, item, rule = SIMPLE[m.type]
        kind = "CElementInfoAllPrimMnd" if m.mandatory else "CElementInfoAllPrimOpt"
        return (f"new LtXmlLib9Data::{kind}({u16(m.xml)}, {m.ns}, {index}, LtXmlLib9::{item}, nullptr, "
                f"LtXmlLib9::CWhitespaceUtils::{rule}, Cirrobind::NoRestrictions())")
    if m.kind == "child":
        if m.mandatory:
            return (f"new LtXmlLib9Data::CElementInfoSeqClsMnd({u16(m.xml)}, {m.ns}, {index}, {element_type(m)}, "
                    f"&CClassFactory::CreateClass, {m.record.id}, false)")
        kind = "CElementInfoChoiceClsOpt" if r.group == "choice" else "CElementInfoAllClsOpt"
        return (f"new LtXmlLib9Data::{kind}({u16(m.xml)}, {m.ns}, {index}, {element_type(m)}, "
                f"&CClassFactory::CreateClass, {m.record.id})")
    if m.kind == "abstract":
        return (f"new LtXmlLib9Data::CElementInfoAllAbsClsOpt({u16(m.xml)}, {m.ns}, {index}, 0, "
                f"&CClassFactory::IPSTSVarrowCreateObject)")
    if m.kind == "collection":
        return f"new LtXmlLib9Data::CElementInfoSeqClsCol({u16(m.xml)}, {m.ns}, {index}, {element_type(m)})"
    if m.kind == "abscollection":
        return f"new LtXmlLib9Data::CElementInfoSeqAbsClsCol({u16(m.xml)}, {m.ns}, {index}, 0)"
    return f"new LtXmlLib9Data::CElementInfoSeqPrimCol({u16(m.xml)}, {m.ns}, {index})"


def init_line(m):
    f = field(m)
    if m.kind == "simple":
        return f"{f}.Reset();"
    if m.kind in ("child", "abstract"):
        if m.mandatory:
            return (f"{f} = LtXmlLib9::dynamic_pointer_cast<{cpp_type(m)}>("
                    f"CClassFactory::CreateClass({m.record.id}, {u16(m.xml)}));")
        return f"{f} = nullptr;"
    if m.kind in ("collection", "abscollection"):
        return (f"{f} = LtXmlLib9::dynamic_pointer_cast<{cpp_type(m)}>(CClassFactory::CreateClassCollection("
                f"{m.collection.id}, {u16(m.xml)}, {m.ns}, 0, -1));")
    _, _, rule = SIMPLE[m.type]
    return (f"{f} = new {cpp_type(m)}({u16(m.xml)}, {m.ns}, 0, -1, Cirrobind::NoRestrictions(), "
            f"LtXmlLib9::CWhitespaceUtils::{rule});")


def define_record(r, out):
    n = r.name
    w = out.append
    fields = [(i, m, field(m)) for i, m in r.indexed()]
    extra = []
    if r.group == "text":
        extra.append("m_wszText")
    if r.nillable:
        extra.append("m_bIsNil")
    if r.group == "choice":
        extra.append("m_wszChoiceSelectedElement")


    w(f"// {n}")
    w(f"std::atomic<LtXmlLib9Data::CParentElementInfo*> {n}::ms_pParentElementInfo{{nullptr}};")
    w(f"std::atomic<LtXmlLib9Data::CElementInfo**> {n}::ms_ppElementInfo{{nullptr}};")
    w(f"std::atomic<LtXmlLib9Data::CAttributeInfo**> {n}::ms_ppAttributeInfo{{nullptr}};")
    w("")
    w(f"{n}::{n}(const char16_t* lpctElementName) : CInstanceMonitor({u16(n)})")
    w("{")
    w("    SetElementName(lpctElementName);")
    w(f"    {n}::Init();")
    w("}")
    w("")
    inits = ["Cirrobind::CXmlCommonBase(rhs)", f"CInstanceMonitor({u16(n)})"]
    inits += [f"{f}(rhs.{f})" for _, m, f in fields] + [f"{e}(rhs.{e})" for e in extra]
    w(f"{n}::{n}(const {n}& rhs)")
    w("    : " + ", ".join(inits))
    w("{")
    w("}")
    w("")
    w(f"{n}& {n}::operator=(const {n}& rhs)")
    w("{")
    w("    if (this != &rhs)")
    w("    {")
    for _, m, f in fields:
        if r.closes_cycle(m):
            w(f"        LtXmlLib9::CXmlGeneratedClass::RefuseCycle(this, rhs.{f}.get());")
    w("        Cirrobind::CXmlCommonBase::operator=(rhs);")
    for _, m, f in fields:
        w(f"        {f} = rhs.{f};")
    for e in extra:
        w(f"        {e} = rhs.{e};")
    w("    }")
    w("    return *this;")
    w("}")
    w("")
    w(f"{n}::~{n}() = default;")
    w("")
    w(f"CSmartPtr<{n}> {n}::CreateInstance(const char16_t* lpctElementName)")
    w("{")
    w(f"    return CSmartPtr<{n}>(new {n}(lpctElementName));")
    w("}")
    w("")
    clone_type = "IPSTSVarrow" if r.varrow else n
    w(f"CSmartPtr<{clone_type}> {n}::Clone() const")
    w("{")
    w(f"    CSmartPtr<{n}> pClone = CreateInstance(GetElementName().c_str());")
    for _, m, f in fields:
        if m.kind == "simple":
            w(f"    pClone->{f} = {f};")
        elif m.kind in ("child", "abstract"):
            w(f"    pClone->{f} = Cirrobind::CloneChild<{cpp_type(m)}>({f});")
        elif m.kind in ("collection", "abscollection"):
            w(f"    Cirrobind::CloneItems({f}, pClone->{f});")
        else:
            w(f"    Cirrobind::CopyValues({f}, pClone->{f});")
    for e in extra:
        w(f"    pClone->{e} = {e};")
    w(f"    return CSmartPtr<{clone_type}>(pClone.get());")
    w("}")
    w("")
    w(f"LtXmlLib9::CXmlObjectBase* {n}::GetBase() {{ return this; }}")
    w(f"std::u16string {n}::GetNamespace() const {{ return {TNS}; }}")
    w(f"std::u16string {n}::GetTargetNamespace() const {{ return {TNS}; }}")
    w(f"void {n}::OnEvent(LtXmlLib9::CXmlObjectBase*, LtXmlLib9::IEventSink::MsgType, void*) {{}}")
    if r.nillable:
        w(f"bool {n}::GetIsNil() const {{ return m_bIsNil; }}")
        w(f"void {n}::SetIsNil(bool bIsNil) {{ m_bIsNil = bIsNil; }}")
    if r.group == "text":
        w(f"std::u16string {n}::GetText() const {{ return m_wszText; }}")
        w(f"void {n}::SetText(const char16_t* lpctText) {{ m_wszText = lpctText; }}")
    if r.group == "choice":
        w(f"std::u16string {n}::GetChoiceSelectedElement() const {{ return m_wszChoiceSelectedElement; }}")
        w(f"void {n}::ClearChoice(const char16_t* lpctSelectedElement)")
        w("{")
        for _, m, f in fields:
            w(f"    {f} = nullptr;")
        w("    m_wszChoiceSelectedElement = lpctSelectedElement;")
        w("}")
    w("")
    for _, m, f in fields:
        t = cpp_type(m)
        if m.kind == "simple":
            if m.mandatory:
                w(f"{t} {n}::{m.getter}() {{ return {f}.Get(); }}")
            else:
                w(f"{t} {n}::{m.getter}() {{ return {f}.Get({u16(m.stem)}); }}")
                w(f"bool {n}::IsValid{m.stem}() {{ return {f}.IsValid(); }}")
                w(f"void {n}::SetValid{m.stem}(bool bValid) {{ {f}.SetValid(bValid); }}")
            w(f"void {n}::Set{m.stem}({t} value) {{ {f}.Set(std::move(value)); }}")
        elif m.kind in ("child", "abstract"):
            w(f"CSmartPtr<{t}> {n}::{m.getter}() {{ return {f}; }}")
            w(f"void {n}::Set{m.stem}({t}* pValue)")
            w("{")
            if r.closes_cycle(m):
                w("    LtXmlLib9::CXmlGeneratedClass::RefuseCycle(this, pValue);")
            if m.mandatory:
                w(f"    LtXmlLib9::CClassfactoryBase::Throw_IfPropertyIsNull(pValue, {u16(m.xml)});")
                w(f"    {f} = pValue;")
            else:
                if r.group == "choice":
                    w(f"    ClearChoice(pValue ? {u16(m.xml)} : u\"\");")
                w(f"    Cirrobind::SetChild({f}, pValue, {u16(m.xml)});")
            w("}")
        else:
            w(f"CSmartPtr<{t}> {n}::{m.getter}() {{ return {f}; }}")
    w("")
    w(f"void {n}::Init()")
    w("{")
    for _, m, f in fields:
        w(f"    {init_line(m)}")
    if r.group == "text":
        w("    m_wszText.clear();")
    if r.nillable:
        w("    m_bIsNil = false;")
    if r.group == "choice":
        w("    m_wszChoiceSelectedElement.clear();")
    w("}")
    w("")
    w(f"void {n}::Cleanup()")
    w("{")
    for _, m, f in fields:
        if m.kind in ("collection", "abscollection", "list"):
            w(f"    {f} = nullptr;")
    w("}")
    w("")
    if fields or r.group == "text":
        w(f"void {n}::AccessProperty(int iPropertyIndex, bool bRead, LtXmlLib9::LtVariant& rValue)")
    else:
        w(f"void {n}::AccessProperty(int iPropertyIndex, bool, LtXmlLib9::LtVariant&)")
    w("{")
    w("    switch (iPropertyIndex)")
    w("    {")
    if r.group == "text":
        w("    case 0:")
        w("        Cirrobind::AccessText(m_wszText, bRead, rValue);")
        w("        return;")
    for i, m, f in fields:
        w(f"    case {i}:")
        if m.kind == "simple":
            w(f"        {f}.Access(bRead, rValue);")
        elif m.kind in ("child", "abstract"):
            w("        if (bRead)")
            w(f"            rValue.SetXmlObject({f});")
            w("        else")
            w(f"            Set{m.stem}(Cirrobind::VariantObject<{cpp_type(m)}>(rValue));")
        else:
            w(f"        Cirrobind::AccessCollection({f}, bRead, rValue);")
        w("        return;")
    w("    default:")
    w("        Cirrobind::ThrowUnknownPropertyIndex();")
    w("    }")
    w("}")
    w("")
    group = {"seq": 0, "text": 0, "choice": 1, "all": 2}[r.group]
    w(f"const LtXmlLib9Data::CParentElementInfo* {n}::GetClassInfoW() const")
    w("{")
    w("    return BuildMetaData(ms_pParentElementInfo, [] {")
    w(f"        return new LtXmlLib9Data::CParentElementInfo({group}, {1 if r.pseudo else 0}, {u16(r.element)}, {TNS}, "
      f"{0 if r.group == 'text' else -1}, {'false' if r.anyattr else 'true'}, {'true' if r.varrow else 'false'});")
    w("    });")
    w("}")
    w("")
    for kind, members, getter, slot in (
        ("CElementInfo", [(i, m) for i, m in r.indexed() if not m.attribute], "GetClassElementInfo", "ms_ppElementInfo"),
        ("CAttributeInfo", [(i, m) for i, m in r.indexed() if m.attribute], "GetClassAttributeInfo", "ms_ppAttributeInfo"),
    ):
        w(f"LtXmlLib9Data::{kind}* const* {n}::{getter}() const")
        w("{")
        w(f"    return BuildMetaData({slot}, [] {{")
        w(f"        return LtXmlLib9Data::MakeInfoArray<LtXmlLib9Data::{kind}>({{")
        for i, m in members:
            w(f"            {descriptor(r, i, m)},")
        w("        });")
        w("    });")
        w("}")
        w("")
    w(f"void {n}::CleanMetaData()")
    w("{")
    w("    CXmlGeneratedClass::CleanMetaData(ms_pParentElementInfo, ms_ppElementInfo, ms_ppAttributeInfo);")
    w("}")
    w("")


def define_collection(model, c, out):
    n, item = c.name, c.item
    w = out.append
    w(f"// {n}")
    w(f"{n}::{n}(const char16_t* lpctItemElementName, const char16_t* lpctNamespace, long nMinOccurs, long nMaxOccurs)")
    w(f"    : Cirrobind::CXmlCollectionCommonBase(lpctItemElementName, lpctNamespace, nMinOccurs, nMaxOccurs), "
      f"CInstanceMonitor({u16(n)})")
    w("{")
    w("}")
    w(f"{n}::{n}(const {n}& rhs) : Cirrobind::CXmlCollectionCommonBase(rhs), CInstanceMonitor({u16(n)}) {{}}")
    w(f"{n}& {n}::operator=(const {n}& rhs)")
    w("{")
    w("    Cirrobind::CXmlCollectionCommonBase::operator=(rhs);")
    w("    return *this;")
    w("}")
    w(f"{n}::~{n}() = default;")
    if item != "IPSTSVarrow":
        rid = model.records[item].id
        w(f"CSmartPtr<{item}> {n}::Add()")
        w("{")
        w(f"    auto pItem = LtXmlLib9::dynamic_pointer_cast<{item}>(CClassFactory::CreateClass({rid}, GetItemElementName().c_str()));")
        w("    AppendItem(pItem);")
        w("    return pItem;")
        w("}")
    if c.cyclic:
        w(f"void {n}::Add({item}* pItem)")
        w("{")
        w("    LtXmlLib9::CXmlGeneratedClass::RefuseCycle(this, pItem);")
        w("    AppendItem(pItem);")
        w("}")
        w(f"void {n}::AddAt(int nIndex, {item}* pItem)")
        w("{")
        w("    LtXmlLib9::CXmlGeneratedClass::RefuseCycle(this, pItem);")
        w("    AddItemAt(nIndex, pItem);")
        w("}")
    else:
        w(f"void {n}::Add({item}* pItem) {{ AppendItem(pItem); }}")
        w(f"void {n}::AddAt(int nIndex, {item}* pItem) {{ AddItemAt(nIndex, pItem); }}")
    w(f"void {n}::Remove({item}* pItem) {{ RemoveNode(pItem); }}")
    w(f"CSmartPtr<{item}> {n}::Item(int nIndex) const {{ return dynamic_cast<{item}*>(GetNodeAtIndex(nIndex)); }}")
    w(f"LtXmlLib9::CLtIterator<{item}> {n}::begin() const {{ return LtXmlLib9::CLtIterator<{item}>(this, 0); }}")
    w(f"LtXmlLib9::CLtIterator<{item}> {n}::end() const {{ return LtXmlLib9::CLtIterator<{item}>(); }}")
    w(f"void {n}::FromXml_Int(LtXmlLib9::CXmlReader& reader, const LtXmlLib9::CXmlSerializationContext& context)")
    w("{")
    if item == "IPSTSVarrow":
        w("    ReadAbstractItems(reader, context, &CClassFactory::IPSTSVarrowCreateObject);")
    elif model.records[item].pseudo:
        w(f"    ReadGroupItems(reader, context, &CClassFactory::CreateClass, {model.records[item].id});")
    else:
        w(f"    ReadItems(reader, context, &CClassFactory::CreateClass, {model.records[item].id});")
    w("}")
    w("")


def group_title(group_dir):
    return group_dir[0].upper() + group_dir[1:]


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = "\n".join(lines) + "\n"
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return  # unchanged: keep the time stamp so nothing rebuilds
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


HEADER_NOTE = "// Generated from the record tables by lib/bindings/records/generate_records.py; do not edit."


def emit(model, out_dir):
    all_names = sorted(list(model.records) + list(model.collections))
    fwd = [HEADER_NOTE, "#pragma once", "", "namespace ws", "{", "class CClassFactory;"]
    if model.abstract:
        fwd += [f"class {name};" for name in sorted(model.abstract.values())]
    fwd += [f"class {name};" for name in all_names] + ["} // namespace ws"]
    write(os.path.join(out_dir, "lib/bindings/Forward.h"), fwd)

    for group_dir, records, collections in model.groups:
        title = group_title(group_dir)
        h = [HEADER_NOTE, "#pragma once", "", '#include "lib/bindings/ClassFactory.h"',
             '#include "lib/bindings/Forward.h"', '#include "lib/bindings/records/RecordBase.h"']
        if any(r.varrow for r in records) or any(c.item == "IPSTSVarrow" for c in collections):
            h.append('#include "lib/bindings/interop/IPSTSVarrow.h"')
        h += ["", "namespace ws", "{"]
        for r in records:
            declare_record(r, h)
        for c in collections:
            declare_collection(c, h)
        h.append("} // namespace ws")
        write(os.path.join(out_dir, f"lib/bindings/{group_dir}/{title}Records.h"), h)

        cpp = [HEADER_NOTE, f'#include "lib/bindings/{group_dir}/{title}Records.h"', "",
               '#include "lib/bindings/Cirrobind.h"', "", "namespace ws", "{"]
        for r in records:
            define_record(r, cpp)
        for c in collections:
            define_collection(model, c, cpp)
        cpp.append("} // namespace ws")
        write(os.path.join(out_dir, f"lib/bindings/{group_dir}/{title}Records.cpp"), cpp)

    umbrella = [HEADER_NOTE, "#pragma once", "", "// Every web-service record, its collections and the class factories.", "",
                '#include "lib/bindings/ClassFactory.h"', '#include "lib/bindings/core/DocumentFactory.h"']
    umbrella += [f'#include "lib/bindings/{g}/{group_title(g)}Records.h"' for g, _, _ in model.groups]
    write(os.path.join(out_dir, "lib/bindings/Cirrobind.h"), umbrella)

    emit_factory(model, out_dir)


def emit_factory(model, out_dir):
    ids = {}
    for r in model.records.values():
        ids[r.id] = r.name
    for c in model.collections.values():
        ids[c.id] = c.name
    for cid, name in model.abstract.items():
        ids[cid] = name
    h = [HEADER_NOTE, "#pragma once", "", '#include "outside/LtXmlLib9U_vc80/LtXmlLib9.h"', "", "namespace ws", "{",
         "// Creates every record and collection of the schema by its class id.",
         "class CORVANA_VISIBLE CClassFactory : public LtXmlLib9::CClassfactoryBase", "{", "public:",
         "    enum ws_Classes", "    {", "        enumws_Classes_NONE = 0,"]
    for cid in sorted(ids):
        h.append(f"        enumws_Classes_{ids[cid]} = {cid},")
    h += ["    };", "",
          "    CClassFactory();",
          "    CClassFactory(const CClassFactory& rhs);",
          "    CClassFactory& operator=(const CClassFactory& rhs);",
          "    ~CClassFactory() override;", "",
          "    // Throws CLtException \"Invalid Class (NONE)\" for id 0 and \"Unknown Class id\" for an id",
          "    // that names no data class.",
          "    static CSmartPtr<LtXmlLib9::CXmlObjectBase> CreateClass(int eClassId, const char16_t* lpctElementName);",
          "    // Throws \"Invalid Class (NONE)\" for id 0 and \"Unknown Collection Class id\" for an id that",
          "    // names no collection.",
          "    static CSmartPtr<LtXmlLib9::CXmlCollectionBase> CreateClassCollection(int eClassId,",
          "                                                                          const char16_t* lpctItemElementName,",
          "                                                                          const char16_t* lpctNamespace,",
          "                                                                          long nMinOccurs, long nMaxOccurs);",
          "    // The schema has no enumerations: always throws.",
          "    static CSmartPtr<LtXmlLib9::CXmlCollectionBase> CreateEnumCollection(int eClassId,",
          "                                                                         const char16_t* lpctItemElementName,",
          "                                                                         const char16_t* lpctNamespace,",
          "                                                                         long nMinOccurs, long nMaxOccurs);"]
    if model.abstract:
        h += ["    // The concrete record for an element of the abstract type, chosen by its xsi:type; null when none.",
              "    static CSmartPtr<LtXmlLib9::CXmlObjectBase> IPSTSVarrowCreateObject(LtXmlLib9::CXmlElement* pElement);"]
    h += ["    // Frees the descriptors of every data class.", "    static void CleanMetaData();", "};",
          "} // namespace ws", "", "namespace Cirrobind", "{",
          "// The element name (UTF-8) by which each data class id is created and recognised as a",
          "// document root; null for ids that name no data class.",
          "extern CORVANA_VISIBLE const char* const g_apszElementNames[257];", "} // namespace Cirrobind"]
    write(os.path.join(out_dir, "lib/bindings/ClassFactory.h"), h)

    cpp = [HEADER_NOTE, '#include "lib/bindings/ClassFactory.h"', "", '#include "lib/bindings/Cirrobind.h"', "",
           "namespace ws", "{",
           "CClassFactory::CClassFactory() = default;",
           "CClassFactory::CClassFactory(const CClassFactory&) = default;",
           "CClassFactory& CClassFactory::operator=(const CClassFactory&) = default;",
           "CClassFactory::~CClassFactory() = default;", "",
           "CSmartPtr<LtXmlLib9::CXmlObjectBase> CClassFactory::CreateClass(int eClassId, const char16_t* lpctElementName)",
           "{", "    switch (eClassId)", "    {", "    case enumws_Classes_NONE:",
           "        throw LtXmlLib9::CLtException(u\"Invalid Class (NONE)\");"]
    for r in sorted(model.records.values(), key=lambda r: r.id):
        cpp += [f"    case {r.id}:", f"        return CSmartPtr<{r.name}>(new {r.name}(lpctElementName));"]
    cpp += ["    default:", "        throw LtXmlLib9::CLtException(u\"Unknown Class id\");", "    }", "}", "",
            "CSmartPtr<LtXmlLib9::CXmlCollectionBase> CClassFactory::CreateClassCollection(int eClassId,",
            "                                                                           const char16_t* lpctItemElementName,",
            "                                                                           const char16_t* lpctNamespace,",
            "                                                                           long nMinOccurs, long nMaxOccurs)",
            "{", "    switch (eClassId)", "    {", "    case enumws_Classes_NONE:",
            "        throw LtXmlLib9::CLtException(u\"Invalid Class (NONE)\");"]
    for c in sorted(model.collections.values(), key=lambda c: c.id):
        cpp += [f"    case {c.id}:",
                f"        return CSmartPtr<{c.name}>(new {c.name}(lpctItemElementName, lpctNamespace, nMinOccurs, nMaxOccurs));"]
    cpp += ["    default:", "        throw LtXmlLib9::CLtException(u\"Unknown Collection Class id\");", "    }", "}", "",
            "CSmartPtr<LtXmlLib9::CXmlCollectionBase> CClassFactory::CreateEnumCollection(int eClassId, const char16_t*,",
            "                                                                          const char16_t*, long, long)",
            "{",
            "    throw LtXmlLib9::CLtException(eClassId == enumws_Classes_NONE ? u\"Invalid Class (NONE)\"",
            "                                                                 : u\"Unknown Collection Class id\");",
            "}", "", "void CClassFactory::CleanMetaData()", "{"]
    for r in sorted(model.records.values(), key=lambda r: r.id):
        cpp.append(f"    {r.name}::CleanMetaData();")
    cpp += ["}", "} // namespace ws", "", "namespace Cirrobind", "{", "const char* const g_apszElementNames[257] = {"]
    names = ["nullptr"] * 257
    for r in model.records.values():
        names[r.id] = '"' + r.element + '"'
    for i in range(0, 257, 4):
        cpp.append("    " + " ".join(n + "," for n in names[i:i + 4]))
    cpp += ["};", "} // namespace Cirrobind"]
    write(os.path.join(out_dir, "lib/bindings/ClassFactory.cpp"), cpp)

    # For the tests, which fill every member of every record generically.
    items = [HEADER_NOTE, '#include "lib/bindings/records/tests/record_filler.h"', "", "namespace Cirrobind::testing", "{",
             "const std::map<std::u16string, int>& CollectionItemClassIds()", "{",
             "    static const std::map<std::u16string, int> ids = {"]
    for c in sorted(model.collections.values(), key=lambda c: c.id):
        item_id = 0 if c.item == "IPSTSVarrow" else model.records[c.item].id
        items.append(f"        {{{u16(c.name)}, {item_id}}},")
    items += ["    };", "    return ids;", "}", "} // namespace Cirrobind::testing"]
    write(os.path.join(out_dir, "lib/bindings/CollectionItemIds.cpp"), items)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder of the generated files")
    parser.add_argument("tables", nargs="+", help="group=path of each group's table, in load order")
    args = parser.parse_args()
    model = Model()
    try:
        for spec in args.tables:
            group_dir, _, path = spec.partition("=")
            read_table(model, group_dir, path)
        check(model)
        emit(model, args.out)
    except (TableError, OSError) as error:
        print(f"generate_records: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
