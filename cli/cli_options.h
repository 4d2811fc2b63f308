#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "web/connection_settings.h"

namespace varnelo::cli {

enum class Platform { kBaidu, kAmap };
enum class OutputFormat { kPairs, kPhones, kVcf, kXls, kXlsx, kCsv, kGeoJson, kKml };
enum class RateLimitAction { kAsk, kStop, kContinue };

// What the command line asks for. Texts are UTF-8 as typed.
struct CliOptions {
  Platform platform = Platform::kBaidu;
  std::vector<std::string> cityLines;
  std::vector<std::string> keywords;
  bool mobileOnly = false;
  bool dedupe = false;
  std::optional<std::filesystem::path> output;  // standard output when absent
  OutputFormat format = OutputFormat::kCsv;
  RateLimitAction onRateLimit = RateLimitAction::kStop;
  std::string amapHost;  // empty: the platform's own host
  std::string baiduHost;
  bool quiet = false;
  std::optional<std::filesystem::path> store;  // the collection's journal
  bool resume = false;                         // continue the collection in store
  // --store postgresql://...: a collection shared by several workers, kept on
  // that server (a libpq connection URI) under the --collection name.
  std::string sharedStore;
  std::string collection;
  int leaseSeconds = 60;    // --lease: how long a claimed job stays this worker's unrenewed
  int retries = 2;          // more requests for a failed page
  int pauseMs = 0;          // least time between two requests
  bool byDistrict = false;  // city lines replaced by their districts
  bool csvRaw = false;      // CSV cells as they are, without the guard against formulas
  // The ways out: --proxy ones in order, then those of --proxies files. Empty:
  // one way, straight out, as without proxies.
  std::vector<ProxyEndpoint> proxies;
  int maxWaitMinutes = 30;  // --max-wait
  TlsSettings platformTls;  // --cacert, --insecure
  TlsSettings proxyTls;     // --proxy-cacert, --proxy-insecure
};

struct ParsedCommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  CliOptions options;
  std::string error;       // one line, for kUsageError
  bool showUsage = false;  // the usage line belongs under the error
};

// How the command is called, in one line.
inline constexpr const char* kUsageLine =
    "usage: varnelo-collect -c NAME|CODE ... -k KEYWORD ... [options]  (varnelo-collect --help "
    "lists them)";

// Parses the arguments after the program name. canAsk (standard input and
// standard error are both terminals) decides the default answer to the
// rate-limit question. Files named by --cities and --keywords are read here
// ("-" is standard input), so a missing file is a usage error before any run.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args, bool canAsk);

// The lines of a UTF-8 text: LF or CRLF, a byte-order mark dropped, blank lines
// (empty or only spaces and tabs) skipped.
std::vector<std::string> TextLines(std::string text);

// The lines of a UTF-8 text file as TextLines gives them; "-" reads standard
// input. Nothing when the file cannot be read; error says why.
std::optional<std::vector<std::string>> ReadLinesFile(const std::filesystem::path& path,
                                                      std::string* error = nullptr);

// The help text printed by -h.
std::string HelpText();

}  // namespace varnelo::cli
