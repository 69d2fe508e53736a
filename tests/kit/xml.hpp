#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.hpp"

// The little XML the test kit's runner reads and writes: GoogleTest's result
// files in, one JUnit file out. Elements, attributes, character data, CDATA
// sections and the five named and the numeric character references; comments
// and processing instructions are passed over. A document type declaration is
// refused: GoogleTest writes none, and its entities are not expanded here.

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlElement> children;
    // The character data directly inside, references and CDATA decoded.
    std::string text;

    // The value of the attribute, or nothing when the element has none.
    const std::string* attribute(std::string_view attributeName) const;
};

// Reads a whole document (UTF-8) into its root element. On failure, the
// message names the byte offset and what was wrong there.
std::optional<Failure> parseXml(std::string_view document, XmlElement& root);

// Appends text as XML character data (in an element) or as an attribute value
// (between double quotes). Bytes that start no valid UTF-8 sequence, encoded
// surrogates and the characters XML 1.0 forbids (controls other than tab,
// line feed and carriage return; U+FFFE and U+FFFF) become U+FFFD, so that
// anything a test printed gives a well-formed file.
enum class XmlPlace { text, attribute };
void appendXmlEscaped(std::string& out, std::string_view text, XmlPlace place);
