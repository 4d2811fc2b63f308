#pragma once

#include <span>
#include <string>

#include "cli/cli_options.h"
#include "text/result_row.h"

namespace varnelo::cli {

// Writes the rows where and as the options say: standard output (CSV) or the
// output file in its format. Returns the reason (UTF-8) when the output could
// not be written, empty on success. A file is replaced only once it is whole.
std::string WriteOutput(const CliOptions& options, std::span<const ResultRow> rows);

// Whether the output can be written where the options say, checked before any
// request is made: the folder exists and takes new files, and an existing
// target is a file that may be replaced. The reason (UTF-8) when not, empty
// when it can.
std::string CheckOutputTarget(const CliOptions& options);

// Writes the rows as CSV to a new file in the working folder, or in the
// temporary folder when that fails: the last resort for rows that could not be
// written where they were meant to go. The file's path, empty when neither
// could be written.
std::filesystem::path WriteRescueCsv(std::span<const ResultRow> rows, const CliOptions& options);

}  // namespace varnelo::cli
