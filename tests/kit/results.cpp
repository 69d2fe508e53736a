#include "tests/kit/results.hpp"

#include <algorithm>

#include "tests/kit/programs.hpp"  // kitPrograms, made from tests/kit/programs.txt
#include "tests/kit/xml.hpp"

namespace {

// The part of a failed program's output that its JUnit failure carries.
constexpr std::size_t outputTailBytes = 64 * 1024;
constexpr std::size_t nameWidth = 15;

// GoogleTest writes durations in seconds with at most three decimals ("0",
// "0.012", "12.5"); anything else reads as 0.
std::uint64_t millisecondsOf(std::string_view seconds) {
    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < seconds.size() && seconds[i] >= '0' && seconds[i] <= '9' && i < 12; ++i) {
        whole = whole * 10 + static_cast<std::uint64_t>(seconds[i] - '0');
    }
    if (i == 0) {
        return 0;
    }
    std::uint64_t fraction = 0;
    if (i < seconds.size() && seconds[i] == '.') {
        std::uint64_t scale = 100;
        for (++i; i < seconds.size() && seconds[i] >= '0' && seconds[i] <= '9'; ++i, scale /= 10) {
            fraction += static_cast<std::uint64_t>(seconds[i] - '0') * scale;
        }
    }
    return i == seconds.size() ? whole * 1000 + fraction : 0;
}

void tally(Counts& counts, const TestCase& c) {
    (c.result == CaseResult::passed   ? counts.passed
     : c.result == CaseResult::failed ? counts.failed
                                      : counts.skipped)++;
}

std::string secondsOf(std::uint64_t milliseconds, int decimals) {
    std::string out = std::to_string(milliseconds / 1000);
    const std::string fraction = std::to_string(1000 + milliseconds % 1000);  // "1" and three digits
    out += '.';
    out += fraction.substr(1, static_cast<std::size_t>(decimals));
    return out;
}

std::string statusText(std::uint32_t status) {
    if (status < 0x10000) {
        return std::to_string(status);
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += digits[(status >> shift) & 0xF];
    }
    return out;
}

// GoogleTest's message attributes start with the location, on a line of
// its own: "file:line\nsummary".
std::string withoutLocation(const std::string& message) {
    const std::size_t end = message.find('\n');
    std::string summary = end == std::string::npos ? message : message.substr(end + 1);
    while (!summary.empty() && (summary.back() == '\n' || summary.back() == ' ')) {
        summary.pop_back();
    }
    return summary;
}

std::optional<Failure> readCase(const XmlElement& element, const std::string& suite, TestCase& out) {
    const std::string* name = element.attribute("name");
    if (!name) {
        return Failure{"a <testcase> of " + suite + " without a name"};
    }
    out.suite = suite;
    // A failure outside every test (in a global environment) has no name.
    out.name = name->empty() ? "(outside any test)" : *name;
    const std::string* status = element.attribute("status");
    const std::string* result = element.attribute("result");
    out.ran = !(status && *status == "notrun") && !(result && *result == "suppressed");
    if (const std::string* time = element.attribute("time")) {
        out.milliseconds = millisecondsOf(*time);
    }
    bool failed = false;
    bool skipped = result && *result == "skipped";
    std::string skipMessage;
    for (const XmlElement& child : element.children) {
        if (child.name == "failure" || child.name == "error") {
            if (!failed) {
                const std::string* message = child.attribute("message");
                out.message = message ? *message : child.text;
            }
            failed = true;
            if (!out.detail.empty()) {
                out.detail += '\n';
            }
            out.detail += child.text;
        } else if (child.name == "skipped") {
            skipped = true;
            const std::string* message = child.attribute("message");
            skipMessage = withoutLocation(message ? *message : child.text);
        }
    }
    if (failed) {
        out.result = CaseResult::failed;
    } else if (skipped || !out.ran) {
        out.result = CaseResult::skipped;
        out.message = !out.ran ? "disabled, not run" : skipMessage.empty() ? "no reason given" : skipMessage;
    } else {
        out.result = CaseResult::passed;
    }
    return std::nullopt;
}

