#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace varnelo::cli {

// What the command line needs of the system it runs on: the terminal, the
// process and the file system's permissions. system_posix.cpp implements it
// with poll, read, isatty, TIOCGWINSZ, getpid, access and localtime_r; a port
// to another system replaces that one file (docs/porting.md).

// One line typed at fd, without its line end; nothing at the end of the input
// or once the run is stopped (Ctrl-C while the question waits).
std::optional<std::string> ReadAnswerLine(int fd, const std::stop_token& stop);

// The width of the terminal a stream writes to, in columns; 80 when it cannot
// be told.
size_t TerminalColumns(std::FILE* stream);

// True when the stream is a terminal someone reads.
bool IsTerminal(std::FILE* stream);

// The stream's file descriptor.
int DescriptorOf(std::FILE* stream);

// The process's id, for names that must not clash between processes.
long ProcessId();

// True when this process may write the file (or make files in the folder).
bool MayWrite(const std::filesystem::path& path);

// The local time as strftime writes it.
std::string LocalTimeText(const char* format);

}  // namespace varnelo::cli
