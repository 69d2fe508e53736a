#include "tests/kit/results.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// The samples in samples/ are GoogleTest's own result files, trimmed: from
// logic_tests on the host (passing; failing, with its quoting broken on
// purpose; no test, from a filter that matches none) and from platform_tests
// under Wine (some cases skipped; all skipped).

namespace {

std::string sample(const std::string& name) {
    std::ifstream file(std::string(ZELB_KIT_SAMPLES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_TRUE(file.good()) << name;
    return bytes.str();
}

Counts countsOf(const std::vector<TestCase>& cases) {
    Counts counts;
    for (const TestCase& c : cases) {
        ++(c.result == CaseResult::passed   ? counts.passed
           : c.result == CaseResult::failed ? counts.failed
                                            : counts.skipped);
    }
    return counts;
}

ProgramRun runOf(const std::string& name, std::optional<std::string> xml, std::uint32_t status,
                 std::uint64_t milliseconds = 0) {
    ProgramRun run;
    run.name = name;
    run.xml = std::move(xml);
    run.status = status;
    run.milliseconds = milliseconds;
    return run;
}

// A disabled test beside a skipped one, as GoogleTest lists them.
const std::string disabledOnly =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="1" failures="0" disabled="1" errors="0" time="0" name="AllTests">
  <testsuite name="Suite" tests="1" failures="0" disabled="1" skipped="0" errors="0" time="0">
    <testcase name="DISABLED_Case" file="a.cpp" line="3" status="notrun" result="suppressed" time="0" classname="Suite" />
  </testsuite>
</testsuites>
)";

const char* const firstFailure = R"(tests/logic/cmdline_test.cpp:59
Expected equality of these values:
  quoteArgument(argument)
    Which is: "\"C:\\My Files\\\""
  quoted
    Which is: "\"C:\\My Files\\\\\""
argument: C:\My Files\)";
const char* const secondFailure = R"(tests/logic/cmdline_test.cpp:59
Expected equality of these values:
  quoteArgument(argument)
    Which is: "\"say \\\"hi\\\" \\\""
  quoted
    Which is: "\"say \\\"hi\\\" \\\\\""
argument: say "hi" \)";

TEST(ReadGtestResults, CountsTheCasesOfEachSample) {
    struct Row {
        const char* file;
        unsigned passed, failed, skipped;
    };
    const Row rows[] = {
        {"passing.xml", 3, 0, 0},         {"failing.xml", 1, 1, 0},
        {"skipped_windows.xml", 1, 0, 2}, {"all_skipped_windows.xml", 0, 0, 2},
        {"no_test.xml", 0, 0, 0},
    };
    for (const Row& row : rows) {
        std::vector<TestCase> cases;
        ASSERT_FALSE(readGtestResults(sample(row.file), cases)) << row.file;
        const Counts counts = countsOf(cases);
        EXPECT_EQ(counts.passed, row.passed) << row.file;
        EXPECT_EQ(counts.failed, row.failed) << row.file;
        EXPECT_EQ(counts.skipped, row.skipped) << row.file;
    }
}

TEST(ReadGtestResults, KeepsNamesTimesSkipReasonsAndEveryFailureText) {
    std::vector<TestCase> cases;
    ASSERT_FALSE(readGtestResults(sample("failing.xml"), cases));
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0].suite, "QuoteArgument");
    EXPECT_EQ(cases[0].name, "EscapesOnlyWhatItMust");
    EXPECT_EQ(cases[0].result, CaseResult::failed);
    EXPECT_EQ(cases[0].message, firstFailure);
    EXPECT_EQ(cases[0].detail, std::string(firstFailure) + "\n" + secondFailure);
    EXPECT_EQ(cases[1].suite, "JoinCommandLine");
    EXPECT_EQ(cases[1].name, "SeparatesQuotedFormsWithSingleBlanks");
    EXPECT_EQ(cases[1].result, CaseResult::passed);

    ASSERT_FALSE(readGtestResults(sample("skipped_windows.xml"), cases));
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0].milliseconds, 5912u);
    EXPECT_EQ(cases[1].suite, "PresenceTest");
    EXPECT_EQ(cases[1].name, "FollowsSymbolicLinks");
    EXPECT_EQ(cases[1].result, CaseResult::skipped);
    EXPECT_TRUE(cases[1].ran);
    EXPECT_EQ(cases[1].message, "ZELB_LINKS is not set: the build's symbolic links are not available");
    EXPECT_EQ(cases[2].milliseconds, 6u);

    ASSERT_FALSE(readGtestResults(disabledOnly, cases));
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_EQ(cases[0].result, CaseResult::skipped);
    EXPECT_FALSE(cases[0].ran);
    EXPECT_EQ(cases[0].message, "disabled, not run");
}

