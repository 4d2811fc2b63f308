/*
 * Reads a written .xlsx back to confirm that each worksheet part is whole. ReadDirectory finds the
 * zip's end record and parses the central directory. Each expected sheet, sheet1.xml onward, is
 * handled in one of two ways. A part watched while the zip was written is checked against its
 * recorded size and CRC, with its row count taken from the watch. Any other part is read, inflated
 * when deflated, and fed through a SheetRowCounter while its CRC and size are recomputed. The
 * first problem found is returned as a message; an empty string means every sheet passed.
 */
#include "export/xlsx_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "export/sheet_row_counter.h"

namespace varnelo {
namespace {

constexpr uint32_t kEndOfDirectory = 0x06054B50;
constexpr uint32_t kDirectoryEntry = 0x02014B50;
constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEntrySize = 46;
constexpr size_t kLocalSize = 30;

// Zip fields are little-endian.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// True only when the seek succeeds and every requested byte is read.
bool ReadAt(FILE* file, uint64_t offset, void* data, size_t size) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(data, 1, size, file) == size;
}

struct Entry {
  std::string name;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t size = 0;
  uint32_t local_header = 0;
};

// The central directory of a zip file without ZIP64 records.
bool ReadDirectory(FILE* file, std::vector<Entry>& entries) {
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t file_size = ftello(file);
  if (file_size < static_cast<off_t>(kEndRecordSize)) return false;
  // The end record sits at the very end unless there is an archive comment.
  const size_t tail_size = static_cast<size_t>(std::min<off_t>(file_size, 65535 + kEndRecordSize));
  std::vector<uint8_t> tail(tail_size);
  if (!ReadAt(file, static_cast<uint64_t>(file_size) - tail_size, tail.data(), tail_size))
    return false;
  // Scans backwards from the last offset where a whole end record fits, so the record nearest the
  // end wins. For a 22-byte tail, the only offset tried is 0.
  size_t end = tail_size - kEndRecordSize + 1;
  do {
    --end;
    if (U32(&tail[end]) == kEndOfDirectory) break;
  } while (end > 0);
  if (U32(&tail[end]) != kEndOfDirectory) return false;
  const uint16_t count = U16(&tail[end + 10]);
  const uint32_t directory_size = U32(&tail[end + 12]);
  const uint32_t directory_offset = U32(&tail[end + 16]);
  if (count == 0xFFFF || directory_offset == 0xFFFFFFFF) return false;  // ZIP64

  std::vector<uint8_t> directory(directory_size);
  if (!ReadAt(file, directory_offset, directory.data(), directory.size())) return false;
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // Each fixed 46-byte entry, and then its name, extra field and comment, must lie inside the
    // directory that was read, or the zip counts as damaged.
    if (at + kEntrySize > directory.size() || U32(&directory[at]) != kDirectoryEntry) return false;
    const uint8_t* e = &directory[at];
    Entry entry;
    entry.method = U16(e + 10);
    entry.crc = U32(e + 16);
    entry.compressed = U32(e + 20);
    entry.size = U32(e + 24);
    const size_t name_length = U16(e + 28);
    const size_t skip = name_length + U16(e + 30) + U16(e + 32);
    entry.local_header = U32(e + 42);
    if (at + kEntrySize + skip > directory.size()) return false;
    entry.name.assign(reinterpret_cast<const char*>(e + kEntrySize), name_length);
    entries.push_back(std::move(entry));
    at += kEntrySize + skip;
  }
  return true;
}

