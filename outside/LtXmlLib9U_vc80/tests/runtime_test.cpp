// The runtime's own pieces: base64, simple-value conversions, the XML
// writer and the document parser.

#include "outside/LtXmlLib9U_vc80/DocumentFile.h"
#include "outside/LtXmlLib9U_vc80/LtXmlLib9.h"
#include "outside/LtXmlLib9U_vc80/XmlWriter.h"
#include "platform/fs/paths.h"
#include "testing/scoped_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace LtXmlLib9;

struct CBase64Case
{
    std::vector<std::uint8_t> bytes;
    std::string text;
};

class Base64 : public testing::TestWithParam<CBase64Case>
{
};

// Base64 packs three bytes into four letters of six bits each. The bytes 4d 61 6e split into 19,
// 22, 5 and 46, which spell "TWFu". A lone 4d leaves two bits over, filled with zeros to make 16,
// so it becomes "TQ==".
TEST_P(Base64, EncodesAndDecodesBothWays)
{
    const CBinaryData data(GetParam().bytes);
    EXPECT_EQ(data.ToBase64(), GetParam().text);
    EXPECT_EQ(CBinaryData::FromBase64(GetParam().text), data);
}

// The lengths cover zero to four bytes, so both forms of padding, none at all, and a second group
// after a full one. The last case also needs the letter "/", which stands for 63.
INSTANTIATE_TEST_SUITE_P(Lengths, Base64,
                         testing::Values(CBase64Case{{}, ""}, CBase64Case{{0x4d}, "TQ=="},
                                         CBase64Case{{0x4d, 0x61}, "TWE="},
                                         CBase64Case{{0x4d, 0x61, 0x6e}, "TWFu"},
                                         CBase64Case{{0xff, 0xfe, 0x00, 0x01}, "//4AAQ=="}));

TEST(Base64, AcceptsBlanksAndRefusesEverythingElseThatIsNotBase64)
{
    EXPECT_EQ(CBinaryData::FromBase64(" TW\nFu ").ToBase64(), "TWFu");
    // In order: padding one short, one letter that cannot fill a byte, data after the padding, a
    // letter outside the alphabet, padding in front, and a last group left unpadded.
    for (const char* bad : {"TQ=", "T===", "TQ==TQ==", "TW!u", "=TWF", "TWF"})
    {
        EXPECT_THROW(CBinaryData::FromBase64(bad), CLtException) << bad;
    }
}

TEST(BinaryData, CopiesShareOneBuffer)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    const CBinaryData a(bytes, 3);
    const CBinaryData b = a;
    EXPECT_TRUE(a.SharesBufferWith(b));
    EXPECT_EQ(CBinaryData().GetLength(), 0u);
}

TEST(SimpleValues, WhitespaceRules)
{
    // Preserve still normalizes line ends: the pair \r\n becomes one \n, and so does a lone \r.
    EXPECT_EQ(CWhitespaceUtils::Preserve(u"a\r\nb\r"), u"a\nb");
    EXPECT_EQ(CWhitespaceUtils::Replace("a\tb\nc"), "a b c");
    // Collapse goes further than Replace: a run of mixed blanks shrinks to one space, and the
    // blanks at both ends go.
    EXPECT_EQ(CWhitespaceUtils::Collapse("  a \t\n b  "), "a b");
}

TEST(SimpleValues, NumbersAndBooleansAreParsedStrictly)
{
    EXPECT_EQ(lexical::ParseI4("-2147483648"), -2147483648LL);
    EXPECT_EQ(lexical::ParseI4("+7"), 7);
    EXPECT_EQ(lexical::ParseI8("9223372036854775807"), 9223372036854775807LL);
    // 2147483648 is one above the largest 32-bit value, so it must be refused rather than wrapped
    // to a negative number. The others check that the whole text has to be a plain decimal number
    // with at most one sign.
    for (const char* bad : {"", "2147483648", "1.5", "12 3", "+-1", "0x10", "--1"})
    {
        EXPECT_THROW(lexical::ParseI4(bad), CLtException) << bad;
    }
    EXPECT_TRUE(lexical::ParseBoolean("1"));
    EXPECT_FALSE(lexical::ParseBoolean("false"));
    // The spelling is case-sensitive, as in XML Schema, where the words are "true" and "false".
    EXPECT_THROW(lexical::ParseBoolean("TRUE"), CLtException);
}

