/*
 * Checks the XML reader and the escaper, first each alone against fixed strings and then together.
 * The reader's tests cover one document that uses nearly every feature and a list of inputs that
 * must fail. The last test escapes text into a small document, parses it and compares what comes
 * back, so a change to one side that the other does not follow shows up there.
 */
#include "tests/kit/xml.hpp"

#include <gtest/gtest.h>

namespace {

// The text of a is gathered from both sides of its comment, processing instruction and child b:
// two references, the section "<&", then "]]>" from "]]&gt;", the section "x", and two line ends,
// CR LF and CR alone, each read as one line feed.
TEST(ParseXml, DecodesReferencesSectionsAndLineEnds) {
    XmlElement root;
    const std::string document =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- before -->\n"
        "<a x='1 &amp; 2' y=\"&lt;&#x41;&#66;&gt;&#xE9;\" z=\"one\r\ntwo\tthree\nfour\">"
        "t&quot;&apos;<![CDATA[<&]]>]]&gt;<![CDATA[x]]><b/><!-- inside --><?pi x?>line\r\nend\r"
        "<c k = \"v\" >in c</c ></a>\n<!-- after -->\n";
    // parseXml returns a failure or nothing, so false here means that it succeeded. The assertion
    // stops the test before the lookups below are dereferenced.
    ASSERT_FALSE(parseXml(document, root));
    EXPECT_EQ(root.name, "a");
    ASSERT_EQ(root.attributes.size(), 3u);
    EXPECT_EQ(*root.attribute("x"), "1 & 2");
    EXPECT_EQ(*root.attribute("y"), "<AB>\xC3\xA9");
    // CR LF, tab and line feed each become one blank.
    EXPECT_EQ(*root.attribute("z"), "one two three four");
    EXPECT_EQ(root.attribute("w"), nullptr);
    // GoogleTest writes "]]>" inside a section as "]]>]]&gt;<![CDATA[".
    EXPECT_EQ(root.text, "t\"'<&]]>xline\nend\n");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].name, "b");
    EXPECT_TRUE(root.children[0].children.empty());
    EXPECT_EQ(root.children[1].text, "in c");
    EXPECT_EQ(*root.children[1].attribute("k"), "v");
}

TEST(ParseXml, RefusesWhatIsNotWellFormed) {
    const std::string cases[] = {
        "",
        "text",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a x=1/>",
        "<a x='1'y='2'/>",
        "<a x='1' x='2'/>",
        "<a x='<'/>",
        "<a x='1/>",
        "<a>&bogus;</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>&#x110000;</a>",
        "<a>&#12</a>",
        "<a>&#;</a>",
        "<a>fish & chips</a>",
        "<a>]]></a>",
        "<a><![CDATA[open</a>",
        "<a><!-- open</a>",
        "<a/><b/>",
        "<a/>text",
        "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
        "<1a/>",
        "<" + std::string(99, 'a'),
        [] {
            // Well-formed, but 100 levels deep where the reader stops at 64.
            std::string deep;
            for (int i = 0; i < 100; ++i) {
                deep += "<a>";
            }
            for (int i = 0; i < 100; ++i) {
                deep += "</a>";
            }
            return deep;
        }(),
    };
    for (const std::string& document : cases) {
        XmlElement root;
        EXPECT_TRUE(parseXml(document, root)) << document;
    }
    XmlElement root;
    // Bytes 0 to 2 are "<a>", 3 is the line feed and 4 to 6 are "</b". The closing name is
    // compared after it has been read, so the failure names the '>' at byte 7.
    const std::optional<Failure> failure = parseXml("<a>\n</b>", root);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "at byte 7: </b> does not close <a>");
}

// In an element the quotes, line feed and tab stay as they are; in an attribute they must be
// written as references. The carriage return is a reference in both, and the single quote in
// neither.
TEST(AppendXmlEscaped, WritesTheFiveSpecialCharactersAndLineEndsAsReferences) {
    std::string text;
    appendXmlEscaped(text, "<a & \"b\" 'c'\n\r\t>", XmlPlace::text);
    EXPECT_EQ(text, "&lt;a &amp; \"b\" 'c'\n&#13;\t&gt;");
    std::string attribute;
    appendXmlEscaped(attribute, "<a & \"b\" 'c'\n\r\t>", XmlPlace::attribute);
    EXPECT_EQ(attribute, "&lt;a &amp; &quot;b&quot; 'c'&#10;&#13;&#9;&gt;");
}

// Whatever the bytes, the escaped text reads back, in an element and in an
// attribute, as the text with each character XML forbids replaced by U+FFFD.
TEST(AppendXmlEscaped, ReadsBackAsTheTextWithForbiddenCharactersReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The explicit length of 5 keeps the NUL and the x after it, where a plain literal would end
    // at the NUL. Two stray bytes give two replacements, but the three bytes of an encoded
    // surrogate give one, as they are decoded as one unit.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"<a & b> \"q\" 'a'", "<a & b> \"q\" 'a'"},
        {"]]> and ]]", "]]> and ]]"},
        {"line\nnext\r\nthird\rfourth\tx", "line\nnext\r\nthird\rfourth\tx"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {std::string("nul\0x", 5), "nul" + fffd + "x"},
        {"bell\x07 escape\x1B", "bell" + fffd + " escape" + fffd},
        {"\xFF\xFE", fffd + fffd},
        {"\xC3", fffd},
        {"\xED\xA0\x80", fffd},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd},
        {fffd, fffd},
    };
    // The same input goes in as attribute and as text, because the two places escape differently
    // but must read back alike.
    for (const auto& [input, expected] : cases) {
        std::string document = "<e a=\"";
        appendXmlEscaped(document, input, XmlPlace::attribute);
        document += "\">";
        appendXmlEscaped(document, input, XmlPlace::text);
        document += "</e>";
        XmlElement root;
        ASSERT_FALSE(parseXml(document, root)) << document;
        EXPECT_EQ(*root.attribute("a"), expected) << document;
        EXPECT_EQ(root.text, expected) << document;
    }
}

}  // namespace
