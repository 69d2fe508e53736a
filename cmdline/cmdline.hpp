#pragma once

#include <string>
#include <string_view>
#include <vector>

// An ordered list of argument texts. Entry 1 (index 0) is a program name or
// path, the rest are arguments; entries may be empty.
using ArgumentList = std::vector<std::string>;

// Windows hands a process its arguments as one line of text and takes a
// child's arguments as one line of text. These functions convert between the
// two forms, working on the bytes of UTF-8 (or WTF-8) text: only blank, tab,
// double quote and backslash have a meaning; every other byte is copied
// unchanged. Every entry, the first included, is split by the rules that
// CommandLineToArgvW applies to the arguments after the program name; the C
// runtime reads "" inside quotes otherwise, and both read a leading blank as
// an empty program name. The quoted form avoids both differences, so each of
// them reads the arguments after the program name back unchanged.

// Splits a command line into its arguments. Empty text, or text of blanks and
// tabs only, gives an empty list.
ArgumentList splitCommandLine(std::string_view line);

// Appends one argument in the form that splitCommandLine reads back as it is.
void appendQuotedArgument(std::string& out, std::string_view argument);

// One argument in its command-line form.
std::string quoteArgument(std::string_view argument);

// The quoted forms of all entries, separated by single blanks.
std::string joinCommandLine(const ArgumentList& arguments);

// The launcher's own ArgumentList, from the process command line. The host
// build takes it from the C runtime's argv; Windows reads the command line
// itself and ignores argc and argv.
ArgumentList ownArguments(int argc, char** argv);
