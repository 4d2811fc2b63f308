#include "text/code_page_icu.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace varnelo {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's own substitution drops the "default ignorable" characters (zero-width
// space, joiners, soft hyphen, direction marks, a byte-order mark) without a
// trace, so that a telephone with a zero-width space inside would look like
// 11 digits. Like Windows, every character the code page lacks becomes the
// substitute.
void SubstituteEveryCharacter(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                              UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, status);
}

Converter OpenConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // Windows substitutes "?" for characters that have no form in the code page.
  status = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), SubstituteEveryCharacter, nullptr, nullptr, nullptr,
                        &status);
  return converter;
}

// Converters are not thread-safe, so each thread keeps its own pair.
UConverter* Gbk() {
  thread_local Converter converter = OpenConverter("windows-936");
  return converter.get();
}

UConverter* Utf8() {
  thread_local Converter converter = OpenConverter("UTF-8");
  return converter.get();
}

std::u16string ToUtf16(UConverter* from, std::string_view bytes) {
  std::u16string wide;
  if (from == nullptr || bytes.empty()) return wide;
  ucnv_reset(from);
  // A code unit per byte is always enough for UTF-8 and code page 936.
  wide.resize(bytes.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(from, wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  wide.resize(static_cast<size_t>(length));
  return wide;
}

std::string FromUtf16(UConverter* to, const std::u16string& wide) {
  std::string bytes;
  if (to == nullptr || wide.empty()) return bytes;
  ucnv_reset(to);
  // Three bytes per code unit covers UTF-8 and code page 936 alike.
  bytes.resize(wide.size() * 3);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(to, bytes.data(), static_cast<int32_t>(bytes.size()),
                                   wide.data(), static_cast<int32_t>(wide.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

std::string EndAtNul(std::string text) {
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

std::string IcuGbkToUtf8(std::string_view gbk) {
  return EndAtNul(FromUtf16(Utf8(), ToUtf16(Gbk(), gbk)));
}

std::string IcuUtf8ToGbk(std::string_view utf8) {
  return EndAtNul(FromUtf16(Gbk(), ToUtf16(Utf8(), utf8)));
}

void IcuGbkFormsOfEveryUnit(std::string (&forms)[0x10000]) {
  for (std::string& form : forms) form.clear();
  Converter converter = OpenConverter("windows-936");
  if (converter == nullptr) return;
  // Surrogates are left out: a high one next to a low one would make a pair.
  std::vector<UChar> units;
  units.reserve(0x10000);
  for (uint32_t u = 0; u < 0x10000; ++u) {
    if (u < 0xD800 || u > 0xDFFF) units.push_back(static_cast<UChar>(u));
  }
  std::vector<char> bytes(units.size() * 4);
  std::vector<int32_t> offsets(bytes.size());
  char* target = bytes.data();
  const UChar* source = units.data();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(converter.get(), &target, bytes.data() + bytes.size(), &source,
                   units.data() + units.size(), offsets.data(), /*flush=*/true, &status);
  if (U_FAILURE(status)) return;
  // offsets[i] names the position in units that output byte i came from.
  for (size_t i = 0; i < static_cast<size_t>(target - bytes.data()); ++i) {
    if (offsets[i] >= 0 && static_cast<size_t>(offsets[i]) < units.size()) {
      forms[units[static_cast<size_t>(offsets[i])]] += bytes[i];
    }
  }
}

}  // namespace varnelo
