#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/failure.hpp"

// The launcher's diagnostic log: one timestamped line per report on standard
// error, "YYYY/MM/DD HH:MM:SS message\n" in local time.

struct LocalTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// One value put into a log format in place of a %s: a text, or a failure's
// message.
struct LogValue {
    LogValue(std::string_view value) : text(value) {}
    LogValue(const std::string& value) : text(value) {}
    LogValue(const char* value) : text(value) {}
    LogValue(const Failure& failure) : text(failure.message) {}
    std::string_view text;
};

// Replaces each %s in the format with the next value, in order, and %% with
// one per cent sign. A %s with no value left, and a per cent sign before any
// other character, stay as they are.
std::string fillLogFormat(std::string_view format, std::initializer_list<LogValue> values);

// Empties the buffer and puts one complete log line into it. Surrogates held
// in the message are shown as U+FFFD, so the line is valid UTF-8 wherever the
// message came from. A line feed ends the line unless the message ends with one.
void assembleLogLine(std::string& buffer, const LocalTime& time, std::string_view message);

// Writes one line; a failed write is ignored.
void logLine(std::string_view format, std::initializer_list<LogValue> values);

// Writes the message as one line, unformatted, and ends the process with
// status 1 whether or not the line could be written.
[[noreturn]] void logFatal(std::string_view message);

// Writes the line that memory ran out and ends the process with status 1.
// Allocates nothing: it runs when no more memory can be had.
[[noreturn]] void logOutOfMemory();

// The text of that line.
inline constexpr char outOfMemoryMessage[] = "Out of memory";

// What the log needs of the platform.
LocalTime readLocalTime();
void lockLog();
void unlockLog();
// Writes the bytes of one line to standard error: as UTF-16 when it is a
// console, as the bytes themselves otherwise. Errors are ignored. Allocates
// nothing, so that it can write the line that memory ran out.
void writeStandardError(std::string_view line);