// The last part of a program's output, from the start of a line.
std::string outputTail(const std::string& output) {
    if (output.size() <= outputTailBytes) {
        return output;
    }
    std::size_t from = output.size() - outputTailBytes;
    const std::size_t lineStart = output.find('\n', from);
    from = lineStart == std::string::npos ? from : lineStart + 1;
    return "(the first " + std::to_string(from) + " bytes of the output are left out)\n" + output.substr(from);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) {
            out += separator;
        }
        out += part;
    }
    return out;
}

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendXmlEscaped(out, value, XmlPlace::attribute);
    out += '"';
}

// The start tag of <testsuites> or <testsuite>, which carry the same counts.
void appendSuiteStart(std::string& out, std::string_view element, std::string_view name, const Counts& counts,
                      std::uint64_t milliseconds) {
    out += element;
    appendAttribute(out, "name", name);
    appendAttribute(out, "tests", std::to_string(counts.passed + counts.failed + counts.skipped));
    appendAttribute(out, "failures", std::to_string(counts.failed));
    appendAttribute(out, "errors", "0");
    appendAttribute(out, "skipped", std::to_string(counts.skipped));
    appendAttribute(out, "time", secondsOf(milliseconds, 3));
    out += ">\n";
}

void appendCase(std::string& out, const std::string& classname, const TestCase& c) {
    out += "    <testcase";
    appendAttribute(out, "name", c.name);
    appendAttribute(out, "classname", classname);
    appendAttribute(out, "time", secondsOf(c.milliseconds, 3));
    if (c.result == CaseResult::passed) {
        out += "/>\n";
        return;
    }
    if (c.result == CaseResult::skipped) {
        out += "><skipped";
        appendAttribute(out, "message", c.message);
        out += "/></testcase>\n";
        return;
    }
    out += "><failure";
    appendAttribute(out, "message", c.message);
    appendAttribute(out, "type", "failure");
    out += '>';
    appendXmlEscaped(out, c.detail, XmlPlace::text);
    out += "</failure></testcase>\n";
}

void appendProgram(std::string& out, const ProgramOutcome& outcome) {
    for (std::size_t first = 0; first < outcome.cases.size();) {
        const std::string& suite = outcome.cases[first].suite;
        std::size_t end = first;
        Counts counts;
        std::uint64_t milliseconds = 0;
        for (; end < outcome.cases.size() && outcome.cases[end].suite == suite; ++end) {
            tally(counts, outcome.cases[end]);
            milliseconds += outcome.cases[end].milliseconds;
        }
        const std::string classname = outcome.name + "." + suite;
        appendSuiteStart(out, "  <testsuite", classname, counts, milliseconds);
        for (; first < end; ++first) {
            appendCase(out, classname, outcome.cases[first]);
        }
        out += "  </testsuite>\n";
    }
    if (outcome.failed() && !outcome.hasFailedCase()) {
        Counts one;
        one.failed = 1;
        appendSuiteStart(out, "  <testsuite", outcome.name, one, outcome.milliseconds);
        TestCase whole;
        whole.name = "whole program";
        whole.result = CaseResult::failed;
        whole.milliseconds = outcome.milliseconds;
        whole.message = outcome.name + " " + joined(outcome.problems, "; ");
        whole.detail = whole.message + "\n";
        if (!outcome.output.empty()) {
            whole.detail += "\nIts output:\n" + outputTail(outcome.output);
        }
        appendCase(out, outcome.name, whole);
        out += "  </testsuite>\n";
    }
}

}  // namespace

namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE": set when
// the argument at i is that option (i then moves past its value).
std::optional<Failure> optionValue(const ArgumentList& arguments, std::size_t& i, std::string_view name,
                                   std::optional<std::string>& value, bool& matched) {
    const std::string& argument = arguments[i];
    matched = false;
    if (argument == name) {
        matched = true;
        if (i + 1 == arguments.size()) {
            return Failure{std::string(name) + " needs a value"};
        }
        value = arguments[++i];
    } else if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
               argument[name.size()] == '=') {
        matched = true;
        value = argument.substr(name.size() + 1);
    } else {
        return std::nullopt;
    }
    if (value->empty()) {
        return Failure{std::string(name) + " needs a value"};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Failure> parseRunnerArguments(const ArgumentList& arguments, RunnerOptions& options) {
    options = RunnerOptions{};
    std::optional<std::string> junit, limit, allowSkips;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
            continue;
        }
        if (argument == "--system") {
            options.systemOnly = true;
            continue;
        }
        bool matched = false;
        const std::pair<std::string_view, std::optional<std::string>*> valued[] = {
            {"--junit", &junit}, {"--program-limit", &limit}, {"--allow-skips", &allowSkips}};
        for (const auto& [name, value] : valued) {
            const bool given = value->has_value();
            if (auto failure = optionValue(arguments, i, name, *value, matched)) {
                return failure;
            }
            if (matched) {
                if (given) {
                    return Failure{std::string(name) + " is given twice"};
                }
                break;
            }
        }
        if (!matched) {
            return Failure{"unknown argument: " + argument};
        }
    }
    if (options.systemOnly && (junit || limit || allowSkips)) {
        return Failure{"--system runs no test: it takes no other option"};
    }
    if (junit) {
        options.junitFile = *junit;
    }
    if (limit) {
        unsigned long seconds = 0;
        for (const char c : *limit) {
            if (c < '0' || c > '9' || seconds > maxProgramLimitSeconds) {
                seconds = 0;
                break;
            }
            seconds = seconds * 10 + static_cast<unsigned long>(c - '0');
        }
        if (seconds < 1 || seconds > maxProgramLimitSeconds) {
            return Failure{"--program-limit takes a whole number of seconds from 1 to " +
                           std::to_string(maxProgramLimitSeconds) + ", not " + *limit};
        }
        options.programLimitSeconds = static_cast<unsigned>(seconds);
    }
    options.allowSkipsFile = allowSkips;
    return std::nullopt;
}

namespace {

std::optional<Failure> readAllowedSkips(std::string_view text, std::vector<AllowedSkip>& skips) {
    // Notepad may begin a UTF-8 file with a byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The fields: program, case, then the reason, which may hold blanks.
        std::string_view fields[3];
        for (std::size_t field = 0; field < 3; ++field) {
            while (!line.empty() && isBlank(line.front())) {
                line.remove_prefix(1);
            }
            std::size_t size = 0;
            while (size < line.size() && (field == 2 || !isBlank(line[size]))) {
                ++size;
            }
            fields[field] = line.substr(0, size);
            line.remove_prefix(size);
        }
        while (!fields[2].empty() && isBlank(fields[2].back())) {
            fields[2].remove_suffix(1);
        }
        if (fields[0].empty() || fields[0].front() == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        if (std::find(std::begin(kitPrograms), std::end(kitPrograms), fields[0]) == std::end(kitPrograms)) {
            return Failure{where + std::string(fields[0]) + " is not a program of the kit"};
        }
        const std::size_t dot = fields[1].find('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == fields[1].size()) {
            return Failure{where + "no Suite.Case after " + std::string(fields[0])};
        }
        if (fields[2].empty()) {
            return Failure{where + "no reason why " + std::string(fields[1]) + " may skip"};
        }
        for (const AllowedSkip& skip : skips) {
            if (skip.program == fields[0] && skip.testCase == fields[1]) {
                return Failure{where + std::string(fields[0]) + " " + std::string(fields[1]) + " is listed twice"};
            }
        }
        skips.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2])});
    }
    return std::nullopt;
}

}  // namespace

std::optional<Failure> parseAllowedSkips(std::string_view text, std::vector<AllowedSkip>& skips) {
    skips.clear();
    std::optional<Failure> failure = readAllowedSkips(text, skips);
    if (failure) {
        skips.clear();
    }
    return failure;
}

