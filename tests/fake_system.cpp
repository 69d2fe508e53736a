/*
 * Stands in for the system functions with ones that work on a single in-memory machine. A test
 * sets its environment, entries, clock and start failure beforehand, and afterwards reads the
 * recorded calls, starts and error text. Since that state is shared, reset() must run between
 * tests.
 */
#include "tests/fake_system.hpp"

#include "base/own_process.hpp"
#include "base/paths.hpp"
#include "base/system.hpp"
#include "process/start_child.hpp"

namespace fake {

Machine& machine() {
    static Machine current;
    return current;
}

// Assigns into the same object, so references to the machine stay valid but see the fresh state.
void reset() { machine() = Machine{}; }

}  // namespace fake

std::string readEnvironmentVariable(const char* name) {
    fake::machine().calls.push_back(std::string("env ") + name);
    const auto found = fake::machine().environment.find(name);
    return found == fake::machine().environment.end() ? "" : found->second;
}

std::optional<Failure> inspectPath(const std::string& path, bool& isDirectory) {
    fake::machine().calls.push_back("probe " + path);
    const auto found = fake::machine().entries.find(path);
    if (found == fake::machine().entries.end()) {
        // A missing path leaves isDirectory as the caller set it.
        return Failure{"CreateFile " + path + ": The system cannot find the file specified."};
    }
    isDirectory = found->second;
    return std::nullopt;
}

bool isAbsoluteFolder(std::string_view folder) { return isAbsoluteWindowsPath(folder); }

std::string systemMessage(unsigned long code) { return "system message " + std::to_string(code); }

LocalTime readLocalTime() { return fake::machine().clock; }
void lockLog() {}
void unlockLog() {}
void writeStandardError(std::string_view line) { fake::machine().standardError += line; }

StreamHandle standardOutput() { return StreamHandle{}; }
StreamHandle standardError() { return StreamHandle{}; }
void setProcessErrorMode() {}
// Throws instead of ending the process, so that a test can catch the status; code after the call
// does not run.
void exitProcess(int status) { throw fake::ProcessExit{status}; }

std::optional<Failure> startChild(const ArgumentList& arguments, StreamHandle, StreamHandle) {
    // Recorded before the result is given, so a start set to fail is listed too.
    fake::machine().starts.push_back(arguments);
    return fake::machine().startFailure;
}
