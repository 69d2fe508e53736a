// The host stand-in for starting the child: posix_spawn with the argument
// list as argv. POSIX code only.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "base/system.hpp"
#include "process/resolve_executable.hpp"
#include "process/start_child.hpp"

extern char** environ;

StreamHandle standardOutput() { return STDOUT_FILENO; }
StreamHandle standardError() { return STDERR_FILENO; }

std::optional<Failure> startChild(const ArgumentList& arguments, StreamHandle output, StreamHandle error) {
    std::string resolved;
    if (auto failure = resolveExecutable(arguments.front(), resolved)) {
        return failure;
    }
    // The close-on-exec flag keeps this descriptor itself out of the child; the copy that dup2
    // makes as standard input does not carry the flag and stays open.
    const int nullDevice = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullDevice < 0) {
        return Failure{"open /dev/null: " + systemMessage(static_cast<unsigned long>(errno))};
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers are borrowed from the argument list, which must stay unchanged until
    // posix_spawn returns. The cast only satisfies the type of argv, and the null pointer added
    // afterwards marks its end.
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, nullDevice, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    pid_t child;
    const int result = posix_spawn(&child, resolved.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(nullDevice);
    // posix_spawn returns its error number instead of setting errno, so the message is made from
    // the result. The null device is already closed here on both outcomes.
    if (result != 0) {
        return Failure{"fork/exec " + resolved + ": " + systemMessage(static_cast<unsigned long>(result))};
    }
    return std::nullopt;
}
