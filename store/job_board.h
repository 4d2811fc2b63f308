#pragma once

#include <chrono>
#include <cstdint>

#include "store/collection_journal.h"
#include "store/store_result.h"

namespace varnelo {

// A city line × keyword claimed from a shared collection: this worker alone
// asks its pages until it ends the job or its lease runs out.
struct ClaimedJob {
  KeywordKey key{};
  int nextPage = 1;   // the first page not yet kept
  int64_t token = 0;  // the claim's fencing token: a later claim of the job has a larger one
};

struct JobClaim {
  enum class State {
    kClaimed,   // job holds the claim
    kNoneFree,  // every open job is held by a worker; ask again in retryIn
    kAllEnded,  // no job is open: the collection is done, or only failed pages are left
  };
  State state = State::kAllEnded;
  ClaimedJob job{};
  std::chrono::milliseconds retryIn{1000};
};

// The jobs of a collection that several workers (processes, machines) run at
// once. A job is claimed in search order with a lease the board keeps renewed
// while this worker lives; a job whose holder died goes to the next worker
// that asks once the lease has run out, and goes on from its next page. Every
// page the holder keeps is checked against the claim's token in the same
// transaction (RecordPage fails with StoreProblem::kLeaseLost once another
// worker holds the job), so a worker that lost a job writes nothing more of it.
class JobBoard {
 public:
  virtual ~JobBoard() = default;

  virtual StoreResult<JobClaim> ClaimNext() = 0;
  // The job's pages are over for this worker: done (its last page ended the
  // keyword, or every page was taken), or left with an open page for a later
  // run of the collection to ask again.
  virtual StoreStatus EndJob(const KeywordKey& key, bool done) = 0;
  // Every job this worker still holds goes back at once (a stop, Ctrl-C), to
  // be claimed by another worker without waiting for the lease.
  virtual StoreStatus HandBack() = 0;
};

}  // namespace varnelo
