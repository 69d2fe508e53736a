/*
 * Reads a UTF-8 document into a tree of XmlElement by recursive descent and, in the other
 * direction, escapes text so that it can be put into such a document. Reading moves one cursor,
 * `at`, forward over a view of the document; a step that meets something unexpected returns a
 * Failure naming the cursor's byte, and its callers pass that up unchanged. element() reads a
 * start tag and hands over to content(), which calls element() again for a child, so nesting in
 * the document is nesting on the stack. Escaping shares allowedCharacter() with the reading of
 * numeric references.
 */
#include "tests/kit/xml.hpp"

#include "base/wtf8.hpp"

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Deeper than any result file; keeps a hostile file from exhausting the stack.
constexpr int maximumDepth = 64;

// Goes through UTF-16 because the shared encoder takes that. U+1F600 less 0x10000 is 0xF600, whose
// upper bits give 0xD83D and lower ten bits 0xDE00. The caller has already refused surrogates and
// values above U+10FFFF, for which this split would not hold.
void appendUtf8(std::string& out, char32_t c) {
    std::u16string units;
    if (c >= 0x10000) {
        units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        units += static_cast<char16_t>(c);
    }
    out += wtf8FromUtf16(units);
}

// A character XML 1.0 allows in a document.
bool allowedCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Works on bytes, not characters: each byte from 0x80 up passes, so a UTF-8 letter outside ASCII
// goes through whole without being looked up. The cast is needed where char is signed and such
// bytes compare as negative.
bool nameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool nameCharacter(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Reader {
public:
    explicit Reader(std::string_view document) : text(document) {}

    std::optional<Failure> document(XmlElement& root) {
        // The byte order mark is stepped over, not cut off, so offsets in failures still count
        // from the document's first byte.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            at = 3;
        }
        if (auto failure = miscellany(true)) {
            return failure;
        }
        if (!startsWith("<")) {
            return fail("no root element");
        }
        if (auto failure = element(root, 0)) {
            return failure;
        }
        // With false, a "<!" that opens no comment is left in place, and the test for the end of
        // the text then refuses it.
        if (auto failure = miscellany(false)) {
            return failure;
        }
        if (at != text.size()) {
            return fail("more after the root element");
        }
        return std::nullopt;
    }

private:
    std::string_view text;
    std::size_t at = 0;

    // Reports the cursor as it stands, so a caller must fail before moving it if the message is to
    // point at the offending byte.
    Failure fail(std::string_view what) const {
        return Failure{"at byte " + std::to_string(at) + ": " + std::string(what)};
    }

    // Needs `at` to be no greater than the text's size, since substr throws beyond it. At the very
    // end the view is empty and no non-empty prefix matches, so callers need no bounds check of
    // their own.
    bool startsWith(std::string_view s) const { return text.substr(at, s.size()) == s; }

    void skipBlanks() {
        while (at < text.size() && blank(text[at])) {
            ++at;
        }
    }

    // Moves past the next `end`; false when the text ends first.
    bool skipPast(std::string_view end) {
        // When nothing is found the cursor stays where it was, so the failure for an unterminated
        // comment names the comment's start, not the end of the document.
        const std::size_t found = text.find(end, at);
        if (found == std::string_view::npos) {
            return false;
        }
        at = found + end.size();
        return true;
    }

    // Blanks, comments and processing instructions around the root element.
    std::optional<Failure> miscellany(bool beforeRoot) {
        for (;;) {
            skipBlanks();
            // The XML declaration is passed over here too, so the encoding it names has no effect.
            if (startsWith("<?")) {
                if (!skipPast("?>")) {
                    return fail("unterminated processing instruction");
                }
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    return fail("unterminated comment");
                }
            } else if (beforeRoot && startsWith("<!")) {
                // Reached after the test for "<!--", which begins with the same two characters.
                return fail("a document type declaration, which is not read here");
            } else {
                return std::nullopt;
            }
        }
    }

    std::optional<Failure> name(std::string& out) {
        const std::size_t start = at;
        if (at >= text.size() || !nameStart(text[at])) {
            return fail("a name was expected");
        }
        while (at < text.size() && nameCharacter(text[at])) {
            ++at;
        }
        // Replaces what the string held, whereas reference() and attributeValue() append to it.
        out.assign(text.substr(start, at - start));
        return std::nullopt;
    }

    // A character reference or one of the five named ones, `at` on the '&'.
    std::optional<Failure> reference(std::string& out) {
        const std::size_t end = text.find(';', at);
        // A stray '&' may have a ';' far behind it that belongs to other text, so the distance is
        // limited. The highest character, &#x10FFFF;, has its ';' 9 bytes after the '&', well
        // within 12.
        if (end == std::string_view::npos || end - at > 12) {
            return fail("'&' that starts no reference");
        }
        const std::string_view body = text.substr(at + 1, end - at - 1);
        static constexpr std::pair<std::string_view, char> named[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : named) {
            if (body == entity) {
                out += c;
                at = end + 1;
                return std::nullopt;
            }
        }
        // The size test comes first so that body[1] below exists; "&#;" therefore ends here as an
        // unknown entity.
        if (body.size() < 2 || body[0] != '#') {
            return fail("unknown entity &" + std::string(body) + ";");
        }
        // A small x alone marks hexadecimal: in "&#X41;" the X is taken for a decimal digit and
        // refused.
        const bool hexadecimal = body[1] == 'x';
        const std::string_view digits = body.substr(hexadecimal ? 2 : 1);
        char32_t c = 0;
        for (const char d : digits) {
            unsigned value = 0;
            if (d >= '0' && d <= '9') {
                value = static_cast<unsigned>(d - '0');
            } else if (hexadecimal && d >= 'a' && d <= 'f') {
                value = static_cast<unsigned>(d - 'a' + 10);
            } else if (hexadecimal && d >= 'A' && d <= 'F') {
                value = static_cast<unsigned>(d - 'A' + 10);
            } else {
                return fail("bad character reference &" + std::string(body) + ";");
            }
            // For "#x41" this gives 4, then 4 * 16 + 1 = 65, the letter A.
            c = c * (hexadecimal ? 16 : 10) + value;
        }
        // No digits are left for "&#x;", which would otherwise count as character 0.
        if (digits.empty() || !allowedCharacter(c)) {
            return fail("character reference &" + std::string(body) + "; to a character XML does not allow");
        }
        appendUtf8(out, c);
        at = end + 1;
        return std::nullopt;
    }

    // Appends the value between the quotes, whichever of the two kinds opened it; the other kind
    // may stand inside as plain text.
    std::optional<Failure> attributeValue(std::string& out) {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
            return fail("an attribute value in quotes was expected");
        }
        const char quote = text[at++];
        for (;;) {
            if (at >= text.size()) {
                return fail("unterminated attribute value");
            }
            const char c = text[at];
            if (c == quote) {
                ++at;
                return std::nullopt;
            }
            if (c == '<') {
                return fail("'<' in an attribute value");
            }
            // The decoded character goes straight to the result and past the blank rule below, so
            // "&#10;" stays a line feed while a line feed written as it is becomes a blank.
            if (c == '&') {
                if (auto failure = reference(out)) {
                    return failure;
                }
                continue;
            }
            // Line ends and tabs written as they are read as blanks.
            out += blank(c) ? ' ' : c;
            // CR LF is one line end and gives one blank, not two.
            at += startsWith("\r\n") ? 2u : 1u;
        }
    }

    // Expects `at` on the '<' and leaves it after the element's end. The root has depth 0, so 64
    // levels are read and the 65th is refused.
    std::optional<Failure> element(XmlElement& out, int depth) {
        if (depth >= maximumDepth) {
            return fail("elements nested too deeply");
        }
        ++at;  // '<'
        if (auto failure = name(out.name)) {
            return failure;
        }
        for (;;) {
            // Remembered to tell whether a blank came before the next attribute: "x='1'y='2'" is
            // refused, while '>' and '/>' may follow directly and are tested first.
            const std::size_t before = at;
            skipBlanks();
            if (startsWith("/>")) {
                at += 2;
                return std::nullopt;
            }
            if (startsWith(">")) {
                ++at;
                break;
            }
            if (at == before) {
                return fail("a blank, '>' or '/>' was expected in <" + out.name + ">");
            }
            std::pair<std::string, std::string> attribute;
            if (auto failure = name(attribute.first)) {
                return failure;
            }
            skipBlanks();
            if (!startsWith("=")) {
                return fail("'=' was expected after attribute " + attribute.first);
            }
            ++at;
            skipBlanks();
            if (auto failure = attributeValue(attribute.second)) {
                return failure;
            }
            // Keeps attribute names unique within an element, so a lookup by name has one possible
            // answer.
            if (out.attribute(attribute.first)) {
                return fail("attribute " + attribute.first + " given twice");
            }
            out.attributes.push_back(std::move(attribute));
        }
        return content(out, depth);
    }

    // Starts just after the start tag's '>' and consumes the matching end tag. Character data from
    // all places in the element is joined in one string, so "<a>x<b/>y</a>" gives the text "xy"
    // and the place of b within it is not kept. The longer openings must be tested before the bare
    // "<", which is taken for a child.
    std::optional<Failure> content(XmlElement& out, int depth) {
        for (;;) {
            if (at >= text.size()) {
                return fail("<" + out.name + "> is not closed");
            }
            if (startsWith("</")) {
                at += 2;
                std::string closing;
                if (auto failure = name(closing)) {
                    return failure;
                }
                skipBlanks();
                if (closing != out.name || !startsWith(">")) {
                    return fail("</" + closing + "> does not close <" + out.name + ">");
                }
                ++at;
                return std::nullopt;
            }
            if (startsWith("<![CDATA[")) {
                // 9 is the length of "<![CDATA[". The section's end is searched from here, and the
                // 3 taken off below drop the "]]>" that skipPast() went over.
                const std::size_t start = at + 9;
                at = start;
                if (!skipPast("]]>")) {
                    return fail("unterminated CDATA section");
                }
                out.text.append(text.substr(start, at - 3 - start));
            } else if (startsWith("<!--")) {
                if (!skipPast("-->")) {
                    return fail("unterminated comment");
                }
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) {
                    return fail("unterminated processing instruction");
                }
            } else if (startsWith("<")) {
                XmlElement child;
                if (auto failure = element(child, depth + 1)) {
                    return failure;
                }
                out.children.push_back(std::move(child));
            } else if (text[at] == '&') {
                if (auto failure = reference(out.text)) {
                    return failure;
                }
            } else {
                // A line end of CR LF or CR alone is read as LF.
                if (text[at] == '\r') {
                    out.text += '\n';
                    at += startsWith("\r\n") ? 2u : 1u;
                    continue;
                }
                // Characters that come from references never get here, so "]]&gt;" is accepted as
                // the text "]]>".
                if (startsWith("]]>")) {
                    return fail("']]>' outside a CDATA section");
                }
                out.text += text[at++];
            }
        }
    }
};

}  // namespace

