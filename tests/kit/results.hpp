#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "cmdline/cmdline.hpp"

// What the test kit's runner decides and writes, free of system calls:
// GoogleTest's result files read into cases, each program judged, the lines
// it prints and the one JUnit file that merges every program's results.

// The runner's command line: run_tests [--junit FILE] [--program-limit
// SECONDS] [--allow-skips FILE], or run_tests --system. The JUnit file is
// test-results.xml in the current folder unless given.
struct RunnerOptions {
    std::string junitFile = "test-results.xml";
    bool help = false;
    bool systemOnly = false;
    // How long one program may run before it is ended with its job.
    unsigned programLimitSeconds = 600;
    // The file of skips allowed; with none, every skip is allowed.
    std::optional<std::string> allowSkipsFile;
};
inline constexpr unsigned maxProgramLimitSeconds = 86400;
inline constexpr std::string_view runnerUsage =
    "usage: run_tests [--junit FILE] [--program-limit SECONDS] [--allow-skips FILE]\n"
    "       run_tests --system\n"
    "Runs every test program of the kit, prints one line for each and a total, and writes the\n"
    "results as JUnit XML to FILE (default: test-results.xml in the current folder).\n"
    "Ends with status 0 when nothing failed, 1 when something failed, 2 on a usage error.\n"
    "--program-limit SECONDS  a program still running after SECONDS (1 to 86400; default 600)\n"
    "    is ended with every process it started, and fails; the run goes on.\n"
    "--allow-skips FILE  a skipped case fails unless FILE lists it. FILE is UTF-8 text, one\n"
    "    case a line: the program, blanks, Suite.Case, blanks, and why Windows cannot run the\n"
    "    case there, e.g.\n"
    "        platform_tests PresenceTest.FollowsSymbolicLinks no right to make symbolic links\n"
    "    Blank lines and lines starting with # are ignored; any other line is a usage error.\n"
    "    A listed case that ran is named in the output. Without it, every skip is allowed.\n"
    "--system prints only the lines that say which system this is (Windows, Wine, machine,\n"
    "language, time zone), and runs nothing.\n";
// Reads the runner's arguments (entry 0, its own name, is passed over); a
// failure is a usage error.
std::optional<Failure> parseRunnerArguments(const ArgumentList& arguments, RunnerOptions& options);

// A case that may skip: one line of the --allow-skips file.
struct AllowedSkip {
    std::string program;
    std::string testCase;  // Suite.Case
    std::string reason;
};
// Reads the --allow-skips file's text; a malformed line is a failure that
// names its number.
std::optional<Failure> parseAllowedSkips(std::string_view text, std::vector<AllowedSkip>& skips);

// The name and number of an error with which application control (Smart App
// Control, App Control for Business, AppLocker, software restriction
// policies) refuses to start a program; nothing for any other error.
std::optional<std::string> applicationControlError(std::uint32_t code);
// Why a program was not started when application control refused it: the
// whole story the first time, a short line for each program after.
std::string blockedByApplicationControl(const std::string& error, const std::string& systemText, bool first);

enum class CaseResult { passed, failed, skipped };

struct TestCase {
    std::string suite;
    std::string name;
    CaseResult result = CaseResult::passed;
    // False for a disabled test, which GoogleTest lists without running it.
    bool ran = true;
    std::uint64_t milliseconds = 0;
    // Why it was skipped; or the first failure's summary.
    std::string message;
    // Every failure's text, in order.
    std::string detail;
    // Failed as a skip that the --allow-skips file does not list.
    bool skipNotAllowed = false;
};

// Reads GoogleTest's XML result file into its cases, in the file's order.
// Fails when the file is not well-formed or not in GoogleTest's form.
std::optional<Failure> readGtestResults(std::string_view xml, std::vector<TestCase>& cases);

// What running one program gave.
struct ProgramRun {
    std::string name;
    // Set when the program was not started (missing, or refused by the system).
    std::optional<Failure> notStarted;
    std::uint32_t status = 0;
    // The bytes of its XML result file; nothing when it wrote none.
    std::optional<std::string> xml;
    std::uint64_t milliseconds = 0;
    // Its standard output and error, together.
    std::string output;
    // Set when it ran past this many seconds, and was ended with its job.
    std::optional<unsigned> endedAtLimit;
};

struct Counts {
    unsigned passed = 0;
    unsigned failed = 0;
    unsigned skipped = 0;
    Counts& operator+=(const Counts& other);
};

struct ProgramOutcome {
    std::string name;
    std::vector<TestCase> cases;
    // Why the program failed as a whole, beside its cases: not started, an
    // unexpected status, no readable result file, no test run.
    std::vector<std::string> problems;
    bool started = true;
    std::uint64_t milliseconds = 0;
    std::string output;
    // What the output names beside the failures: listed skips that ran.
    std::vector<std::string> notes;

    bool failed() const;
    bool hasFailedCase() const;
    // Its cases, and one failure more when it failed with no failed case.
    Counts counts() const;
};

// Judges a run: failed when not started, when its status is not 0, when its
// result file is missing or unreadable, when that file shows no test run, or
// when a case failed. Skipped cases alone fail nothing.
ProgramOutcome judgeProgram(ProgramRun run);
// With an --allow-skips list: fails each skipped case of the program that
// the list does not name, and notes each listed case that ran.
void applyAllowedSkips(ProgramOutcome& outcome, const std::vector<AllowedSkip>& skips);

// The program's name as the first column of its line.
std::string programColumn(std::string_view name);
// The rest of its line, then, indented, why it failed, its failed cases and
// its skipped cases with their reasons.
std::string programSummary(const ProgramOutcome& outcome);
// "N passed, N failed, N skipped" over all programs, with a line feed.
std::string closingLine(const std::vector<ProgramOutcome>& outcomes);
Counts totalCounts(const std::vector<ProgramOutcome>& outcomes);

// One JUnit file of every program's results: a test suite PROGRAM.SUITE for
// each of GoogleTest's, and a suite PROGRAM with one failed case for a program
// that failed with no failed case of its own, so that its counts are the
// closing line's.
std::string junitXml(const std::vector<ProgramOutcome>& outcomes);
