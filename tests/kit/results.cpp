#include "tests/kit/results.hpp"

#include <algorithm>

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

std::optional<Failure> parseRunnerArguments(const ArgumentList& arguments, RunnerOptions& options) {
    options = RunnerOptions{};
    bool junitGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::optional<std::string> junit;
        if (argument == "--junit") {
            if (i + 1 == arguments.size()) {
                return Failure{"--junit needs a file name"};
            }
            junit = arguments[++i];
        } else if (argument.rfind("--junit=", 0) == 0) {
            junit = argument.substr(8);
        } else if (argument == "--help" || argument == "-h" || argument == "/?") {
            options.help = true;
            continue;
        } else if (argument == "--system") {
            options.systemOnly = true;
            continue;
        } else {
            return Failure{"unknown argument: " + argument};
        }
        if (junit->empty()) {
            return Failure{"--junit needs a file name"};
        }
        if (junitGiven) {
            return Failure{"--junit is given twice"};
        }
        junitGiven = true;
        options.junitFile = *junit;
    }
    if (options.systemOnly && junitGiven) {
        return Failure{"--system writes no JUnit file"};
    }
    return std::nullopt;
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
    // GoogleTest ends with 1 when a case failed; that alone says nothing more.
    if (run.status != 0 && !(run.status == 1 && outcome.hasFailedCase())) {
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
            out += "    failed: " + c.suite + "." + c.name + "\n";
        }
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
