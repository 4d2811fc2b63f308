#pragma once

#include <string_view>

namespace varnelo::shared_schema {

// The version of the tables below, kept in the collection's row: a worker of
// another version refuses the collection rather than misread it.
constexpr int kVersion = 1;

// One schema per collection; these tables live in it (the search path names
// it). docs/shared_collection.md explains them.
constexpr std::string_view kTables = R"sql(
CREATE TABLE collection (
  id          integer     PRIMARY KEY CHECK (id = 1),
  version     integer     NOT NULL,
  platform    text        NOT NULL CHECK (platform IN ('baidu', 'amap')),
  mobile_only boolean     NOT NULL,
  dedupe      boolean     NOT NULL,
  created     timestamptz NOT NULL DEFAULT now(),
  last_end    text        NOT NULL DEFAULT '',
  amap_host   text        NOT NULL DEFAULT '',
  baidu_host  text        NOT NULL DEFAULT ''
);
CREATE TABLE city_lines (
  position integer PRIMARY KEY,
  line     text    NOT NULL
);
CREATE TABLE keywords (
  position   integer PRIMARY KEY,
  keyword    text    NOT NULL,
  occurrence integer NOT NULL
);
CREATE SEQUENCE claim_tokens;
CREATE TABLE jobs (
  city_index    integer     NOT NULL,
  keyword_index integer     NOT NULL,
  city_line     text        NOT NULL,
  keyword       text        NOT NULL,
  occurrence    integer     NOT NULL,
  next_page     integer     NOT NULL DEFAULT 1,
  state         text        NOT NULL DEFAULT 'open' CHECK (state IN ('open', 'done', 'failed')),
  token         bigint      NOT NULL DEFAULT 0,
  worker        text        NOT NULL DEFAULT '',
  lease_until   timestamptz,
  PRIMARY KEY (city_index, keyword_index)
);
CREATE TABLE pages (
  city_index    integer     NOT NULL,
  keyword_index integer     NOT NULL,
  page          integer     NOT NULL,
  outcome       text        NOT NULL CHECK (outcome IN ('records', 'end', 'rate_limited', 'failed')),
  records       integer     NOT NULL,
  attempts      integer     NOT NULL,
  reason        text        NOT NULL,
  worker        text        NOT NULL,
  asked         timestamptz NOT NULL DEFAULT clock_timestamp(),
  PRIMARY KEY (city_index, keyword_index, page)
);
CREATE TABLE results (
  city_index    integer NOT NULL,
  keyword_index integer NOT NULL,
  page          integer NOT NULL,
  item          integer NOT NULL,
  name          text    NOT NULL,
  telephone     text    NOT NULL,
  address       text    NOT NULL,
  area          text    NOT NULL,
  coordinates   text    NOT NULL,
  deleted       boolean NOT NULL DEFAULT false,
  PRIMARY KEY (city_index, keyword_index, page, item)
);
)sql";

// Every city line × keyword is a job, numbered in search order.
constexpr std::string_view kFillJobs = R"sql(
INSERT INTO jobs (city_index, keyword_index, city_line, keyword, occurrence)
SELECT c.position, k.position, c.line, k.keyword, k.occurrence
FROM city_lines c CROSS JOIN keywords k
)sql";

// The lowest open job whose lease is out (or that nobody held), taken with a
// new token; SKIP LOCKED lets workers claiming at once take different jobs
// without waiting on each other. Leases run on the server's clock, so the
// workers' clocks do not matter. A job in this worker's name that it does not
// hold ($3: the tokens it holds) was claimed by a call whose answer was lost
// with the connection: it is taken again at once rather than left leased.
constexpr std::string_view kClaim = R"sql(
UPDATE jobs SET token = nextval('claim_tokens'), worker = $1,
                lease_until = clock_timestamp() + $2::integer * interval '1 millisecond'