TEST(ReadGtestResults, RefusesWhatIsNotGoogleTestsWholeFile) {
    const std::string passing = sample("passing.xml");
    const std::string cases[] = {
        passing.substr(0, passing.size() / 2),
        "<testsuite name=\"A\"/>",
        "<testsuites><testsuite><testcase name=\"x\"/></testsuite></testsuites>",
        "<testsuites><testsuite name=\"A\"><testcase status=\"run\"/></testsuite></testsuites>",
    };
    for (const std::string& xml : cases) {
        std::vector<TestCase> read;
        EXPECT_TRUE(readGtestResults(xml, read)) << xml;
        EXPECT_TRUE(read.empty()) << xml;
    }
}

TEST(JudgeProgram, FailsAProgramForItsStatusItsResultFileOrNoTestRun) {
    struct Row {
        const char* label;
        std::optional<std::string> xml;
        std::uint32_t status;
        std::vector<std::string> problems;
        unsigned passed, failed, skipped;
        bool failedProgram;
    };
    const std::string passing = sample("passing.xml");
    const std::string failing = sample("failing.xml");
    const Row rows[] = {
        {"passed", passing, 0, {}, 3, 0, 0, false},
        {"all skipped", sample("all_skipped_windows.xml"), 0, {}, 0, 0, 2, false},
        {"a case failed", failing, 1, {}, 1, 1, 0, true},
        {"a case failed, status 0", failing, 0, {}, 1, 1, 0, true},
        {"a case failed, status 3", failing, 3, {"ended with status 3"}, 1, 1, 0, true},
        {"passed, status 3", passing, 3, {"ended with status 3"}, 3, 1, 0, true},
        {"passed, status 1", passing, 1, {"ended with status 1"}, 3, 1, 0, true},
        {"crashed after", passing, 0xC0000005, {"ended with status 0xC0000005"}, 3, 1, 0, true},
        {"crashed", std::nullopt, 0xC0000005, {"ended with status 0xC0000005", "wrote no XML result"}, 0, 1, 0, true},
        {"no result file", std::nullopt, 0, {"wrote no XML result"}, 0, 1, 0, true},
        {"no test", sample("no_test.xml"), 0, {"ran no test"}, 0, 1, 0, true},
        {"disabled only", disabledOnly, 0, {"ran no test"}, 0, 1, 1, true},
    };
    for (const Row& row : rows) {
        const ProgramOutcome outcome = judgeProgram(runOf("p", row.xml, row.status));
        EXPECT_EQ(outcome.problems, row.problems) << row.label;
        const Counts counts = outcome.counts();
        EXPECT_EQ(counts.passed, row.passed) << row.label;
        EXPECT_EQ(counts.failed, row.failed) << row.label;
        EXPECT_EQ(counts.skipped, row.skipped) << row.label;
        EXPECT_EQ(outcome.failed(), row.failedProgram) << row.label;
        EXPECT_TRUE(outcome.started) << row.label;
    }

    const ProgramOutcome cut = judgeProgram(runOf("p", passing.substr(0, 300), 0));
    ASSERT_EQ(cut.problems.size(), 1u);
    EXPECT_EQ(cut.problems[0].rfind("wrote an unreadable XML result (at byte ", 0), 0u) << cut.problems[0];
    EXPECT_TRUE(cut.cases.empty());
    EXPECT_EQ(cut.counts().failed, 1u);

    ProgramRun missing = runOf("usage_tests", std::nullopt, 0);
    missing.notStarted = Failure{"is missing: the kit is incomplete (no tests\\usage_tests.exe)"};
    const ProgramOutcome notRun = judgeProgram(missing);
    EXPECT_FALSE(notRun.started);
    EXPECT_EQ(notRun.problems, std::vector<std::string>{missing.notStarted->message});
    EXPECT_EQ(notRun.counts().failed, 1u);
}

