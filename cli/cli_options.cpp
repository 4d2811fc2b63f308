/*
 * Turns the argument list into a ParsedCommandLine. CLI11 first fills local strings and the
 * CliOptions fields, then the checks run in a fixed order: help and version return at once; the
 * kind of --store decides which options may be given; --resume forbids the setup options; city and
 * keyword lists are gathered from flags and then from files, and may be expanded to districts;
 * proxies and CA files are read; output format and rate-limit action are resolved. Any failure
 * returns a kUsageError result with a one-line reason. ReadLinesFile and TextLines read the list
 * files, standard input included, and HelpText is the text shown for -h.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>

#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "districts/districts.h"
#include "store/postgres/shared_collection_store.h"
#include "web/proxy_endpoint.h"

namespace varnelo::cli {
namespace {

// The IsMember checks accept exactly these keys, and "baidu" is the default, so the later
// kPlatforms.at(platform) always finds its key.
const std::map<std::string, Platform> kPlatforms = {{"baidu", Platform::kBaidu},
                                                    {"amap", Platform::kAmap}};

const std::map<std::string, OutputFormat> kFormats = {
    {"pairs", OutputFormat::kPairs},     {"phones", OutputFormat::kPhones},
    {"vcf", OutputFormat::kVcf},         {"xls", OutputFormat::kXls},
    {"xlsx", OutputFormat::kXlsx},       {"csv", OutputFormat::kCsv},
    {"geojson", OutputFormat::kGeoJson}, {"kml", OutputFormat::kKml}};

// Keys carry the leading dot and are matched after LowerAscii, so "OUT.XLSX" gives ".xlsx" and
// kXlsx. The phones format has no extension here and can only be chosen with -f.
const std::map<std::string, OutputFormat> kExtensions = {
    {".txt", OutputFormat::kPairs}, {".vcf", OutputFormat::kVcf},
    {".xls", OutputFormat::kXls},   {".xlsx", OutputFormat::kXlsx},
    {".csv", OutputFormat::kCsv},   {".geojson", OutputFormat::kGeoJson},
    {".kml", OutputFormat::kKml}};

const std::map<std::string, RateLimitAction> kRateLimitActions = {
    {"ask", RateLimitAction::kAsk},
    {"stop", RateLimitAction::kStop},
    {"continue", RateLimitAction::kContinue}};

// Only the bytes A to Z change, so the bytes of multibyte UTF-8 pass through untouched.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The single way every rejection is built: an action of kUsageError with the reason and no
// options.
ParsedCommandLine UsageError(std::string reason) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::Action::kUsageError;
  parsed.error = std::move(reason);
  return parsed;
}

// CLI11 messages may span lines; the user gets one.
std::string OneLine(std::string text) {
  // Each CR and LF becomes a space and trailing spaces are then cut, so "bad value\n" becomes "bad
  // value".
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Appends each file's lines in the order the files were given and stops at the first one that
// cannot be read, with error already set by ReadLinesFile. Lines from earlier files stay appended,
// but the caller then returns a usage error.
bool AppendFileLines(const std::vector<std::string>& files, std::vector<std::string>& lines,
                     std::string& error) {
  for (const std::string& file : files) {
    auto fileLines = ReadLinesFile(file, &error);
    if (!fileLines) return false;
    lines.insert(lines.end(), fileLines->begin(), fileLines->end());
  }
  return true;
}

// The proxies of --proxy texts, then of --proxies files, in order. A text
// that is not a proxy is named without its password.
bool TakeProxies(const std::vector<std::string>& texts, const std::vector<std::string>& files,
                 std::vector<ProxyEndpoint>& proxies, std::string& error) {
  // Each --proxy text is parsed in turn, and the parser's reason gets the option name in front.
  // The first bad text ends the whole parse.
  for (const std::string& text : texts) {
    std::optional<ProxyEndpoint> proxy = ParseProxyEndpoint(text, &error);
    if (!proxy) {
      error.insert(0, "--proxy: ");
      return false;
    }
    proxies.push_back(std::move(*proxy));
  }
  for (const std::string& file : files) {
    std::optional<std::vector<ProxyEndpoint>> read = ReadProxyFile(file, &error);
    if (!read) {
      error.insert(0, "--proxies " + file + ": ");
      return false;
    }
    // A file that reads cleanly but lists no proxy is refused rather than letting the run go on
    // with fewer lanes than it names.
    if (read->empty()) {
      error = "--proxies " + file + " names no proxy";
      return false;
    }
    proxies.insert(proxies.end(), read->begin(), read->end());
  }
  return true;
}

// A CA file must be there to read before any request relies on it.
bool ReadableFile(const std::string& path) {
  // The folder test runs first because opening a folder as a stream can succeed on some systems.
  // With the error_code overload, a missing path gives false here and then fails at the stream.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return static_cast<bool>(in);
}

// Only spaces and tabs count as blank, and an empty line is blank too.
bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Every city line in order, each city of the picker's tree replaced by the
// lines of its districts; a line without districts stays as it is.
std::vector<std::string> ByDistrict(const std::vector<std::string>& cityLines) {
  // Each city line is replaced by the lines of its districts.
  std::vector<std::string> lines;
  for (const std::string& line : cityLines) {
    // The code is the text after the last '|': "广州|440100" gives "440100". A line without '|'
    // looks up an empty code.
    const size_t bar = line.rfind('|');
    const auto districts = DistrictsOfCity(
        bar == std::string::npos ? std::string_view() : std::string_view(line).substr(bar + 1));
    if (districts.empty()) {
      lines.push_back(line);
      continue;
    }
    for (const District& district : districts) {
      // District lines take the same NAME|CODE form as the city lines they replace, so later code
      // reads them the same way.
      lines.push_back(std::string(district.name) + "|" + std::string(district.code));
    }
  }
  return lines;
}

}  // namespace

// Strips a leading UTF-8 byte-order mark, splits on LF, drops one trailing CR and skips blank
// lines. For example, "a\r\n \t\r\nb" gives {"a", "b"}. A text ending in '\n' adds no empty last
// line, because start then equals size and the loop ends.
std::vector<std::string> TextLines(std::string text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!Blank(line)) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::optional<std::vector<std::string>> ReadLinesFile(const std::filesystem::path& path,
                                                      std::string* error) {
  // error is written only when the caller passed a pointer, so null callers just get nullopt.
  auto fail = [&](std::string why) -> std::optional<std::vector<std::string>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::ostringstream content;
  // "-" drains standard input whole. ParseCommandLine allows this for one list only, because a
  // second read would find nothing.
  if (path == "-") {
    content << std::cin.rdbuf();
    return TextLines(content.str());
  }
  std::error_code ec;
  // A folder is named as such instead of giving the vaguer "cannot read".
  if (std::filesystem::is_directory(path, ec)) return fail(path.string() + " is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  content << in.rdbuf();
  // Only bad(), a real read error, fails here. An empty file yields no lines rather than an error.
  if (in.bad()) return fail("cannot read " + path.string());
  return TextLines(content.str());
}

ParsedCommandLine ParseCommandLine(std::span<const std::string> args, bool canAsk) {
  CLI::App app{"varnelo-collect", "varnelo-collect"};
  // Called without arguments, this removes CLI11's own help flag. -h is then an ordinary flag
  // below, and the caller prints HelpText.
  app.set_help_flag();  // help is ours, so that it reads exactly as documented
  // Any argument no option claims makes parse throw, and it becomes a usage error below.
  app.allow_extras(false);

  bool help = false;
  bool version = false;
  std::string platform = "baidu";
  std::vector<std::string> cities;
  std::vector<std::string> cityFiles;
  std::vector<std::string> keywords;
  std::vector<std::string> keywordFiles;
  std::string output;
  std::string format;
  std::string onRateLimit;
  CliOptions options;

  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("-p,--platform", platform)->check(CLI::IsMember(kPlatforms));
  // Each -c takes exactly one value, so a second city needs a second -c, and a following word is
  // not swallowed as another city.
  app.add_option("-c,--city", cities)->allow_extra_args(false);
  app.add_option("--cities", cityFiles)->allow_extra_args(false);
  app.add_option("-k,--keyword", keywords)->allow_extra_args(false);
  app.add_option("--keywords", keywordFiles)->allow_extra_args(false);
  app.add_flag("--mobile-only", options.mobileOnly);
  app.add_flag("--dedupe", options.dedupe);
  app.add_option("-o,--output", output);
  app.add_option("-f,--format", format)->check(CLI::IsMember(kFormats));
  app.add_option("--on-rate-limit", onRateLimit)->check(CLI::IsMember(kRateLimitActions));
  app.add_option("--amap-host", options.amapHost);
  app.add_option("--baidu-host", options.baiduHost);
  app.add_flag("-q,--quiet", options.quiet);
  std::string store;
  app.add_option("--store", store);
  app.add_flag("--resume", options.resume);
  app.add_option("--collection", options.collection);
  // The ranges match those stated in HelpText. A value outside them makes parse throw a
  // ParseError, which is reported as a usage error.
  app.add_option("--lease", options.leaseSeconds)->check(CLI::Range(2, 3600));
  app.add_option("--retries", options.retries)->check(CLI::Range(0, 10));
  app.add_option("--pause", options.pauseMs)->check(CLI::Range(0, 3'600'000));
  app.add_flag("--by-district", options.byDistrict);
  app.add_flag("--csv-raw", options.csvRaw);
  std::vector<std::string> proxyTexts;
  std::vector<std::string> proxyFiles;
  std::string caFile;
  std::string proxyCaFile;
  bool insecure = false;
  bool proxyInsecure = false;
  app.add_option("--proxy", proxyTexts)->allow_extra_args(false);
  app.add_option("--proxies", proxyFiles)->allow_extra_args(false);
  app.add_option("--max-wait", options.maxWaitMinutes)->check(CLI::Range(1, 10080));
  app.add_option("--cacert", caFile);
  app.add_option("--proxy-cacert", proxyCaFile);
  app.add_flag("--insecure", insecure);
  app.add_flag("--proxy-insecure", proxyInsecure);

  // CLI11 wants the arguments last to first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // The parser may quote an argument it did not expect; one that is a
    // proxy text with a password (a mistyped --proxy) is quoted without it.
    std::string message = OneLine(e.what());
    // Each argument that ProxyTextWithoutPassword changes is replaced at every place it appears in
    // the message. The search resumes after the inserted text, so that text is never searched
    // again.
    for (const std::string& arg : args) {
      const std::string hidden = ProxyTextWithoutPassword(arg);
      if (hidden == arg) continue;
      for (size_t at = message.find(arg); at != std::string::npos;
           at = message.find(arg, at + hidden.size())) {
        message.replace(at, arg.size(), hidden);
      }
    }
    return UsageError(message);
  }

  ParsedCommandLine parsed;
  // Help is checked before version, and both are checked before any option rule, so "-h --resume"
  // shows help instead of an error.
  if (help) {
    parsed.action = ParsedCommandLine::Action::kHelp;
    return parsed;
  }
  if (version) {
    parsed.action = ParsedCommandLine::Action::kVersion;
    return parsed;
  }

  // A shared address needs a valid collection name, and CollectionNameProblem returns empty when
  // the name is acceptable. For a file store, --collection and --lease are refused whenever they
  // appear, even with values equal to the defaults.
  if (IsSharedStoreAddress(store)) {
    options.sharedStore = store;
    if (const std::string problem = CollectionNameProblem(options.collection); !problem.empty()) {
      return UsageError(problem);
    }
  } else {
    if (!store.empty()) options.store = std::filesystem::path(store);
    for (const char* sharedOption : {"--collection", "--lease"}) {
      if (app.count(sharedOption) > 0) {
        return UsageError(std::string(sharedOption) +
                          " belongs to a shared collection: --store postgresql://...");
      }
    }
  }
  // Resume needs a store of either kind. The listed setup options are refused when given at all,
  // since the stored collection's own are used; --by-district is not among them.
  if (options.resume) {
    if (!options.store && options.sharedStore.empty()) {
      return UsageError("--resume needs --store FILE");
    }
    // A stored collection searches what it was set up with.
    for (const char* setupOption : {"--platform", "--city", "--cities", "--keyword", "--keywords",
                                    "--mobile-only", "--dedupe"}) {
      if (app.count(setupOption) > 0) {
        return UsageError(std::string(setupOption) +
                          " cannot be given with --resume: the stored collection's own is used");
      }
    }
  }

  options.platform = kPlatforms.at(platform);
  if (options.byDistrict && options.platform == Platform::kBaidu) {
    return UsageError("--by-district needs -p amap: Baidu's search knows cities, not districts");
  }
  // Standard input can be read only once, so "-" is counted across both lists: "--cities -
  // --keywords -" gives 2 and is refused.
  if (std::count(cityFiles.begin(), cityFiles.end(), "-") +
          std::count(keywordFiles.begin(), keywordFiles.end(), "-") >
      1) {
    return UsageError("standard input (-) can be read for one list only");
  }
  // The -c lines come first and the file lines follow, as HelpText promises; keywords keep the
  // same order.
  options.cityLines = cities;
  options.keywords = keywords;
  std::string error;
  if (!AppendFileLines(cityFiles, options.cityLines, error) ||
      !AppendFileLines(keywordFiles, options.keywords, error)) {
    return UsageError(error);
  }
  // Only a new collection needs both lists, because a resumed one takes its own from the store.
  if (!options.resume) {
    // Without both there is nothing to search: no run, no empty output.
    const char* missing = options.cityLines.empty() ? "no city line (-c NAME|CODE or --cities FILE)"
                          : options.keywords.empty() ? "no keyword (-k KEYWORD or --keywords FILE)"
                                                     : nullptr;
    // showUsage asks the caller to print the usage along with this reason, since nothing to search
    // usually means the command was incomplete.
    if (missing != nullptr) {
      ParsedCommandLine usage = UsageError(missing);
      usage.showUsage = true;
      return usage;
    }
  }
  // Expansion runs after the file lines are appended, so cities from --cities files are split into
  // districts too.
  if (options.byDistrict) options.cityLines = ByDistrict(options.cityLines);

  if (!TakeProxies(proxyTexts, proxyFiles, options.proxies, error)) return UsageError(error);
  // Each CA option is handled only when it was given, so an explicit empty path is still checked
  // and refused. A readable file goes into the matching TLS settings.
  for (const auto& [option, file, tls] :
       {std::tuple{"--cacert", &caFile, &options.platformTls},
        std::tuple{"--proxy-cacert", &proxyCaFile, &options.proxyTls}}) {
    if (app.count(option) == 0) continue;
    if (!ReadableFile(*file)) {
      return UsageError(std::string(option) + ": cannot read the CA file " + *file);
    }
    tls->caFile = *file;
  }
  // Peer checking follows only the two insecure flags, independent of whether a CA file was named.
  options.platformTls.verifyPeer = !insecure;
  options.proxyTls.verifyPeer = !proxyInsecure;

  // Both "-" and an empty -o mean standard output, which leaves options.output unset.
  if (!output.empty() && output != "-") options.output = std::filesystem::path(output);
  // An explicit -f wins over the extension. An output with no extension, or an unknown one, needs
  // -f, so "rows" without -f is refused.
  if (!format.empty()) {
    options.format = kFormats.at(format);
  } else if (options.output) {
    std::string extension = LowerAscii(options.output->extension().string());
    auto known = kExtensions.find(extension);
    if (known == kExtensions.end()) {
      return UsageError("cannot tell the format of " + output + " from its extension; use -f");
    }
    options.format = known->second;
  }
  // This runs after the format is resolved, so "-f xlsx" without -o fails here before any request.
  if (!options.output && options.format != OutputFormat::kCsv) {
    return UsageError("only csv goes to standard output; name a file with -o");
  }

  if (!onRateLimit.empty()) {
    options.onRateLimit = kRateLimitActions.at(onRateLimit);
  } else {
    // Without --on-rate-limit, the run asks only when the caller says it can ask, and stops
    // otherwise.
    options.onRateLimit = canAsk ? RateLimitAction::kAsk : RateLimitAction::kStop;
  }

  parsed.options = std::move(options);
  return parsed;
}

// The text states the defaults and ranges that ParseCommandLine checks, such as --lease from 2 to
// 3600 and --retries at most 10.
std::string HelpText() {
  return R"(varnelo-collect collects the contact data of shops (name, telephone, address, area,
coordinates) from the place search of Baidu Maps or Amap, for the given cities and keywords.

varnelo-collect [options]
  -p, --platform baidu|amap     the map platform (default baidu)
  -c, --city LINE               a city line such as "广州|440100"; repeatable, in order. Amap
                                searches its six-digit code, Baidu its city's name (a district line
                                as its city, each city once); a line that is neither is named and
                                nothing is asked
      --cities FILE             city lines from a file, one per line (UTF-8; CRLF or LF; blank
                                lines skipped; - reads standard input)
  -k, --keyword WORD            a keyword; repeatable, in order (an empty word is searched too)
      --keywords FILE           keywords from a file, one per line (blank lines skipped: use -k ""
                                to search the empty keyword; - reads standard input)
      --by-district             replace every city line, in order, by the lines of its districts
                                (区/县), to get past the platform's cap of about 1000 places per
                                city and keyword; Amap only; with --dedupe a place that two
                                districts both answer is kept once
      --mobile-only             the landline filter ("过滤座机号码"): keep a place when its telephone
                                field holds a mobile number (11 digits from 1, after +86 or 86 and
                                spaces or dashes inside are dropped), and write only its mobile
                                numbers, joined by ","
      --dedupe                  the duplicate filter ("过滤重复数据")
  -o, --output FILE             write the rows when the run ends (- or none: standard output)
  -f, --format FORMAT           pairs | phones | vcf | xls | xlsx | csv | geojson | kml; default
                                from the output's extension (.txt pairs, .vcf vcf, .xls xls, .xlsx
                                xlsx, .csv csv, .geojson geojson, .kml kml). GeoJSON and KML place
                                every row at its WGS-84 position for map software; the CSV has the
                                columns 经度 and 纬度 (WGS-84 degrees) after 详细坐标
      --on-rate-limit ask|stop|continue
                                Amap's "too fast" answer: ask on a terminal (the default when standard
                                input is a terminal), stop (the default otherwise: the run ends as the
                                window's "No" does), continue (as "Yes": print the link, go on)
      --amap-host HOST[:PORT]   other hosts for the two platforms (mirrors, proxies, tests); kept
      --baidu-host HOST[:PORT]  with a --store collection, which --resume asks again unless given
                                others
  -q, --quiet                   no progress; at the end only the failed pages
      --store FILE              keep the collection in FILE (SQLite) as it goes: every page asked
                                and every row, so that nothing is lost and it can be continued;
                                one process at a time holds FILE, and a damaged FILE is refused
      --store postgresql://[USER@]HOST[:PORT]/DBNAME
                                keep the collection on a PostgreSQL server (any libpq connection
                                URI; postgres:// too), shared with every worker given the same
                                --store and --collection: each claims the next city line × keyword
                                nobody holds, and a worker that dies leaves its job to the others.
                                The first worker given a setup creates the collection, the others
                                given the same one join it; another setup is refused. The password
                                comes from PGPASSWORD, ~/.pgpass or a service file, and is never
                                printed. See docs/shared_collection.md
      --collection NAME         the shared collection's name (letters, digits and _, at most 40)
      --lease SECONDS           how long a claimed job stays this worker's without its heartbeat
                                (renewed every third of it; default 60, from 2 to 3600)
      --resume                  continue the collection in the --store FILE where it ended, with its
                                own platform, cities, keywords and filters (none of -p -c -k --cities
                                --keywords --mobile-only --dedupe may be given); with nothing left
                                to do only the output is written
      --retries N               ask a page that got no answer, 429 or a 5xx status again up to N
                                more times, after 1 s, 2 s, 4 s ... (default 2, at most 10)
      --pause MS                wait at least MS milliseconds between two requests (default 0)
      --csv-raw                 write CSV cells as they are; by default a name, address or area
                                that begins with = + - @, a tab or a CR gets a leading ' so that a
                                spreadsheet opening the file shows it as text instead of running it
      --proxy URL               send the requests through this proxy: http://, https:// or
                                socks5:// (the platform's name resolved here) or socks5h:// (resolved
                                by the proxy), as scheme://[USER[:PASSWORD]@]HOST[:PORT] (PORT by
                                default 80, 443, 1080 and 1080; USER and PASSWORD %-encoded where
                                they hold : @ or %; an IPv6 HOST in brackets), or direct (this
                                machine's own address); repeatable, in order. Each proxy is a lane
                                with its own connection, pause, retries and health; the lanes ask in
                                parallel and the rows are kept in search order. HTTP proxies are asked
                                for a tunnel (CONNECT), so they see no request. A password is never
                                printed: a proxy shows as scheme://USER@HOST:PORT
      --proxies FILE            proxies from a file, one per line (blank lines and # comments
                                skipped), after those of --proxy
      --max-wait MIN            with proxies: when every lane rests longer than MIN minutes (after
                                proxy failures or the platform's blocks) the run ends with the open
                                pages failed, for --resume (default 30, at least 1); with a shared
                                collection also how long its server may be away before the run ends
      --cacert FILE             trust the certificates of this PEM file instead of the system's for
                                the platform's HTTPS (the platform's certificate is checked against
                                the system's store by default); a FILE that cannot be read is a
                                usage error
      --insecure                do not check the platform's certificate (anyone on the way can
                                read and change the answers)
      --proxy-cacert FILE       the same as --cacert for the certificate of an https:// proxy
      --proxy-insecure          do not check the certificate of an https:// proxy
  -h, --help, --version

City lines given with -c come first, then those of the --cities files; the same holds for keywords.
Without -o the rows go to standard output as CSV (UTF-8 with a byte-order mark). With --store the
output holds every row of the collection, earlier runs included. A missing output folder or an
unwritable output is a usage error before any request; if writing still fails at the end, the rows
are in the store, or without one in a rescue CSV whose path is printed.
At the end standard error shows the pages asked, the rows, the retries and the failed pages.
Exit status: 0 done, 1 output or store not written (or a store read error), 2 usage error (a
store held by another process or damaged included), 3 declined rate limit, 4 done but pages failed
after their retries (their rows are missing; --resume asks them again), 130 interrupted (Ctrl-C),
143 terminated (SIGTERM).

Examples:
  varnelo-collect -c "广州|440100" -c "芜湖|340200" -k 超市 -k 酒店 --mobile-only -o shops.xlsx
  varnelo-collect -p amap -c "广州|440100" --by-district -k 超市 --dedupe --store gz.sqlite -o gz.csv
)";
}

}  // namespace varnelo::cli