TEST(XmlWriter, DeclaresEachNamespaceOnceWhereItIsFirstNeeded)
{
    CXmlSerializationContext context;
    // The context supplies "ws" for urn:t, while urn:other has no alias, so the writer has to make
    // up a prefix for it.
    context.GetNamespaceAliases().Add(u"ws", u"urn:t");
    CXmlWriter writer(context);
    writer.StartElement("urn:t", "a");
    writer.StartElement("urn:t", "b");
    // The newline must come out as &#xA;, since a parser turns a literal newline in an attribute
    // value into a space.
    writer.Attribute("urn:other", "x", "1 & \"2\"\n");
    writer.Attribute("", "y", "3");
    writer.StartElement("", "plain");
    // A bare \r in text would be read back as \n, so it is written as &#xD;.
    writer.Text("<t>\r");
    writer.EndElement();
    writer.EndElement();
    // The prefix ns1 was declared on "b" and went out of scope with it, so "c" has to declare
    // urn:other again. The counter of made-up prefixes does not go back, hence ns2. The prefix ws
    // is still in scope from "a" and is not repeated.
    writer.StartElement("urn:other", "c");
    writer.EndElement();
    writer.EndElement();
    EXPECT_EQ(
        writer.Output(),
        "<ws:a xmlns:ws=\"urn:t\"><ws:b xmlns:ns1=\"urn:other\" ns1:x=\"1 &amp; "
        "&quot;2&quot;&#xA;\" "
        "y=\"3\"><plain>&lt;t&gt;&#xD;</plain></ws:b><ns2:c xmlns:ns2=\"urn:other\"/></ws:a>");
}

TEST(XmlWriter, RefusesCharactersXmlCannotCarry)
{
    std::string out;
    EXPECT_THROW(AppendEscaped(out, std::string("a\x01", 2), false), CLtException);
    // The bytes EF BF BF are well-formed UTF-8 for U+FFFF, which XML nevertheless excludes, so
    // checking the encoding alone would not be enough.
    EXPECT_THROW(AppendEscaped(out, "\xEF\xBF\xBF", false), CLtException);
    std::string fine;
    AppendEscaped(fine, "tab\tok", false);
    EXPECT_EQ(fine, "tab\tok");
}

TEST(XmlWriter, WritesOnlyXmlNames)
{
    // The names beyond ASCII are U+00E9 on both sides of a letter, U+00B7, which may stand inside
    // a name but not start one, and U+10000 in four bytes. The literal before "b" is split because
    // "b" is a hex digit and would otherwise be taken into the escape.
    for (const char* good : {"a", "_x", "a-b.c9", "\xC3\xA9t\xC3\xA9",
                             "a\xC2\xB7"
                             "b",
                             "\xF0\x90\x80\x80"})
    {
        EXPECT_TRUE(IsXmlName(good)) << good;
    }
    // The byte cases are U+00D7, a sign in the middle of a range of letters; C0 81, an overlong
    // form of U+0001; C3 with its second byte missing; and ED A0 80, which encodes the surrogate
    // U+D800.
    for (const char* bad : {"", "1a", "-a", ".a", "a:b", "a b", "a>", "a\"", "\xC3\x97", "\xC0\x81",
                            "\xC3", "\xED\xA0\x80"})
    {
        EXPECT_FALSE(IsXmlName(bad)) << bad;
    }
    CXmlSerializationContext context;
    // Adding the alias does not throw here; the bad prefix is refused once an element needs it.
    context.GetNamespaceAliases().Add(u"a b", u"urn:t");
    CXmlWriter writer(context);
    EXPECT_THROW(writer.StartElement("", "a><b"), CLtException);
    EXPECT_THROW(writer.StartElement("urn:t", "a"), CLtException) << "the prefix is no name";
    CXmlWriter plain(CXmlSerializationContext::m_defaultContext);
    plain.StartElement("", "a");
    EXPECT_THROW(plain.Attribute("", "x=\"1\" y", "2"), CLtException);
    // The refused attribute left nothing behind, not even a blank: the name is checked before
    // output is appended, and the start tag is still open.
    EXPECT_EQ(plain.Output(), "<a");
}

