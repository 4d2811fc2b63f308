#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "export/xlsx_zip_watch.h"

namespace varnelo {

// Reads a freshly written .xlsx back and checks that every worksheet part is
// complete: present, intact (CRC and size), closed by "</worksheet>" and
// holding the expected number of rows. The library that writes workbooks does
// not notice when its temporary files cannot be written (a full disk), and
// would then zip a cut-off sheet as if nothing had happened.
//
// A sheet that was watched going into the zip (watched, by part name) is not
// inflated again: its rows were counted on the way in, and the zip's directory
// must record the size and CRC of exactly those bytes. Any other sheet is read
// back whole.
//
// Returns an empty text when the file is sound, otherwise what is wrong.
std::string CheckXlsxSheets(const std::filesystem::path& path, std::span<const size_t> sheet_rows,
                            std::span<const XlsxZipWatch::Part> watched = {});

}  // namespace varnelo