TEST(ProgramSummary, OneLineOfCountsThenWhyTheFailedCasesAndTheSkipReasons) {
    struct Row {
        ProgramOutcome outcome;
        std::string lines;
    };
    ProgramRun missing = runOf("usage_tests", std::nullopt, 0);
    missing.notStarted = Failure{"is missing: the kit is incomplete (no tests\\usage_tests.exe)"};
    ProgramOutcome twoLineReason = judgeProgram(runOf("fault_tests", sample("passing.xml"), 0, 999));
    twoLineReason.cases[1].result = CaseResult::skipped;
    twoLineReason.cases[1].message = "first line\nsecond line";
    const Row rows[] = {
        {judgeProgram(runOf("logic_tests", sample("passing.xml"), 0, 1234)),
         "logic_tests       3 passed  0 failed  0 skipped  (1.2 s)\n"},
        {judgeProgram(runOf("platform_tests", sample("skipped_windows.xml"), 0, 12345)),
         "platform_tests    1 passed  0 failed  2 skipped  (12.3 s)\n"
         "    skipped: PresenceTest.FollowsSymbolicLinks: ZELB_LINKS is not set: the build's symbolic links are not "
         "available\n"
         "    skipped: HandleCount.GetProcessHandleCountMatchesTheHandleTable: GetProcessHandleCount reports 0 handles "
         "under Wine: the start tests count the handles in the system's handle table only\n"},
        {judgeProgram(runOf("version_tests", sample("all_skipped_windows.xml"), 0, 40)),
         "version_tests     0 passed  0 failed  2 skipped  (0.0 s)  all skipped\n"
         "    skipped: PresenceTest.FollowsSymbolicLinks: ZELB_LINKS is not set: the build's symbolic links are not "
         "available\n"
         "    skipped: HandleCount.GetProcessHandleCountMatchesTheHandleTable: GetProcessHandleCount reports 0 handles "
         "under Wine: the start tests count the handles in the system's handle table only\n"},
        {judgeProgram(runOf("e2e_tests", sample("failing.xml"), 1, 61000)),
         "e2e_tests         1 passed  1 failed  0 skipped  (61.0 s)  FAILED\n"
         "    failed: QuoteArgument.EscapesOnlyWhatItMust\n"},
        {judgeProgram(runOf("e2e_tests", std::nullopt, 0xC0000005, 2050)),
         "e2e_tests         0 passed  1 failed  0 skipped  (2.0 s)  FAILED\n"
         "    e2e_tests ended with status 0xC0000005\n"
         "    e2e_tests wrote no XML result\n"},
        {judgeProgram(missing),
         "usage_tests       0 passed  1 failed  0 skipped  (not run)  FAILED\n"
         "    usage_tests is missing: the kit is incomplete (no tests\\usage_tests.exe)\n"},
        {twoLineReason,
         "fault_tests       2 passed  0 failed  1 skipped  (0.9 s)\n"
         "    skipped: JoinCommandLine.SeparatesQuotedFormsWithSingleBlanks: first line\n"
         "      second line\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(programColumn(row.outcome.name) + programSummary(row.outcome), row.lines);
    }
    EXPECT_EQ(programColumn("a_name_longer_than_the_column"), "a_name_longer_than_the_column ");
}

TEST(ClosingLine, AddsUpCasesWithOneFailureForEachProgramThatFailedWithoutAFailedCase) {
    const std::vector<ProgramOutcome> outcomes = {
        judgeProgram(runOf("a", sample("passing.xml"), 0)),
        judgeProgram(runOf("b", sample("failing.xml"), 1)),
        judgeProgram(runOf("c", std::nullopt, 0xC0000005)),
        judgeProgram(runOf("d", sample("all_skipped_windows.xml"), 0)),
        judgeProgram(runOf("e", sample("failing.xml"), 3)),
    };
    EXPECT_EQ(closingLine(outcomes), "5 passed, 3 failed, 2 skipped\n");
    EXPECT_EQ(closingLine({}), "0 passed, 0 failed, 0 skipped\n");
}

TEST(ParseRunnerArguments, TakesAJUnitFileALimitAndASkipListAndRefusesAnythingElse) {
    struct Row {
        ArgumentList arguments;
        bool usageError;
        const char* junitFile = "test-results.xml";
        bool help = false;
        bool systemOnly = false;
        unsigned limit = 600;
        std::optional<std::string> allowSkips = std::nullopt;
    };
    const Row rows[] = {
        {{"run_tests"}, false},
        {{}, false},
        {{"run_tests", "--junit", "out dir\\r.xml"}, false, "out dir\\r.xml"},
        {{"run_tests", "--junit=C:\\r.xml"}, false, "C:\\r.xml"},
        {{"run_tests", "--help"}, false, "test-results.xml", true},
        {{"run_tests", "/?", "--junit", "x"}, false, "x", true},
        {{"run_tests", "--system"}, false, "test-results.xml", false, true},
        {{"run_tests", "--program-limit", "30"}, false, "test-results.xml", false, false, 30},
        {{"run_tests", "--program-limit=86400", "--junit", "j"}, false, "j", false, false, 86400},
        {{"run_tests", "--program-limit", "1"}, false, "test-results.xml", false, false, 1},
        {{"run_tests", "--allow-skips", "skips.txt"}, false, "test-results.xml", false, false, 600, "skips.txt"},
        {{"run_tests", "--allow-skips=a b.txt", "--program-limit", "9"},
         false,
         "test-results.xml",
         false,
         false,
         9,
         "a b.txt"},
        {{"run_tests", "--junit"}, true},
        {{"run_tests", "--junit="}, true},
        {{"run_tests", "--junit", ""}, true},
        {{"run_tests", "--junit", "a", "--junit", "b"}, true},
        {{"run_tests", "--system", "--junit", "x"}, true},
        {{"run_tests", "--system", "--program-limit", "5"}, true},
        {{"run_tests", "--system", "--allow-skips", "f"}, true},
        {{"run_tests", "--program-limit"}, true},
        {{"run_tests", "--program-limit", "0"}, true},
        {{"run_tests", "--program-limit", "86401"}, true},
        {{"run_tests", "--program-limit", "99999999999999999999"}, true},
        {{"run_tests", "--program-limit", "-5"}, true},
        {{"run_tests", "--program-limit", "1.5"}, true},
        {{"run_tests", "--program-limit", "10s"}, true},
        {{"run_tests", "--program-limit", "5", "--program-limit", "5"}, true},
        {{"run_tests", "--allow-skips"}, true},
        {{"run_tests", "--allow-skips="}, true},
        {{"run_tests", "--allow-skips", "a", "--allow-skips=b"}, true},
        {{"run_tests", "--program-limits", "5"}, true},
        {{"run_tests", "extra"}, true},
        {{"run_tests", "--gtest_filter=A.*"}, true},
    };
    for (const Row& row : rows) {
        RunnerOptions options;
        const std::optional<Failure> failure = parseRunnerArguments(row.arguments, options);
        EXPECT_EQ(failure.has_value(), row.usageError) << ::testing::PrintToString(row.arguments);
        if (!failure) {
            EXPECT_EQ(options.junitFile, row.junitFile);
            EXPECT_EQ(options.help, row.help);
            EXPECT_EQ(options.systemOnly, row.systemOnly);
            EXPECT_EQ(options.programLimitSeconds, row.limit) << ::testing::PrintToString(row.arguments);
            EXPECT_EQ(options.allowSkipsFile, row.allowSkips) << ::testing::PrintToString(row.arguments);
        }
    }
}

TEST(ParseAllowedSkips, ReadsProgramCaseAndReasonAndNamesTheFirstMalformedLine) {
    const std::string good =
        "\xEF\xBB\xBF# cases Windows cannot run on this machine\r\n"
        "\r\n"
        "platform_tests PresenceTest.FollowsSymbolicLinks  no right to make symbolic links \r\n"
        "   \t\n"
        "  # an indented comment\n"
        "e2e_tests\tLauncherTest.Q\t\tdrive Q: is taken   by the machine";
    std::vector<AllowedSkip> skips;
    ASSERT_FALSE(parseAllowedSkips(good, skips));
    ASSERT_EQ(skips.size(), 2u);
    EXPECT_EQ(skips[0].program, "platform_tests");
    EXPECT_EQ(skips[0].testCase, "PresenceTest.FollowsSymbolicLinks");
    EXPECT_EQ(skips[0].reason, "no right to make symbolic links");
    EXPECT_EQ(skips[1].program, "e2e_tests");
    EXPECT_EQ(skips[1].testCase, "LauncherTest.Q");
    EXPECT_EQ(skips[1].reason, "drive Q: is taken   by the machine");
    ASSERT_FALSE(parseAllowedSkips("", skips));
    EXPECT_TRUE(skips.empty());

    struct Row {
        const char* text;
        const char* message;
    };
    const Row rows[] = {
        {"# fine\nplatform_test A.B why", "line 2: platform_test is not a program of the kit"},
        {"e2e_tests\n", "line 1: no Suite.Case after e2e_tests"},
        {"e2e_tests AB why", "line 1: no Suite.Case after e2e_tests"},
        {"e2e_tests .B why", "line 1: no Suite.Case after e2e_tests"},
        {"e2e_tests A. why", "line 1: no Suite.Case after e2e_tests"},
        {"\n\ne2e_tests A.B", "line 3: no reason why A.B may skip"},
        {"e2e_tests A.B   \r\n", "line 1: no reason why A.B may skip"},
        {"e2e_tests A.B x\ne2e_tests A.B y", "line 2: e2e_tests A.B is listed twice"},
        {"Suite.Case e2e_tests why", "line 1: Suite.Case is not a program of the kit"},
    };
    for (const Row& row : rows) {
        skips.push_back({"stale", "S.C", "r"});
        const std::optional<Failure> failure = parseAllowedSkips(row.text, skips);
        ASSERT_TRUE(failure) << row.text;
        EXPECT_EQ(failure->message, row.message);
        EXPECT_TRUE(skips.empty()) << row.text;
    }
}

TEST(ApplyAllowedSkips, FailsEachSkipNotListedAndNamesEachListedCaseThatRan) {
    // skipped_windows.xml: one case passed, two skipped.
    const std::vector<AllowedSkip> skips = {
        {"platform_tests", "PresenceTest.FollowsSymbolicLinks", "no links here"},
        {"platform_tests", "WindowsLayerTest.StartPassesPseudoHandlesOnAsTheyAre", "flaky here"},
        {"e2e_tests", "HandleCount.GetProcessHandleCountMatchesTheHandleTable", "another program's case"},
    };
    ProgramOutcome outcome = judgeProgram(runOf("platform_tests", sample("skipped_windows.xml"), 0, 6500));
    applyAllowedSkips(outcome, skips);
    const Counts counts = outcome.counts();
    EXPECT_EQ(counts.passed, 1u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.skipped, 1u);
    EXPECT_TRUE(outcome.failed());
    const std::string reason =
        "skipped, and not in the allowed list (--allow-skips): GetProcessHandleCount reports 0 handles under Wine: the "
        "start tests count the handles in the system's handle table only";
    EXPECT_EQ(programColumn(outcome.name) + programSummary(outcome),
              "platform_tests    1 passed  1 failed  1 skipped  (6.5 s)  FAILED\n"
              "    failed: HandleCount.GetProcessHandleCountMatchesTheHandleTable: " +
                  reason +
                  "\n"
                  "    allowed to skip, but ran and passed: WindowsLayerTest.StartPassesPseudoHandlesOnAsTheyAre\n"
                  "    skipped: PresenceTest.FollowsSymbolicLinks: ZELB_LINKS is not set: the build's symbolic links "
                  "are not available\n");
    EXPECT_EQ(closingLine({outcome}), "1 passed, 1 failed, 1 skipped\n");
    const std::string junit = junitXml({outcome});
    EXPECT_NE(junit.find("failures=\"1\""), std::string::npos) << junit;
    EXPECT_NE(junit.find("<failure message=\"" + reason + "\" type=\"failure\">"), std::string::npos) << junit;

    // A failed case that is listed is named too; without a list nothing changes.
    ProgramOutcome failing = judgeProgram(runOf("logic_tests", sample("failing.xml"), 1));
    applyAllowedSkips(failing, {{"logic_tests", "QuoteArgument.EscapesOnlyWhatItMust", "why"}});
    EXPECT_EQ(failing.notes,
              std::vector<std::string>{"allowed to skip, but ran and failed: QuoteArgument.EscapesOnlyWhatItMust"});
    ProgramOutcome unlisted = judgeProgram(runOf("platform_tests", sample("skipped_windows.xml"), 0));
    applyAllowedSkips(unlisted, {});
    EXPECT_EQ(unlisted.counts().failed, 2u);
}

TEST(ApplicationControlError, NamesThePolicyErrorsAndNoOther) {
    // The numbers of Microsoft's system error codes.
    const std::pair<std::uint32_t, const char*> blocked[] = {
        {577, "ERROR_INVALID_IMAGE_HASH (577)"},
        {786, "ERROR_ACCESS_DISABLED_NO_SAFER_UI_BY_POLICY (786)"},
        {1260, "ERROR_ACCESS_DISABLED_BY_POLICY (1260)"},
        {4551, "ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION (4551)"},
        {4556, "ERROR_SYSTEM_INTEGRITY_REPUTATION_MALICIOUS (4556)"},
        {4557, "ERROR_SYSTEM_INTEGRITY_REPUTATION_PUA (4557)"},
        {4558, "ERROR_SYSTEM_INTEGRITY_REPUTATION_DANGEROUS_EXT (4558)"},
        {4559, "ERROR_SYSTEM_INTEGRITY_REPUTATION_OFFLINE (4559)"},
        {4580, "ERROR_SYSTEM_INTEGRITY_REPUTATION_UNFRIENDLY_FILE (4580)"},
        {4581, "ERROR_SYSTEM_INTEGRITY_REPUTATION_UNATTAINABLE (4581)"},
        {4582, "ERROR_SYSTEM_INTEGRITY_REPUTATION_EXPLICIT_DENY_FILE (4582)"},
    };
    for (const auto& [code, name] : blocked) {
        EXPECT_EQ(applicationControlError(code), std::optional<std::string>(name)) << code;
    }
    // Not found, access denied, not a program, too long, invalid policy.
    for (const std::uint32_t code : {0u, 2u, 5u, 193u, 206u, 4552u, 4555u}) {
        EXPECT_EQ(applicationControlError(code), std::nullopt) << code;
    }
    const std::string error = "ERROR_ACCESS_DISABLED_BY_POLICY (1260)";
    const std::string first = blockedByApplicationControl(error, "blocked by group policy.", true);
    EXPECT_EQ(
        first.rfind("was not started: application control blocked it (" + error + ": blocked by group policy.)", 0), 0u)
        << first;
    EXPECT_NE(first.find("Smart App Control, App Control for Business (WDAC), AppLocker or a software restriction "
                         "policy"),
              std::string::npos);
    EXPECT_EQ(blockedByApplicationControl(error, "ignored", false),
              "was not started: application control blocked it too (" + error + ")");
}

TEST(JudgeProgram, FailsAProgramEndedAtTheLimitSayingSo) {
    ProgramRun run = runOf("version_tests", std::nullopt, 1, 30000);
    run.endedAtLimit = 30;
    run.output = "[ RUN      ] Manifest.Hangs\n";
    const ProgramOutcome outcome = judgeProgram(run);
    EXPECT_EQ(outcome.problems,
              (std::vector<std::string>{"hit the limit of 30 s (--program-limit): it was ended, with every process in "
                                        "its job",
                                        "wrote no XML result"}));
    EXPECT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.counts().failed, 1u);
}