TEST(XmlDocument, ParsesAndRefusesDocumentTypes)
{
    CXmlDocument document(CXmlSerializationContext::m_defaultContext);
    // The plain "1" and the CDATA "2" must join into one text, "12", and the comment between "b"
    // and "c" must not count as a sibling element.
    document.LoadXml(
        u"<a xmlns=\"urn:x\" xmlns:p=\"urn:p\"><b>1<![CDATA[2]]></b><!-- c --><c/></a>");
    CXmlElement* pRoot = document.GetDocumentElement();
    EXPECT_EQ(pRoot->GetNamespaceURI(), u"urn:x");
    EXPECT_EQ(pRoot->GetFirstElement()->GetText(), u"12");
    EXPECT_EQ(pRoot->GetFirstElement()->GetNextSiblingElement()->GetLocalName(), u"c");
    EXPECT_EQ(pRoot->LookupNamespaceURI(u"p"), u"urn:p");
    EXPECT_THROW(document.LoadXml(u"<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>"),
                 CLtException);
    EXPECT_THROW(document.LoadXml(u"<a><b></a>"), CLtException);
    // The two refused loads above must not have replaced the tree, so the root is still the first
    // document's.
    EXPECT_EQ(document.GetDocumentElement()->GetLocalName(), u"a")
        << "a failed load keeps the document it had";
}
// Only a regular file within the document limit is read; anything else is
// refused with the runtime's exception before it is read.
class DocumentFiles : public testing::Test
{
protected:
    std::u16string Path(const char* lpszName) const
    {
        return platform::fs::WideFromPath(m_root.Root() / lpszName);
    }
    // Turns the outcome of a load into text, so that a test can compare the exact refusal. An
    // exception of another type gets a text of its own and cannot pass for the runtime's.
    std::u16string MessageOfLoad(const std::u16string& path)
    {
        CXmlDocument document(CXmlSerializationContext::m_defaultContext);
        try
        {
            document.Load(path.c_str());
        }
        catch (const CLtException& e)
        {
            return e.GetMsg();
        }
        catch (...)
        {
            return u"<another exception>";
        }
        return u"<no exception>";
    }

    // Each test runs on a fresh fixture object, so files made under this root belong to one test.
    corvana::testing::ScopedRoot m_root;
};

TEST_F(DocumentFiles, ReadsARegularFile)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(m_root.Root() / "a.xml") << "<a><b/></a>";
    CXmlDocument document(CXmlSerializationContext::m_defaultContext);
    document.Load(Path("a.xml").c_str());
    EXPECT_EQ(document.GetDocumentElement()->GetFirstElement()->GetLocalName(), u"b");
}

