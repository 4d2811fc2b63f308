#include "collect/mobile_numbers.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace varnelo {
namespace {

constexpr size_t kMobileDigits = 11;
constexpr std::string_view kListComma = "、";

// The number as a mobile one, or empty: spaces and dashes go, then +86 or 86.
std::string AsMobile(std::string_view piece) {
  std::string number;
  for (char c : piece) {
    if (c != ' ' && c != '-' && c != '\t') number += c;
  }
  if (number.starts_with("+86")) {
    number.erase(0, 3);
  } else if (number.size() == kMobileDigits + 2 && number.starts_with("86")) {
    number.erase(0, 2);
  }
  const bool digits = std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || number.size() != kMobileDigits || number[0] != '1') return {};
  return number;
}

// The field cut at the list separators (not at spaces, which may sit inside a number).
std::vector<std::string> Pieces(std::string_view field) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < field.size();) {
    const size_t length = field.substr(i).starts_with(kListComma) ? kListComma.size() : 1;
    const std::string_view c = field.substr(i, length);
    if (c == "," || c == ";" || c == "/" || c == kListComma) {
      pieces.push_back(std::exchange(piece, {}));
    } else {
      piece += c;
    }
    i += length;
  }
  pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace

std::string MobileNumbers(std::string_view telephone) {
  std::string mobiles;
  auto add = [&](const std::string& number) {
    if (number.empty()) return;
    if (!mobiles.empty()) mobiles += ',';
    mobiles += number;
  };
  for (const std::string& piece : Pieces(telephone)) {
    // "138 1234 5678" is one number; "13812345678 13987654321" two.
    if (std::string whole = AsMobile(piece); !whole.empty()) {
      add(whole);
      continue;
    }
    for (size_t start = 0; start <= piece.size();) {
      const size_t end = std::min(piece.find(' ', start), piece.size());
      add(AsMobile(std::string_view(piece).substr(start, end - start)));
      start = end + 1;
    }
  }
  return mobiles;
}

}  // namespace varnelo
