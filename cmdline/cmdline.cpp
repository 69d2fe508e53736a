#include "cmdline/cmdline.hpp"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The only bytes with a meaning on a command line: blank, tab, double quote
// and backslash.
bool isMeaningful(char c) { return c == ' ' || c == '\t' || c == '"' || c == '\\'; }

// Reads one argument starting at line[i] (not a blank) into an empty string
// and leaves i after it and the blank or tab that ended it.
void readArgument(std::string_view line, std::size_t& i, std::string& argument) {
    bool inQuotes = false;
    while (i < line.size()) {
        // Up to the next quote, or the next blank or tab outside quotes, every
        // byte stands for itself; backslashes only mean something before a quote.
        std::size_t end = i;
        while (end < line.size() && line[end] != '"' && (inQuotes || !isBlank(line[end]))) {
            ++end;
        }
        if (end == line.size() || line[end] != '"') {
            argument.append(line.substr(i, end - i));
            i = end == line.size() ? end : end + 1;
            return;
        }
        std::size_t backslashes = 0;
        while (end - backslashes > i && line[end - backslashes - 1] == '\\') {
            ++backslashes;
        }
        argument.append(line.substr(i, end - i - backslashes));
        // 2n backslashes and a quote are n backslashes and a quote mark;
        // 2n+1 backslashes and a quote are n backslashes and a literal quote.
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
            argument += '"';
        } else {
            // Inside quotes, "" is a literal quote and also ends the quoted part.
            if (inQuotes && end + 1 < line.size() && line[end + 1] == '"') {
                argument += '"';
                ++end;
            }
            inQuotes = !inQuotes;
        }
        i = end + 1;
    }
}

}  // namespace

ArgumentList splitCommandLine(std::string_view line) {
    ArgumentList arguments;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return arguments;
        }
        readArgument(line, i, arguments.emplace_back());
    }
}

// What the rules do:
//   (empty)        ""
//   abc            abc
//   a"b            a\"b
//   two three      "two three"
//   C:\My Files\   "C:\My Files\\"
//   a\b            a\b
void appendQuotedArgument(std::string& out, std::string_view argument) {
    if (argument.empty()) {
        out += "\"\"";
        return;
    }
    bool enclose = false;
    bool rewrite = false;
    for (const char c : argument) {
        if (isMeaningful(c)) {
            rewrite = true;
            if (isBlank(c)) {
                enclose = true;
                break;
            }
        }
    }
    if (!rewrite) {
        out += argument;
        return;
    }
    if (enclose) {
        out += '"';
    }
    std::size_t backslashes = 0;
    for (std::size_t i = 0; i < argument.size();) {
        const char c = argument[i];
        if (c == '\\') {
            ++backslashes;
            out += c;
            ++i;
        } else if (c == '"') {
            // Add n+1 backslashes to total 2n+1 before a literal quote.
            out.append(backslashes + 1, '\\');
            out += c;
            backslashes = 0;
            ++i;
        } else {
            backslashes = 0;
            std::size_t end = i + 1;
            while (end < argument.size() && argument[end] != '\\' && argument[end] != '"') {
                ++end;
            }
            out.append(argument.substr(i, end - i));
            i = end;
        }
    }
    if (enclose) {
        // Double a trailing run so that it does not escape the closing quote.
        out.append(backslashes, '\\');
        out += '"';
    }
}

std::string quoteArgument(std::string_view argument) {
    std::string out;
    appendQuotedArgument(out, argument);
    return out;
}

std::string joinCommandLine(const ArgumentList& arguments) {
    std::size_t size = 0;
    for (const std::string& argument : arguments) {
        size += argument.size() + 3;
    }
    std::string line;
    line.reserve(size);
    for (const std::string& argument : arguments) {
        if (&argument != &arguments.front()) {
            line += ' ';
        }
        appendQuotedArgument(line, argument);
    }
    return line;
}
