#include "cmdline/cmdline.hpp"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one argument starting at line[i] (not a blank) and leaves i after it
// and the blank or tab that ended it.
std::string readArgument(std::string_view line, std::size_t& i) {
    std::string argument;
    std::size_t backslashes = 0;
    bool inQuotes = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n backslashes and a quote are n backslashes and a quote mark;
            // 2n+1 backslashes and a quote are n backslashes and a literal quote.
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument += '"';
            } else {
                // Inside quotes, "" is a literal quote and also ends the quoted part.
                if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
                    argument += '"';
                    ++i;
                }
                inQuotes = !inQuotes;
            }
            backslashes = 0;
            continue;
        }
        argument.append(backslashes, '\\');
        backslashes = 0;
        if (isBlank(c) && !inQuotes) {
            ++i;
            return argument;
        }
        argument += c;
    }
    argument.append(backslashes, '\\');
    return argument;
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
        arguments.push_back(readArgument(line, i));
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
    const bool enclose = argument.find_first_of(" \t") != std::string_view::npos;
    if (!enclose && argument.find_first_of("\"\\") == std::string_view::npos) {
        out += argument;
        return;
    }
    if (enclose) {
        out += '"';
    }
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // Add n+1 backslashes to total 2n+1 before a literal quote.
            out.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        out += c;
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