WHERE (city_index, keyword_index) = (
  SELECT city_index, keyword_index FROM jobs
  WHERE state = 'open'
    AND (lease_until IS NULL OR lease_until < clock_timestamp()
         OR (worker = $1 AND token <> ALL ($3::bigint[])))
  ORDER BY city_index, keyword_index
  LIMIT 1 FOR UPDATE SKIP LOCKED)
RETURNING city_index, keyword_index, city_line, keyword, occurrence, next_page, token
)sql";

// Whether jobs are still open, and when the first held one's lease runs out.
constexpr std::string_view kOpenJobs = R"sql(
SELECT count(*),
       coalesce(ceil(extract(epoch FROM min(lease_until) - clock_timestamp()) * 1000), 0)::bigint
FROM jobs WHERE state = 'open'
)sql";

// A page kept in one statement, so in one transaction: the job's row is
// updated only while this worker's token still holds it, and the page and its
// rows are written only if it was. A page kept twice (an answer lost with the
// connection, then sent again) adds no row the second time.
constexpr std::string_view kKeepPage = R"sql(
WITH job AS (
  UPDATE jobs SET
    next_page = CASE WHEN $5::text = 'records' THEN greatest(next_page, $4::integer + 1)
                     ELSE next_page END,
    state = CASE WHEN $5::text = 'end' THEN 'done' ELSE state END,
    lease_until = clock_timestamp() + $10::integer * interval '1 millisecond'
  WHERE city_index = $1::integer AND keyword_index = $2::integer AND token = $3::bigint
    -- An end page sent again after its answer was lost finds the job done.
    AND (state = 'open' OR (state = 'done' AND $5::text = 'end'))
  RETURNING 1),
page AS (
  INSERT INTO pages (city_index, keyword_index, page, outcome, records, attempts, reason, worker)
  SELECT $1, $2, $4, $5, $6::integer, $7::integer, $8::text, $9::text FROM job
  ON CONFLICT (city_index, keyword_index, page) DO UPDATE SET
    outcome = excluded.outcome, records = excluded.records,
    attempts = pages.attempts + excluded.attempts, reason = excluded.reason,
    worker = excluded.worker, asked = clock_timestamp()
  RETURNING 1),
kept AS (
  INSERT INTO results (city_index, keyword_index, page, item, name, telephone, address, area,
                       coordinates)
  SELECT $1, $2, $4, r.item, r.name, r.telephone, r.address, r.area, r.coordinates
  FROM job, unnest($11::integer[], $12::text[], $13::text[], $14::text[], $15::text[],
                   $16::text[]) AS r (item, name, telephone, address, area, coordinates)
  ON CONFLICT DO NOTHING
  RETURNING 1)
SELECT (SELECT count(*) FROM job), (SELECT count(*) FROM page), (SELECT count(*) FROM kept)
)sql";

constexpr std::string_view kEndJob = R"sql(
UPDATE jobs SET state = CASE WHEN $4::boolean THEN 'done' ELSE 'failed' END, lease_until = NULL
WHERE city_index = $1::integer AND keyword_index = $2::integer AND token = $3::bigint
  AND state = 'open'
)sql";

// The worker's jobs go back without waiting for their leases: those it holds,
// and one whose claim's answer was lost with the connection. A job another
// worker claimed meanwhile names that worker and is left alone.
constexpr std::string_view kHandBack = R"sql(
UPDATE jobs SET lease_until = NULL, worker = ''
WHERE worker = $1 AND state = 'open'
)sql";

// A job handed back (no lease, no worker) is never leased again by a renewal
// that was already on its way.
constexpr std::string_view kRenew = R"sql(
UPDATE jobs SET lease_until = clock_timestamp() + $2::integer * interval '1 millisecond'
WHERE token = ANY ($1::bigint[]) AND state = 'open' AND worker = $3 AND lease_until IS NOT NULL
RETURNING token
)sql";

}  // namespace varnelo::shared_schema
