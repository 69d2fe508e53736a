// The host stand-ins for the Windows layer. POSIX code only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/system.hpp"
#include "process/start_child.hpp"

namespace {

// Each test gets a fresh temporary folder in root, fills it through write, and hands paths from it
// to inspectPath, isPresent or startChild. An empty optional from these calls means success; a
// filled one carries the message that is compared word for word. A started child reports back
// through a file, which readWhenThere polls for.
class PosixLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/zelb-layer-XXXXXX";
        root = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

    void write(const std::string& path, const std::string& content, mode_t mode) {
        std::ofstream(path) << content;
        // Sets the mode exactly, whatever the umask; the stream above is already closed here.
        chmod(path.c_str(), mode);
    }
    static std::string readWhenThere(const std::string& path) {
        // Waits about five seconds at most (500 times 10 ms); after that the result is empty and
        // the caller's comparison fails instead of hanging.
        for (int tries = 0; tries < 500 && access(path.c_str(), F_OK) != 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::stringstream content;
        content << std::ifstream(path).rdbuf();
        return content.str();
    }
    std::string root;
};

TEST_F(PosixLayerTest, PresenceTestFollowsLinksAndSeesFolders) {
    write(root + "/file.exe", "", 0644);
    mkdir((root + "/folder.exe").c_str(), 0755);
    ASSERT_EQ(symlink("file.exe", (root + "/link.exe").c_str()), 0);
    ASSERT_EQ(symlink("gone.exe", (root + "/broken.exe").c_str()), 0);
    // Starts as the opposite of the expected answer, so the check shows that inspectPath wrote it.
    bool isDirectory = true;
    EXPECT_FALSE(inspectPath(root + "/file.exe", isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_FALSE(inspectPath(root + "/folder.exe", isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(isPresent(root + "/link.exe"));
    const std::optional<Failure> failure = inspectPath(root + "/broken.exe", isDirectory);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "stat " + root + "/broken.exe: " + std::strerror(ENOENT));
}

TEST_F(PosixLayerTest, StartsTheChildWithItsArgumentsAndNullInput) {
    const std::string program = root + "/velmar-app.exe";
    // The script brackets each argument, so an empty one still shows as []. Its read fails at once
    // on null input, giving eof. The final mv makes args appear only when complete.
    write(program,
          "#!/bin/sh\n"
          "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
              root +
              "/args.part'\n"
              "if read -r line; then echo data; else echo eof; fi >> '" +
              root +
              "/args.part'\n"
              "mv '" +
              root + "/args.part' '" + root + "/args'\n",
          0755);
    ASSERT_FALSE(startChild({program, "--zelb-import", "two three", "", "\"q\"\\"}, STDOUT_FILENO, STDERR_FILENO));
    EXPECT_EQ(readWhenThere(root + "/args"), "[--zelb-import][two three][][\"q\"\\]eof\n");
}

TEST_F(PosixLayerTest, FailuresAreOneLine) {
    const std::string text = root + "/velmar-app.exe";
    // Without an execute bit the start fails with EACCES, whatever the content.
    write(text, "not a program\n", 0644);
    std::optional<Failure> failure = startChild({text, "--zelb-import"}, STDOUT_FILENO, STDERR_FILENO);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "fork/exec " + text + ": " + std::strerror(EACCES));

    mkdir((root + "/folder.exe").c_str(), 0755);
    failure = startChild({root + "/folder.exe"}, STDOUT_FILENO, STDERR_FILENO);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "exec: \"" + root + "/folder.exe\": file does not exist");
}

}  // namespace
