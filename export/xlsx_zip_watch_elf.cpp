/*
 * Stands between libxlsxwriter and the two minizip calls it makes for each part, so that a watch
 * object on the current thread sees each part's name and bytes before the real call runs. A
 * watch's constructor makes it the thread's active watch and keeps the one it replaced, which the
 * destructor puts back. Begin opens a Part with the empty CRC. Take extends the last part's CRC,
 * size and row count, adds to the running total and asks the callback whether to go on.
 */
#include "export/xlsx_zip_watch.h"

#include <dlfcn.h>
#include <zlib.h>

#include <string_view>

namespace varnelo {
namespace {
// Per thread, so a watch sees only zipping done on its own thread; null lets the hooks pass every
// call through unchanged.
thread_local XlsxZipWatch* active_watch = nullptr;
}  // namespace

XlsxZipWatch::XlsxZipWatch(int level, std::function<bool(uint64_t)> on_bytes)
    : level_(level), on_bytes_(std::move(on_bytes)), outer_(active_watch) {
  // Watches nest: each must end before the one it replaced, or the destructor puts back a watch
  // that is gone.
  active_watch = this;
}

XlsxZipWatch::~XlsxZipWatch() { active_watch = outer_; }

void XlsxZipWatch::Begin(const char* name) {
  Part part;
  part.name = name != nullptr ? name : "";
  // crc32 with no buffer yields the starting CRC that Take then extends.
  part.crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  parts_.push_back(std::move(part));
}

bool XlsxZipWatch::Take(const void* data, size_t size) {
  // Once stopped, every later write fails too, so the library's close fails rather than finishing
  // the file.
  if (stopped_) return false;
  // Bytes taken before any Begin still count toward the total but belong to no part.
  if (!parts_.empty()) {
    Part& part = parts_.back();
    const auto* bytes = static_cast<const Bytef*>(data);
    part.crc = static_cast<uint32_t>(crc32(part.crc, bytes, static_cast<uInt>(size)));
    part.bytes += size;
    part.rows.Feed(std::string_view(static_cast<const char*>(data), size));
  }
  zipped_ += size;
  if (on_bytes_ && !on_bytes_(zipped_)) stopped_ = true;
  return !stopped_;
}

}  // namespace varnelo

// The two calls of minizip 1.1 (zip.h) that libxlsxwriter makes for each part;
// the real ones are found behind these with RTLD_NEXT.
extern "C" {

using ZipOpenFile = int (*)(void*, const char*, const void*, const void*, unsigned, const void*,
                            unsigned, const char*, int, int, int, int, int, int, const char*,
                            unsigned long, unsigned long, unsigned long, int);
using ZipWrite = int (*)(void*, const void*, unsigned);

__attribute__((visibility("default"))) int zipOpenNewFileInZip4_64(
    void* file, const char* filename, const void* zipfi, const void* extrafield_local,
    unsigned size_extrafield_local, const void* extrafield_global, unsigned size_extrafield_global,
    const char* comment, int method, int level, int raw, int windowBits, int memLevel, int strategy,
    const char* password, unsigned long crcForCrypting, unsigned long versionMadeBy,
    unsigned long flagBase, int zip64) {
  // Looked up once; RTLD_NEXT finds the definition that comes after this one in the linker's
  // lookup order.
  static const auto real =
      reinterpret_cast<ZipOpenFile>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
  if (real == nullptr) return Z_ERRNO;
  if (varnelo::active_watch != nullptr) {
    varnelo::active_watch->Begin(filename);
    // The level the library asked for is dropped for the watch's.
    level = varnelo::active_watch->level();
  }
  return real(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
              size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy,
              password, crcForCrypting, versionMadeBy, flagBase, zip64);
}

__attribute__((visibility("default"))) int zipWriteInFileInZip(void* file, const void* buf,
                                                               unsigned len) {
  static const auto real = reinterpret_cast<ZipWrite>(dlsym(RTLD_NEXT, "zipWriteInFileInZip"));
  if (real == nullptr) return Z_ERRNO;
  // A false from Take fails the write before the real call sees the bytes.
  if (varnelo::active_watch != nullptr && !varnelo::active_watch->Take(buf, len)) return Z_ERRNO;
  return real(file, buf, len);
}

}  // extern "C"