TEST(JunitXml, MergesEachProgramsSuitesUnderItsName) {
    ProgramRun missing = runOf("usage_tests", std::nullopt, 0);
    missing.notStarted = Failure{"is missing: the kit is incomplete (no tests\\usage_tests.exe)"};
    const std::vector<ProgramOutcome> outcomes = {
        judgeProgram(runOf("platform_tests", sample("skipped_windows.xml"), 0, 6500)),
        judgeProgram(missing),
    };
    EXPECT_EQ(junitXml(outcomes), R"xml(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="zelb-import tests" tests="4" failures="1" errors="0" skipped="2" time="6.500">
  <testsuite name="platform_tests.WindowsLayerTest" tests="1" failures="0" errors="0" skipped="0" time="5.912">
    <testcase name="StartPassesPseudoHandlesOnAsTheyAre" classname="platform_tests.WindowsLayerTest" time="5.912"/>
  </testsuite>
  <testsuite name="platform_tests.PresenceTest" tests="1" failures="0" errors="0" skipped="1" time="0.000">
    <testcase name="FollowsSymbolicLinks" classname="platform_tests.PresenceTest" time="0.000"><skipped message="ZELB_LINKS is not set: the build's symbolic links are not available"/></testcase>
  </testsuite>
  <testsuite name="platform_tests.HandleCount" tests="1" failures="0" errors="0" skipped="1" time="0.006">
    <testcase name="GetProcessHandleCountMatchesTheHandleTable" classname="platform_tests.HandleCount" time="0.006"><skipped message="GetProcessHandleCount reports 0 handles under Wine: the start tests count the handles in the system's handle table only"/></testcase>
  </testsuite>
  <testsuite name="usage_tests" tests="1" failures="1" errors="0" skipped="0" time="0.000">
    <testcase name="whole program" classname="usage_tests" time="0.000"><failure message="usage_tests is missing: the kit is incomplete (no tests\usage_tests.exe)" type="failure">usage_tests is missing: the kit is incomplete (no tests\usage_tests.exe)
</failure></testcase>
  </testsuite>
</testsuites>
)xml");
}

