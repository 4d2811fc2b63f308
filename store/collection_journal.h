#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/store_result.h"
#include "text/result_row.h"

namespace varnelo {

// How one page that a run asked for ended. Every page asked ends as exactly one
// of these.
enum class PageEnd {
  kRecords,       // a readable answer with a record list (possibly empty on Amap)
  kEndOfKeyword,  // the platform has no more pages for the keyword
  kRateLimited,   // the Amap "too fast" answer
  kFailed,        // no answer, an error status, or an answer that does not read
};

// Which keyword of which city a page belongs to. Keywords are named by their
// text and by how often the same text came before in the list (from 0), so a
// keyword list edited between two cities still finds its own pages.
struct KeywordKey {
  size_t cityIndex = 0;     // in the collection's city lines, from 0
  std::string cityLine{};   // UTF-8
  std::string keyword{};    // UTF-8
  int occurrence = 0;       // 0 for the first time the text appears in the list
  size_t keywordIndex = 0;  // its place in the keyword list the run read, from 0
};

// A row as the journal keeps it: its place in the search is its identity, so a
// page kept twice adds nothing the second time.
struct StoredRow {
  int item = 0;  // the record's index in the page's list, from 0
  ResultRow cells{};
};

// One page as the run hands it to the journal, with the rows it added (already
// numbered). Texts are UTF-8.
struct PageRecord {
  KeywordKey keyword;
  int page = 0;  // from 1 on both platforms
  PageEnd end = PageEnd::kRecords;
  int records = 0;       // records in the answer's list
  int attempts = 1;      // requests made for the page this time
  std::string reason{};  // why it failed (empty otherwise)
  std::vector<StoredRow> rows{};
};

// Where a keyword's pages stand in the journal.
struct KeywordResume {
  bool complete = false;  // its pages ended (end of keyword, or all pages taken)
  int nextPage = 1;       // the first page not yet taken
};

// What a collection run needs of the journal that keeps it. The run asks before
// each keyword where to begin, and hands over every page's outcome and rows when
// the page is done; a page's rows reach the window only once RecordPage has
// returned, so what the user sees is never ahead of the journal.
//
// A collection kept nowhere uses a journal that keeps nothing (NoJournal); a
// collection shared by many workers also hands its jobs out (JobBoard).
class CollectionJournal {
 public:
  virtual ~CollectionJournal() = default;

  // Rows kept so far: the next row is numbered one more.
  virtual int64_t RowCount() = 0;
  // Where the keyword's pages stand. A journal that cannot tell fails, and the
  // run ends rather than ask the keyword again from its first page.
  virtual StoreResult<KeywordResume> ResumePoint(const KeywordKey& keyword) = 0;
  // The keyword list as the run has just read it (for the cities still to come).
  virtual StoreStatus KeywordsRead(std::span<const std::string> keywords) = 0;
  // Keeps the page's outcome and rows together: either both or neither. A row
  // whose place in the search is already kept is not kept again.
  virtual StoreStatus RecordPage(const PageRecord& page) = 0;
};

// The journal of a collection that is kept nowhere.
class NoJournal final : public CollectionJournal {
 public:
  int64_t RowCount() override { return 0; }
  StoreResult<KeywordResume> ResumePoint(const KeywordKey&) override { return KeywordResume{}; }
  StoreStatus KeywordsRead(std::span<const std::string>) override { return {}; }
  StoreStatus RecordPage(const PageRecord&) override { return {}; }
};

}  // namespace varnelo
