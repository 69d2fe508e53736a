/*
 * Exercises the search for velmar-app and the launch that follows it against a fake machine, which
 * supplies the environment and file entries and records calls, log text and started processes. A
 * test fills that shared state, runs findVelmarApp or runLauncher, then compares the result, the
 * log and often the recorded calls with literal expectations. SetUp resets the state first, since
 * anything left over would break the exact comparisons. SequenceTest inherits this setup and
 * carries on from the search to the child's argument list and the exit status.
 */
#include "cmd/zelb-import/launch.hpp"

#include <gtest/gtest.h>

#include "tests/logic/fake_system.hpp"

namespace {

const char local[] = "C:\\Users\\u\\AppData\\Local";
const char programFiles[] = "C:\\Program Files";
const char programFilesX86[] = "C:\\Program Files (x86)";
// The slash before the suffix stays although the folders use backslashes, because the search
// appends its suffix to the folder's text without normalizing it.
const char localPath[] = "C:\\Users\\u\\AppData\\Local/Programs/velmar-app/velmar-app.exe";
const char programFilesPath[] = "C:\\Program Files/velmar-app/velmar-app.exe";
const char programFilesX86Path[] = "C:\\Program Files (x86)/velmar-app/velmar-app.exe";

// The timestamp is a literal, so the comparisons rely on the fake machine logging this same
// moment. The final newline lets expected lines be joined with +.
std::string miss(const std::string& path) { return "2026/03/04 05:06:07 velmar-app not found in path " + path + "\n"; }

const char fatalLine[] = "2026/03/04 05:06:07 Cannot find velmar-app installation! You must install velmar-app first\n";

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        // ProgramW6432 is absent here, so the second candidate comes from ProgramFiles unless a
        // test sets the variable.
        env() = {{"LOCALAPPDATA", local}, {"ProgramFiles", programFiles}, {"ProgramFiles(x86)", programFilesX86}};
    }
    static std::map<std::string, std::string>& env() { return fake::machine().environment; }
    // The stored flag tells a directory from a file; false still means that something exists at
    // the path.
    static void install(const std::string& path, bool isDirectory = false) {
        fake::machine().entries[path] = isDirectory;
    }
    static const std::string& log() { return fake::machine().standardError; }
    static std::vector<std::string> probes() {
        std::vector<std::string> out;
        for (const std::string& call : fake::machine().calls) {
            // With start position 0, rfind can match only at the beginning, so this is a prefix
            // test; substr(6) then drops the six characters of "probe ".
            if (call.rfind("probe ", 0) == 0) {
                out.push_back(call.substr(6));
            }
        }
        return out;
    }
};

TEST_F(SearchTest, PerUserInstallationIsFoundSilently) {
    install(localPath);
    EXPECT_EQ(findVelmarApp(), localPath);
    EXPECT_EQ(log(), "");
    // Every variable is read before the first probe; only one path is probed.
    EXPECT_EQ(fake::machine().calls,
              (std::vector<std::string>{"env LOCALAPPDATA", "env ProgramW6432", "env ProgramFiles",
                                        "env ProgramFiles(x86)", std::string("probe ") + localPath}));
}

TEST_F(SearchTest, LogsEachMissInCandidateOrder) {
    install(programFilesX86Path);
    EXPECT_EQ(findVelmarApp(), programFilesX86Path);
    EXPECT_EQ(log(), miss(localPath) + miss(programFilesPath));
}

TEST_F(SearchTest, NothingInstalledGivesThreeMissesAndNoPath) {
    EXPECT_EQ(findVelmarApp(), std::nullopt);
    EXPECT_EQ(log(), miss(localPath) + miss(programFilesPath) + miss(programFilesX86Path));
}

// The search asks whether something exists, not whether it can run, so a folder named
// velmar-app.exe ends it as a file would.
TEST_F(SearchTest, ADirectoryCountsAsPresent) {
    install(programFilesPath, true);
    EXPECT_EQ(findVelmarApp(), programFilesPath);
}

TEST_F(SearchTest, JoinsFoldersCharacterForCharacter) {
    env()["LOCALAPPDATA"] = "D:\\trailing\\";
    install("D:\\trailing\\/Programs/velmar-app/velmar-app.exe");
    EXPECT_EQ(findVelmarApp(), "D:\\trailing\\/Programs/velmar-app/velmar-app.exe");
}

TEST_F(SearchTest, SameFolderTwiceIsProbedAndLoggedTwice) {
    // Two variables now name one folder and the candidates are not merged: three misses are
    // logged, the last two alike.
    env()["ProgramFiles"] = programFilesX86;
    EXPECT_EQ(findVelmarApp(), std::nullopt);
    EXPECT_EQ(log(), miss(localPath) + miss(programFilesX86Path) + miss(programFilesX86Path));
}

// A 32-bit process on 64-bit Windows sees the 32-bit folder in ProgramFiles;
// the native folder is in ProgramW6432.
TEST_F(SearchTest, NativeProgramFolderComesFromProgramW6432) {
    env()["ProgramFiles"] = programFilesX86;
    env()["ProgramW6432"] = programFiles;
    install(programFilesPath);
    EXPECT_EQ(findVelmarApp(), programFilesPath);
    EXPECT_EQ(log(), miss(localPath));

    // An empty ProgramW6432 counts like an unset one, and ProgramFiles supplies the folder again.
    // The machine starts afresh so that the values set above cannot influence this half.
    fake::reset();
    SetUp();
    env()["ProgramW6432"] = "";
    install(programFilesPath);
    EXPECT_EQ(findVelmarApp(), programFilesPath);
}