// Compares names exactly, case included. The pointer leads into the attributes vector and is valid
// only until that changes.
const std::string* XmlElement::attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<Failure> parseXml(std::string_view document, XmlElement& root) {
    // Reading appends attributes, children and text, so leftovers in the caller's element would
    // mix with the new ones. After a failure, root may hold the part read so far.
    root = XmlElement{};
    return Reader(document).document(root);
}

void appendXmlEscaped(std::string& out, std::string_view text, XmlPlace place) {
    const bool attribute = place == XmlPlace::attribute;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const char32_t c = decodeWtf8At(text, i, length);
        // The decoder's U+FFFD can stand for bad bytes or be a real character in the text. The
        // bytes tell which; without this, bad bytes would pass as an allowed character and be
        // copied out as they are.
        const bool invalid = c == 0xFFFD && text.substr(i, length) != replacement;
        if (invalid || !allowedCharacter(c)) {
            out += replacement;
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            // Escaped in every place, so that "]]>" in the text cannot appear in character data,
            // where a reader refuses it.
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else if (c == '\r') {
            // Written as a reference, a carriage return survives reading.
            out += "&#13;";
        } else if ((c == '\n' || c == '\t') && attribute) {
            // Written as they are, a reader turns these into blanks.
            out += c == '\n' ? "&#10;" : "&#9;";
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
}