// What Python's XML reader (expat) finds in the file: the totals, and for each
// suite whether its counts are those of its cases, and each case.
const char* const junitReader = R"(
import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def count(cases):
    return [len(cases), sum(1 for c in cases if c.find('failure') is not None),
            sum(1 for c in cases if c.find('skipped') is not None)]
every = root.findall('testsuite/testcase')
print(root.tag, json.dumps(root.get('name')), root.get('tests'), root.get('failures'), root.get('skipped'),
      'counted', *count(every))
for suite in root.findall('testsuite'):
    cases = suite.findall('testcase')
    same = [suite.get('tests'), suite.get('failures'), suite.get('skipped')] == [str(n) for n in count(cases)]
    print('suite', json.dumps(suite.get('name')), 'counts agree' if same else 'counts differ')
    for case in cases:
        line = ['case', json.dumps(case.get('classname')), json.dumps(case.get('name'))]
        for mark in list(case):
            line += [mark.tag, json.dumps(mark.get('message'))] + ([json.dumps(mark.text)] if mark.text else [])
        print(*line)
)";

std::string readWithPython(const std::string& junit) {
    const std::string folder = ::testing::TempDir();
    const std::string file = folder + "kit_junit.xml";
    const std::string script = folder + "kit_junit.py";
    std::ofstream(file, std::ios::binary) << junit;
    std::ofstream(script, std::ios::binary) << junitReader;
    const std::string command = std::string(ZELB_PYTHON3) + " '" + script + "' '" + file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
    }
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << out;
    std::remove(file.c_str());
    std::remove(script.c_str());
    return out;
}