std::string CheckSheet(FILE* file, const Entry& entry, size_t expected_rows) {
  std::string broken = entry.name + " is damaged";
  uint8_t local[kLocalSize];
  if (!ReadAt(file, entry.local_header, local, sizeof local) || U32(local) != kLocalHeader)
    return broken;
  // The local header has its own name and extra-field lengths, at offsets 26 and 28, which can
  // differ from the directory's, so the data start is computed from them.
  uint64_t data = uint64_t{entry.local_header} + kLocalSize + U16(local + 26) + U16(local + 28);
  if (fseeko(file, static_cast<off_t>(data), SEEK_SET) != 0) return broken;
  if (entry.method != 0 && entry.method != Z_DEFLATED) return broken;

  SheetRowCounter scanner;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t produced = 0;
  std::vector<uint8_t> in(1 << 16);
  std::vector<uint8_t> out(1 << 16);
  // Every byte of the part's content passes through here, whether stored or inflated.
  auto take = [&](const uint8_t* bytes, size_t size) {
    crc = crc32(crc, bytes, static_cast<uInt>(size));
    produced += size;
    scanner.Feed(std::string_view(reinterpret_cast<const char*>(bytes), size));
  };

  uint64_t left = entry.compressed;
  if (entry.method == 0) {
    while (left > 0) {
      size_t n = std::fread(in.data(), 1, std::min<uint64_t>(left, in.size()), file);
      if (n == 0) return broken;
      take(in.data(), n);
      left -= n;
    }
  } else {
    z_stream stream{};
    // Negative window bits select raw deflate, because zip entries carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "out of memory";
    int status = Z_OK;
    for (;;) {
      if (stream.avail_in == 0 && left > 0) {
        size_t n = std::fread(in.data(), 1, std::min<uint64_t>(left, in.size()), file);
        // A file that ends early leaves the loop with a status other than Z_STREAM_END, which
        // reports the part as damaged.
        if (n == 0) break;
        left -= n;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(n);
      }
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR, from input running out before the stream's end, also stops here and makes the
      // part damaged.
      if (status != Z_OK && status != Z_STREAM_END) break;
      take(out.data(), out.size() - stream.avail_out);
      if (status == Z_STREAM_END) break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return broken;
  }
  // Size and CRC must match the directory before the row count is looked at.
  if (crc != entry.crc || produced != entry.size) return broken;
  if (!scanner.closed() || scanner.rows() != expected_rows)
    return entry.name + " came out incomplete";
  return {};
}

// The part as the zip's directory and local header describe it must be what
// went into the zip: its size and CRC, and its data within the file before
// the directory.
std::string CheckWatchedSheet(FILE* file, const Entry& entry, const XlsxZipWatch::Part& part,
                              size_t expected_rows) {
  std::string broken = entry.name + " is damaged";
  uint8_t local[kLocalSize];
  if (!ReadAt(file, entry.local_header, local, sizeof local) || U32(local) != kLocalHeader)
    return broken;
  if (entry.crc != part.crc || entry.size != part.bytes) return broken;
  const uint64_t data =
      uint64_t{entry.local_header} + kLocalSize + U16(local + 26) + U16(local + 28);
  // The last byte of the data must be in the file.
  uint8_t last = 0;
  // Reading one byte at data + compressed - 1 fails if the file is shorter than that; an empty
  // part skips this read.
  if (entry.compressed > 0 && !ReadAt(file, data + entry.compressed - 1, &last, 1)) return broken;
  // The rows and the closing tag come from the counter that saw the part as it was written.
  if (!part.rows.closed() || part.rows.rows() != expected_rows)
    return entry.name + " came out incomplete";
  return {};
}

}  // namespace

std::string CheckXlsxSheets(const std::filesystem::path& path, std::span<const size_t> sheet_rows,
                            std::span<const XlsxZipWatch::Part> watched) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot read the written workbook back";
  std::vector<Entry> entries;
  if (!ReadDirectory(file.get(), entries)) return "the written workbook is not a complete zip file";
  for (size_t i = 0; i < sheet_rows.size(); ++i) {
    // The i-th sheet is sheet(i+1).xml and must hold sheet_rows[i] rows.
    const std::string name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.name == name; });
    if (found == entries.end()) return name + " is missing from the written workbook";
    const auto part = std::find_if(watched.begin(), watched.end(),
                                   [&](const XlsxZipWatch::Part& p) { return p.name == name; });
    // A part found in watched is checked from its recorded figures without reading its data; any
    // other part is read in full.
    std::string problem = part != watched.end()
                              ? CheckWatchedSheet(file.get(), *found, *part, sheet_rows[i])
                              : CheckSheet(file.get(), *found, sheet_rows[i]);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace varnelo