// An unset, empty or relative folder would put the candidate under the root
// of the current drive or the current folder, where a program could be
// planted: such candidates are logged as missing without being probed.
TEST_F(SearchTest, UnsafeFoldersAreNeverProbed) {
    // A null value stands for an unset variable, which gives the same candidate text as an empty
    // one. The second member is folder plus suffix, as the log must name it.
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "/Programs/velmar-app/velmar-app.exe"},
        {"", "/Programs/velmar-app/velmar-app.exe"},
        {"relative", "relative/Programs/velmar-app/velmar-app.exe"},
        {"\\rooted", "\\rooted/Programs/velmar-app/velmar-app.exe"},
        {"C:drive-relative", "C:drive-relative/Programs/velmar-app/velmar-app.exe"},
    };
    for (const auto& [value, path] : cases) {
        // Without a fresh machine the log and calls of the previous case would add to this one's,
        // and the exact comparisons below would fail.
        SetUp();
        if (value) {
            env()["LOCALAPPDATA"] = value;
        } else {
            env().erase("LOCALAPPDATA");
        }
        install(path);  // planted
        install(programFilesPath);
        EXPECT_EQ(findVelmarApp(), programFilesPath) << path;
        EXPECT_EQ(log(), miss(path)) << path;
        EXPECT_EQ(probes(), std::vector<std::string>{programFilesPath}) << path;
    }
}

// Two leading backslashes make a folder absolute, unlike the single one of "\rooted" above, so
// this candidate is probed.
TEST_F(SearchTest, UncFoldersAreSearched) {
    env()["LOCALAPPDATA"] = "\\\\server\\profiles\\u";
    install("\\\\server\\profiles\\u/Programs/velmar-app/velmar-app.exe");
    EXPECT_EQ(findVelmarApp(), "\\\\server\\profiles\\u/Programs/velmar-app/velmar-app.exe");
}

class SequenceTest : public SearchTest {
protected:
    // Runs the launcher; returns the exit status it ends with.
    static int run(const ArgumentList& own) {
        // The fake machine reports the end of the process as an exception, which lets the test go
        // on and read the status. A normal return counts as status 0.
        try {
            runLauncher(own);
            return 0;
        } catch (const fake::ProcessExit& exit) {
            return exit.status;
        }
    }
};

TEST_F(SequenceTest, StartsTheFoundProgramWithTheFlagAndEveryArgument) {
    install(programFilesPath);
    // The first entry is the launcher's own name; the found path takes its place and the flag
    // follows. The rest must arrive unchanged, including the empty argument and a second
    // --zelb-import, which is not dropped as a duplicate.
    const ArgumentList own{"zelb-import", "one", "two three", "", "--zelb-import", "a\"b\\", "\t"};
    EXPECT_EQ(run(own), 0);
    ASSERT_EQ(fake::machine().starts.size(), 1u);
    EXPECT_EQ(fake::machine().starts[0], (ArgumentList{programFilesPath, "--zelb-import", "one", "two three", "",
                                                       "--zelb-import", "a\"b\\", "\t"}));
    EXPECT_EQ(log(), miss(localPath));
}

TEST_F(SequenceTest, WithoutArgumentsTheChildGetsPathAndFlagOnly) {
    install(localPath);
    EXPECT_EQ(run({"zelb-import"}), 0);
    EXPECT_EQ(fake::machine().starts.at(0), (ArgumentList{localPath, "--zelb-import"}));
    // A command line of blanks only has no program-name entry: nothing to forward.
    fake::machine().starts.clear();
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(fake::machine().starts.at(0), (ArgumentList{localPath, "--zelb-import"}));
}

TEST_F(SequenceTest, NothingInstalledEndsWithTheFatalLineAndStatusOne) {
    EXPECT_EQ(run({"zelb-import", "x"}), 1);
    EXPECT_TRUE(fake::machine().starts.empty());
    EXPECT_EQ(log(), miss(localPath) + miss(programFilesPath) + miss(programFilesX86Path) + fatalLine);
}

TEST_F(SequenceTest, StartFailureIsOneLineAndStatusOneWithoutTryingLaterCandidates) {
    install(localPath, true);
    install(programFilesPath);
    // The text names another path than the candidate, so the log line below shows that the message
    // is passed on as given. The attempt is recorded even though it fails, and a count of one
    // proves that the file under Program Files was not tried.
    fake::machine().startFailure = Failure{"exec: \"C:\\\\x\": file does not exist"};
    EXPECT_EQ(run({"zelb-import"}), 1);
    ASSERT_EQ(fake::machine().starts.size(), 1u);
    EXPECT_EQ(fake::machine().starts[0][0], localPath);
    EXPECT_EQ(log(), "2026/03/04 05:06:07 Command finished with error: exec: \"C:\\\\x\": file does not exist\n");
}

}  // namespace