std::optional<std::string> applicationControlError(std::uint32_t code) {
    // The errors CreateProcessW gives when a policy refuses the image.
    static constexpr std::pair<std::uint32_t, std::string_view> errors[] = {
        {577, "ERROR_INVALID_IMAGE_HASH"},
        {786, "ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY"},
        {1260, "ERROR_ACCESS_DISABLED_BY_POLICY"},
        {4551, "ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION"},
        {4556, "ERROR_SYSTEM_INTEGRITY_REPUTATION_MALICIOUS"},
        {4557, "ERROR_SYSTEM_INTEGRITY_REPUTATION_PUA"},
        {4558, "ERROR_SYSTEM_INTEGRITY_REPUTATION_DANGEROUS_EXT"},
        {4559, "ERROR_SYSTEM_INTEGRITY_REPUTATION_OFFLINE"},
        {4580, "ERROR_SYSTEM_INTEGRITY_REPUTATION_UNFRIENDLY_FILE"},
        {4581, "ERROR_SYSTEM_INTEGRITY_REPUTATION_UNATTAINABLE"},
        {4582, "ERROR_SYSTEM_INTEGRITY_REPUTATION_EXPLICIT_DENY_FILE"},
    };
    for (const auto& [number, name] : errors) {
        if (number == code) {
            return std::string(name) + " (" + std::to_string(code) + ")";
        }
    }
    return std::nullopt;
}

std::string blockedByApplicationControl(const std::string& error, const std::string& systemText, bool first) {
    if (!first) {
        return "was not started: application control blocked it too (" + error + ")";
    }
    return "was not started: application control blocked it (" + error + ": " + systemText +
           "). Smart App Control, App Control for Business (WDAC), AppLocker or a software restriction policy "
           "refuses the kit's unsigned test programs on this machine: allow the kit's folder or its files, or run "
           "the kit where no such policy applies";
}

std::optional<Failure> readGtestResults(std::string_view xml, std::vector<TestCase>& cases) {
    cases.clear();
    XmlElement root;
    if (auto failure = parseXml(xml, root)) {
        return failure;
    }
    if (root.name != "testsuites") {
        return Failure{"the root element is <" + root.name + ">, not GoogleTest's <testsuites>"};
    }
    for (const XmlElement& suite : root.children) {
        if (suite.name != "testsuite") {
            continue;
        }
        const std::string* suiteName = suite.attribute("name");
        if (!suiteName) {
            return Failure{"a <testsuite> without a name"};
        }
        for (const XmlElement& element : suite.children) {
            if (element.name != "testcase") {
                continue;
            }
            TestCase c;
            if (auto failure = readCase(element, *suiteName, c)) {
                cases.clear();
                return failure;
            }
            cases.push_back(std::move(c));
        }
    }
    return std::nullopt;
}

Counts& Counts::operator+=(const Counts& other) {
    passed += other.passed;
    failed += other.failed;
    skipped += other.skipped;
    return *this;
}

bool ProgramOutcome::hasFailedCase() const {
    return std::any_of(cases.begin(), cases.end(), [](const TestCase& c) { return c.result == CaseResult::failed; });
}

bool ProgramOutcome::failed() const { return !problems.empty() || hasFailedCase(); }

Counts ProgramOutcome::counts() const {
    Counts counts;
    for (const TestCase& c : cases) {
        tally(counts, c);
    }
    if (!problems.empty() && counts.failed == 0) {
        counts.failed = 1;
    }
    return counts;
}

ProgramOutcome judgeProgram(ProgramRun run) {
    ProgramOutcome outcome;
    outcome.name = std::move(run.name);
    outcome.milliseconds = run.milliseconds;
    outcome.output = std::move(run.output);
    if (run.notStarted) {
        outcome.started = false;
        outcome.problems.push_back(run.notStarted->message);
        return outcome;
    }
    std::optional<Failure> unreadable;
    if (run.xml) {
        unreadable = readGtestResults(*run.xml, outcome.cases);
    }
    if (run.endedAtLimit) {
        outcome.problems.push_back("hit the limit of " + std::to_string(*run.endedAtLimit) +
                                   " s (--program-limit): it was ended, with every process in its job");
    } else if (run.status != 0 && !(run.status == 1 && outcome.hasFailedCase())) {
        // GoogleTest ends with 1 when a case failed; that alone says nothing more.
        outcome.problems.push_back("ended with status " + statusText(run.status));
    }
    if (!run.xml) {
        outcome.problems.push_back("wrote no XML result");
    } else if (unreadable) {
        outcome.problems.push_back("wrote an unreadable XML result (" + unreadable->message + ")");
    } else if (std::none_of(outcome.cases.begin(), outcome.cases.end(), [](const TestCase& c) { return c.ran; })) {
        outcome.problems.push_back("ran no test");
    }
    return outcome;
}

