/*
 * POSIX forms of the system helpers: terminal checks and width, process id, write permission and
 * local time text. They also include a line reader that polls in short steps, so a stop request
 * can end a wait for input.
 */
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/system.h"

#include <ctime>

namespace varnelo::cli {

std::optional<std::string> ReadAnswerLine(int fd, const std::stop_token& stop) {
  std::string line;
  while (!stop.stop_requested()) {
    // A short wait, so that a Stop ends the question within a tenth of a second.
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, 100);
    // A timeout or a signal that interrupts poll loops back to the stop check; any other poll
    // error gives up.
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    if (polled < 0) return std::nullopt;
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    // At end of input or a read error, a partial line is still returned; with nothing typed there
    // is no answer.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional(line);
    // Only LF ends the line, so a CR typed before it stays in the returned text.
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

size_t TerminalColumns(std::FILE* stream) {
  constexpr size_t kFallback = 80;
  winsize size{};
  // A width of 0 or 1 is taken as unknown and gives the fallback.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
  return kFallback;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

int DescriptorOf(std::FILE* stream) { return ::fileno(stream); }

long ProcessId() { return static_cast<long>(::getpid()); }

bool MayWrite(const std::filesystem::path& path) { return ::access(path.c_str(), W_OK) == 0; }

std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[64];
  const size_t length = std::strftime(text, sizeof text, format, &local);
  // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string.
  return std::string(text, length);
}

}  // namespace varnelo::cli