// Names, messages and output with characters XML reserves or forbids, and
// bytes that are not UTF-8, still give a file that an XML reader takes, with
// counts that agree and texts kept except for the forbidden characters.
TEST(JunitXml, AnyTextGivesAFileThatAnXmlReaderTakes) {
    ProgramOutcome odd;
    odd.name = "odd<&>\"'";
    TestCase failed;
    failed.suite = "S]]>";
    failed.name = std::string("n\x01\xFF", 3);
    failed.result = CaseResult::failed;
    failed.message = "m\r\n\t<&>\"";
    failed.detail = std::string("d]]>\0e", 6);
    TestCase skipped;
    skipped.suite = "S]]>";
    skipped.name = "caf\xC3\xA9";
    skipped.result = CaseResult::skipped;
    skipped.message = "why & how";
    odd.cases = {failed, skipped};
    ProgramOutcome crashed = judgeProgram(runOf("crashed", std::nullopt, 0xC0000005, 1500));
    crashed.output = "[ RUN      ] A.B\r\n\x1B[0mbell\x07 ]]> \xC3\r\n";
    const std::string read = readWithPython(junitXml({odd, crashed}));
    EXPECT_EQ(read, R"read(testsuites "zelb-import tests" 3 2 1 counted 3 2 1
suite "odd<&>\"'.S]]>" counts agree
case "odd<&>\"'.S]]>" "n\ufffd\ufffd" failure "m\r\n\t<&>\"" "d]]>\ufffde"
case "odd<&>\"'.S]]>" "caf\u00e9" skipped "why & how"
suite "crashed" counts agree
case "crashed" "whole program" failure "crashed ended with status 0xC0000005; wrote no XML result" "crashed ended with status 0xC0000005; wrote no XML result\n\nIts output:\n[ RUN      ] A.B\r\n\ufffd[0mbell\ufffd ]]> \ufffd\r\n"
)read");
}

}  // namespace