TEST_F(DocumentFiles, RefusesWhatIsNoFile)
{
    EXPECT_EQ(MessageOfLoad(Path("")), u"Not a file: " + Path("")) << "the folder itself";
    EXPECT_EQ(MessageOfLoad(u"/dev/zero"), u"Not a file: /dev/zero");
    // Opening a pipe for reading normally blocks until a writer comes, so a load that opened it
    // that way before checking its type would hang the test.
    ASSERT_EQ(mkfifo((m_root.Root() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(MessageOfLoad(Path("pipe")), u"Not a file: " + Path("pipe"))
        << "a pipe without a writer is refused, not waited on";
    EXPECT_EQ(MessageOfLoad(Path("missing.xml")),
              u"Failed to open the file " + Path("missing.xml"));
}

TEST_F(DocumentFiles, RefusesADocumentAboveTheLimit)
{
    const auto path = m_root.Root() / "huge.xml";
    std::ofstream(path) << "<a/>";
    // Growing the file with truncate sets its size to one byte above the limit without writing
    // that much data. The message compared below shows that the size was refused, not the zero
    // bytes that fill the file.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxDocumentBytes + 1)), 0);
    EXPECT_EQ(MessageOfLoad(Path("huge.xml")),
              u"The XML document is too large: " + Path("huge.xml"));
    CXmlDocument document(CXmlSerializationContext::m_defaultContext);
    const std::string text(kMaxDocumentBytes + 1, ' ');
    EXPECT_THROW(document.LoadXmlUtf8(text), CLtException);
}
// The reader's view of an element: its name, namespace and attributes, then
// the text of an element named "t" or its children, and "!" where the
// children stood among text that is not blank.
std::string Walk(CXmlReader& reader)
{
    // The reader must stand on an element when Walk is called. On return it has moved past that
    // element, to the next sibling or to none, which is what ends the loop below. Name and
    // attributes are taken first, before ReadText or Enter moves the reader on.
    const CXmlElement& element = *reader.Current();
    std::string out = std::string("{") + element.NamespaceUtf8() + "}" + element.LocalNameUtf8();
    for (const auto& attribute : element.GetAttributes())
    {
        out += std::string(" {") + attribute.lpszNamespace + "}" + attribute.lpszName + "=" +
               attribute.value;
    }
    if (std::string(element.LocalNameUtf8()) == "t")
    {
        return out + " '" + std::string(reader.ReadText()) + "'";
    }
    out += " (";
    reader.Enter();
    while (reader.Current())
    {
        out += Walk(reader) + ";";
    }
    // Stray text is asked for after the last child and before Leave, because text such as the "y"
    // in <a><b/>y</a> is only met once the children are through.
    out += reader.HasStrayText() ? "!)" : ")";
    reader.Leave();
    return out;
}

struct CWalkCase
{
    const char* lpszName;
    std::string xml;
    std::string view;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const CWalkCase& c, std::ostream* os)
{
    *os << c.lpszName;
}

class Readers : public testing::TestWithParam<CWalkCase>
{
};

// The stream and the tree of a parsed document give the record reader the same view.
TEST_P(Readers, StreamAndTreeSeeTheSameDocument)
{
    CXmlStreamReader stream(GetParam().xml.data(), GetParam().xml.size(), false);
    std::string fromStream;
    // The stream is walked inside the callback given to Read, while the tree below is walked
    // directly. Each is compared with the written view, so a mistake shared by both would still
    // show.
    stream.Read([&] { fromStream = Walk(stream); });
    EXPECT_EQ(fromStream, GetParam().view);

    CXmlDocument document(CXmlSerializationContext::m_defaultContext);
    document.LoadXmlUtf8(GetParam().xml);
    CXmlTreeReader tree(document.GetDocumentElement());
    EXPECT_EQ(Walk(tree), GetParam().view);
}

// In the second case "x" has no namespace although a default is declared, since defaults do not
// apply to attributes. The empty xmlns takes "b" out of urn:d, "c" is back in it, and the
// declarations are not listed as attributes. In the last case the tab and newline survive because
// they are character references.
INSTANTIATE_TEST_SUITE_P(
    Documents, Readers,
    testing::Values(CWalkCase{"Empty", "<a/>", "{}a ()"},
                    CWalkCase{"NamespacesAndAttributes",
                              "<p:a xmlns:p='urn:p' xmlns='urn:d' x='1 &amp; 2' p:y='&lt;&#x41;'>"
                              "<b xmlns='' z=\"'\"/><c/></p:a>",
                              "{urn:p}a {}x=1 & 2 {urn:p}y=<A ({}b {}z=' ();{urn:d}c ();)"},
                    CWalkCase{"TextAndCdata", "<a><t>x &amp; <![CDATA[<y>]]> z</t><t/></a>",
                              "{}a ({}t 'x & <y> z';{}t '';)"},
                    CWalkCase{"BlanksAndCommentsAreNoText", "<a>\n <!-- c --> <b/>\r\n<?pi x?></a>",
                              "{}a ({}b ();)"},
                    CWalkCase{"StrayText", "<a>x<b/></a>", "{}a ({}b ();!)"},
                    CWalkCase{"StrayTextAfterTheLastChild", "<a><b/>y</a>", "{}a ({}b ();!)"},
                    CWalkCase{"AttributeBlanks", "<a v='&#9;x&#10;y z'/>", "{}a {}v=\tx\ny z ()"}),
    [](const auto& info) { return std::string(info.param.lpszName); });

// A document many chunks long, with texts and attributes across the chunks'
// borders, reads whole and in order.
TEST(StreamReader, ReadsAcrossChunks)
{
    std::string xml = "<list>";
    std::string expected = "{}list (";
    for (int i = 0; i < 3000; ++i)
    {
        // The run of "v" goes from 0 to 96 letters, so items differ in length and chunk borders
        // fall at different places in them. For i = 100 the value is "vvv&<100".
        const std::string value =
            std::string(static_cast<std::size_t>(i % 97), 'v') + "&<" + std::to_string(i);
        // The substr cuts the two signs and the number off the value again, so they can be written
        // escaped. For i = 100 it keeps 8 - 2 - 3 = 3 letters and writes "vvv&amp;&lt;100".
        xml += "<item n='" + std::to_string(i) + "&amp;'><t>" +
               value.substr(0, value.size() - 2 - std::to_string(i).size()) + "&amp;&lt;" +
               std::to_string(i) + "</t></item>";
        expected += "{}item {}n=" + std::to_string(i) + "& ({}t '" + value + "';);";
    }
    xml += "</list>";
    expected += ")";
    // Guards the test itself: a document that became too short would no longer cross several
    // borders.
    ASSERT_GT(xml.size(), std::size_t{3} * 65536);
    CXmlStreamReader reader(xml.data(), xml.size(), false);
    std::string view;
    reader.Read([&] { view = Walk(reader); });
    EXPECT_EQ(view, expected);
}

// A text stays whole when the batch of events that holds it is replaced
// before the reader hands it out, or while it is being read.
TEST(StreamReader, KeepsATextPastTheBatchThatHeldIt)
{
    // The fillers are longer than 65536 bytes and the long text is more than twice that, so what
    // follows a text cannot fit beside it in one block of that size.
    const std::string blanks(70000, ' ');
    const std::string comment = "<!--" + std::string(70000, 'c') + "-->";
    const std::string longText(150000, 'x');
    const struct
    {
        const char* lpszName;
        std::string xml;
        std::string view;
    } cases[] = {
        {"BlanksAfterTheText", "<a><t>one</t>" + blanks + "<t>two</t></a>",
         "{}a ({}t 'one';{}t 'two';)"},
        {"CommentAfterTheText", "<a><t>one &amp; two</t>" + comment + "<b/></a>",
         "{}a ({}t 'one & two';{}b ();)"},
        {"TextOverSeveralBatches", "<a><t>" + longText + "&amp;</t>" + blanks + "</a>",
         "{}a ({}t '" + longText + "&';)"},
    };
    for (const auto& c : cases)
    {
        CXmlStreamReader reader(c.xml.data(), c.xml.size(), false);
        std::string view;
        reader.Read([&] { view = Walk(reader); });
        EXPECT_EQ(view, c.view) << c.lpszName;
    }
}

TEST(StreamReader, TakesTheEncodingFromTheBytesOrFromTheWideText)
{
    const std::u16string text = u"<?xml version='1.0' encoding='UTF-16'?><a v='\u00e9\u20ac'/>";
    // FF FE is the byte order mark of little-endian UTF-16, so the loop below writes the low byte
    // first: U+20AC becomes AC, then 20.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text)
    {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    CXmlStreamReader fromBytes(bytes.data(), bytes.size(), false);
    // The reader already stands on the root element once it is constructed. U+00E9 and U+20AC come
    // out as UTF-8, in two and three bytes.
    EXPECT_EQ(fromBytes.Current()->GetAttributes().at(0).value, "\xC3\xA9\xE2\x82\xAC");
    CXmlStreamReader fromWide(text.c_str());
    EXPECT_EQ(fromWide.Current()->GetAttributes().at(0).value, "\xC3\xA9\xE2\x82\xAC")
        << "wide text is already decoded, whatever its declaration says";
}

TEST(StreamReader, ResolvesPrefixesWhereTheElementStands)
{
    const std::string xml = "<a xmlns:p='urn:1'><b xmlns:p='urn:2' xmlns='urn:d'/><c/></a>";
    CXmlStreamReader reader(xml.data(), xml.size(), false);
    std::u16string ns;
    reader.Enter();
    // The declarations on "b" itself count for "b", and its urn:2 hides the urn:1 of the parent.
    EXPECT_TRUE(reader.Current()->FindNamespaceURI(u"p", ns));
    EXPECT_EQ(ns, u"urn:2");
    // An empty prefix asks for the default namespace.
    EXPECT_TRUE(reader.Current()->FindNamespaceURI(u"", ns));
    EXPECT_EQ(ns, u"urn:d");
    // Entering and leaving the empty "b" moves the reader on to its sibling "c".
    reader.Enter();
    reader.Leave();
    ASSERT_TRUE(reader.Current());
    EXPECT_EQ(std::string(reader.Current()->LocalNameUtf8()), "c");
    EXPECT_TRUE(reader.Current()->FindNamespaceURI(u"p", ns));
    EXPECT_EQ(ns, u"urn:1") << "a sibling's declarations are out of scope";
    // The default namespace was declared on "b" alone, so at "c" there is none and the lookup
    // reports false.
    EXPECT_FALSE(reader.Current()->FindNamespaceURI(u"", ns));
    EXPECT_FALSE(reader.Current()->FindNamespaceURI(u"q", ns));
    EXPECT_THROW(reader.Current()->GetFirstElement(), CLtInvalidStateException)
        << "an element of a stream has no tree";
}

struct CRefusedStream
{
    const char* lpszName;
    std::string xml;
    std::u16string message; // a part of the expected message
};

void PrintTo(const CRefusedStream& c, std::ostream* os)
{
    *os << c.lpszName;
}

class StreamRefusals : public testing::TestWithParam<CRefusedStream>
{
};

// What the reader refuses, a malformation anywhere in the document wins over
// whatever the records refused first.
TEST_P(StreamRefusals, MalformedDocumentsAreReportedAsSuch)
{
    // The reader is built inside the try as well, since a document may be refused before Read is
    // called.
    const std::u16string message = [&]() -> std::u16string
    {
        try
        {
            CXmlStreamReader reader(GetParam().xml.data(), GetParam().xml.size(), false);
            // The callback throws at once without consuming the document. A malformation further
            // on can therefore only be reported if Read goes on to the end before it lets the
            // callback's exception out.
            reader.Read([] { throw CLtException(u"refused by the records"); });
        }
        catch (const CLtException& e)
        {
            return e.GetMsg();
        }
        return u"<no exception>";
    }();
    EXPECT_NE(message.find(GetParam().message), std::u16string::npos)
        << std::string(message.begin(), message.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamRefusals,
    testing::Values(CRefusedStream{"NotXml", "hello", u"Malformed XML at line 1"},
                    CRefusedStream{"Empty", "", u"Malformed XML"},
                    CRefusedStream{"Unclosed", "<a><b></a>", u"Malformed XML at line 1"},
                    CRefusedStream{"LateMalformation",
                                   "<a>" + std::string(200000, ' ') + "\n<b>&undefined;</b></a>",
                                   u"Malformed XML at line 2"},
                    CRefusedStream{"SecondRoot", "<a/><b/>", u"Malformed XML"},
                    CRefusedStream{"HaltedOnAnUndecodableByte",
                                   std::string("<?xml version=\"1.0\" encoding=\"UTF-7\"?><a\x01"
                                               " xmlns=\"urn:x\"/>"),
                                   u"Malformed XML"},
                    CRefusedStream{"DocumentType", "<!DOCTYPE a [<!ENTITY e 'e'>]><a>&e;</a>",
                                   u"Document type declarations are not accepted"},
                    CRefusedStream{"WellFormed", "<a><b/></a>", u"refused by the records"}),
    [](const auto& info) { return std::string(info.param.lpszName); });

TEST_F(DocumentFiles, AStreamReadsOnlyRegularFiles)
{
    EXPECT_THROW(CXmlStreamReader::OpenFile(u"/dev/zero"), CLtException);
    EXPECT_THROW(CXmlStreamReader::OpenFile(Path("").c_str()), CLtException);
    std::ofstream(m_root.Root() / "a.xml") << "<a><b/></a>";
    auto pReader = CXmlStreamReader::OpenFile(Path("a.xml").c_str());
    std::string view;
    // The walk has to run inside Read, and the reader is owned by pReader, which outlives the
    // call.
    pReader->Read([&] { view = Walk(*pReader); });
    EXPECT_EQ(view, "{}a ({}b ();)");
}
} // namespace
