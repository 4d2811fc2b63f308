#include "export/sheet_row_counter.h"

#include <string.h>

#include <algorithm>

namespace varnelo {
namespace {
constexpr std::string_view kRowEnd = "</row>";
constexpr std::string_view kClose = "</worksheet>";
// Enough for the closing tag and the white space after it.
constexpr size_t kTail = 16;
}  // namespace

void SheetRowCounter::Feed(std::string_view chunk) {
  if (chunk.empty()) return;
  // Row ends that start in the tail and finish in this piece; those wholly in
  // the tail were counted before.
  const size_t old_tail = tail_.size();
  const std::string seam = tail_ + std::string(chunk.substr(0, kRowEnd.size() - 1));
  for (size_t at = seam.find(kRowEnd); at != std::string::npos; at = seam.find(kRowEnd, at + 1))
    if (at < old_tail && at + kRowEnd.size() > old_tail) ++rows_;
  // memmem rather than find, which stops at every "<" of the XML.
  const char* at = chunk.data();
  const char* const end = chunk.data() + chunk.size();
  while (const void* found =
             memmem(at, static_cast<size_t>(end - at), kRowEnd.data(), kRowEnd.size())) {
    ++rows_;
    at = static_cast<const char*>(found) + kRowEnd.size();
  }
  if (chunk.size() >= kTail) {
    tail_.assign(chunk.substr(chunk.size() - kTail));
  } else {
    tail_.append(chunk);
    if (tail_.size() > kTail) tail_.erase(0, tail_.size() - kTail);
  }
}

bool SheetRowCounter::closed() const {
  std::string_view end(tail_);
  while (!end.empty() && (end.back() == '\n' || end.back() == '\r' || end.back() == ' '))
    end.remove_suffix(1);
  return end.size() >= kClose.size() && end.substr(end.size() - kClose.size()) == kClose;
}

}  // namespace varnelo
