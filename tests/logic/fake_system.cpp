/*
 * Defines the platform functions that the launcher's logic calls, with answers taken from one
 * shared Machine. A test fills in the machine, runs the logic and then looks at the calls, output
 * and child starts recorded there. Nothing here locks the machine, so it is meant for one thread
 * at a time.
 */
#include "tests/logic/fake_system.hpp"

#include "base/own_process.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "process/start_child.hpp"

namespace fake {

Machine& machine() {
    static Machine current;
    return current;
}

void reset() { machine() = Machine{}; }

}  // namespace fake

// A variable that is not set reads the same as one set to nothing; the recorded call is the same
// too.
std::string readEnvironmentVariable(const char* name) {
    fake::machine().calls.push_back(std::string("env ") + name);
    const auto found = fake::machine().environment.find(name);
    return found == fake::machine().environment.end() ? "" : found->second;
}

namespace {

// The scripted answer for the path, else what the entries say, else the
// failure of a missing file.
EntryAnswer answer(const std::map<std::string, EntryAnswer>& scripted, const char* call, const std::string& path) {
    // Scripted answers come first, so a test can make one call fail for a path that entries lists
    // as present.
    if (const auto found = scripted.find(path); found != scripted.end()) {
        return found->second;
    }
    if (const auto found = fake::machine().entries.find(path); found != fake::machine().entries.end()) {
        return {.isDirectory = found->second};
    }
    // 2 is Windows' code for a file that was not found.
    return {.failedCall = call, .error = 2};
}

}  // namespace

EntryAnswer readAttributes(const std::string& path) {
    fake::machine().calls.push_back("probe " + path);
    return answer(fake::machine().attributeAnswers, "GetFileAttributesEx", path);
}

EntryAnswer searchEntry(const std::string& path) {
    fake::machine().calls.push_back("search " + path);
    return answer(fake::machine().searchAnswers, "FindFirstFile", path);
}

EntryAnswer openEntry(const std::string& path) {
    fake::machine().calls.push_back("open " + path);
    return answer(fake::machine().openAnswers, "CreateFile", path);
}

// Paths not listed have no error, so a test names just those that should fail.
std::optional<unsigned long> fullPathError(const std::string& path) {
    fake::machine().calls.push_back("full " + path);
    if (const auto found = fake::machine().fullPathErrors.find(path); found != fake::machine().fullPathErrors.end()) {
        return found->second;
    }
    return std::nullopt;
}

// Uses the real path rule, not a scripted answer, and records no call.
bool isAbsoluteFolder(std::string_view folder) { return isAbsoluteWindowsPath(folder); }

std::string systemMessage(unsigned long code) { return "system message " + std::to_string(code); }

LocalTime readLocalTime() { return fake::machine().clock; }
void lockLog() {}
void unlockLog() {}
void writeStandardError(std::string_view line) { fake::machine().standardError += line; }

StreamHandle standardOutput() { return StreamHandle{}; }
StreamHandle standardError() { return StreamHandle{}; }
void setProcessErrorMode() {}
// Throwing unwinds to the test instead of ending the test program, and carries the status along.
void exitProcess(int status) { throw fake::ProcessExit{status}; }

std::optional<Failure> startChild(const ArgumentList& arguments, StreamHandle, StreamHandle) {
    // Recorded before the scripted failure is returned, so a failed start is listed as well.
    fake::machine().starts.push_back(arguments);
    return fake::machine().startFailure;
}
