#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/sheet_row_counter.h"

namespace varnelo {

// Sees the bytes libxlsxwriter hands its zip library while it closes a
// workbook, on the thread that created the watch and while it lives. It
//  - sets the deflate level of each part (the library always asks for zlib's
//    default, which is several times slower than level 1 on sheet XML and
//    most of an export's time);
//  - reports the bytes zipped so far, and stops the zipping when told to (the
//    library then fails the close with a zip error);
//  - counts the rows of each worksheet part as it goes in, so that a part cut
//    short by a failed write of the library's temporary files is noticed
//    without inflating the finished file again.
// It works by defining the two zip calls the library imports, which the
// dynamic linker then takes from the program before the zip library.
class XlsxZipWatch {
 public:
  struct Part {
    std::string name;
    uint64_t bytes = 0;
    uint32_t crc = 0;
    SheetRowCounter rows;
  };
  // on_bytes gets the bytes zipped so far (all parts) and returns false to stop.
  XlsxZipWatch(int level, std::function<bool(uint64_t zipped)> on_bytes);
  ~XlsxZipWatch();
  XlsxZipWatch(const XlsxZipWatch&) = delete;
  XlsxZipWatch& operator=(const XlsxZipWatch&) = delete;

  // The parts the library zipped, in order; empty if the hooks were not in
  // effect (a program linked so that the zip library's calls win).
  const std::vector<Part>& parts() const { return parts_; }
  bool stopped() const { return stopped_; }

  // For the hooks.
  int level() const { return level_; }
  void Begin(const char* name);
  bool Take(const void* data, size_t size);

 private:
  int level_;
  std::function<bool(uint64_t)> on_bytes_;
  std::vector<Part> parts_;
  uint64_t zipped_ = 0;
  bool stopped_ = false;
  XlsxZipWatch* outer_;
};

}  // namespace varnelo