void applyAllowedSkips(ProgramOutcome& outcome, const std::vector<AllowedSkip>& skips) {
    const auto listed = [&](const TestCase& c) {
        return std::find_if(skips.begin(), skips.end(), [&](const AllowedSkip& skip) {
                   return skip.program == outcome.name && skip.testCase == c.suite + "." + c.name;
               }) != skips.end();
    };
    for (TestCase& c : outcome.cases) {
        if (c.result == CaseResult::skipped && !listed(c)) {
            c.result = CaseResult::failed;
            c.skipNotAllowed = true;
            c.message = "skipped, and not in the allowed list (--allow-skips): " + c.message;
            c.detail = c.message;
        } else if (c.result != CaseResult::skipped && listed(c)) {
            outcome.notes.push_back("allowed to skip, but ran and " +
                                    std::string(c.result == CaseResult::passed ? "passed" : "failed") + ": " + c.suite +
                                    "." + c.name);
        }
    }
}

std::string programColumn(std::string_view name) {
    std::string out(name);
    out.append(name.size() < nameWidth ? nameWidth - name.size() : 1, ' ');
    return out;
}

std::string programSummary(const ProgramOutcome& outcome) {
    const Counts counts = outcome.counts();
    std::string passed = std::to_string(counts.passed);
    std::string out(passed.size() < 4 ? 4 - passed.size() : 0, ' ');
    out += passed + " passed  " + std::to_string(counts.failed) + " failed  " + std::to_string(counts.skipped) +
           " skipped  ";
    out += outcome.started ? "(" + secondsOf(outcome.milliseconds, 1) + " s)" : "(not run)";
    if (outcome.failed()) {
        out += "  FAILED";
    } else if (counts.passed == 0) {
        out += "  all skipped";
    }
    out += '\n';
    for (const std::string& problem : outcome.problems) {
        out += "    " + outcome.name + " " + problem + "\n";
    }
    for (const TestCase& c : outcome.cases) {
        if (c.result == CaseResult::failed) {
            out += "    failed: " + c.suite + "." + c.name + (c.skipNotAllowed ? ": " + c.message : "") + "\n";
        }
    }
    for (const std::string& note : outcome.notes) {
        out += "    " + note + "\n";
    }
    for (const TestCase& c : outcome.cases) {
        if (c.result != CaseResult::skipped) {
            continue;
        }
        out += "    skipped: " + c.suite + "." + c.name + ": ";
        // Further lines of the reason are indented under the first.
        for (const char ch : c.message) {
            out += ch;
            if (ch == '\n') {
                out += "      ";
            }
        }
        out += '\n';
    }
    return out;
}

Counts totalCounts(const std::vector<ProgramOutcome>& outcomes) {
    Counts total;
    for (const ProgramOutcome& outcome : outcomes) {
        total += outcome.counts();
    }
    return total;
}

std::string closingLine(const std::vector<ProgramOutcome>& outcomes) {
    const Counts total = totalCounts(outcomes);
    return std::to_string(total.passed) + " passed, " + std::to_string(total.failed) + " failed, " +
           std::to_string(total.skipped) + " skipped\n";
}

std::string junitXml(const std::vector<ProgramOutcome>& outcomes) {
    std::uint64_t milliseconds = 0;
    for (const ProgramOutcome& outcome : outcomes) {
        milliseconds += outcome.milliseconds;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    appendSuiteStart(out, "<testsuites", "zelb-import tests", totalCounts(outcomes), milliseconds);
    for (const ProgramOutcome& outcome : outcomes) {
        appendProgram(out, outcome);
    }
    out += "</testsuites>\n";
    return out;
}
