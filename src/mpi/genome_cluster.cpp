/*
 * Rank 0 splits the stretches by weight and sends each other rank its share in one kStretchJob
 * message. It then reads its own share while draining result parts from the others, and hands
 * results to `take` strictly in stretch-number order. The other ranks, in stretch_worker, open the
 * run once, read their stretches in turn and send each result as parts of bounded size without
 * waiting for rank 0. On both sides a failure stops further reading: each later stretch of that
 * rank reports the same failure instead. So every stretch still gets a result, and rank 0's count
 * of awaited results reaches zero.
 */
#include "mpi/genome_cluster.h"

#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "mpi/genome_messages.h"
#include "mpi/message.h"

namespace gadrin {
namespace {

// Parts are 64 MiB at most, except that a single window larger than this still goes as one part.
constexpr std::size_t kPartLimit = std::size_t{64} << 20;

StretchResult failure_of(const std::string& message, Stream stream, int status) {
  StretchResult r;
  r.failed = true;
  r.message = message;
  r.stream = stream;
  r.status = status;
  return r;
}

// Any exception of a stretch's reading as its failure.
StretchResult failure_of_current() {
  // Must be called while an exception is being handled, since the bare throw rethrows it. An Error
  // keeps its message, stream and status; another std::exception becomes status 1 on stderr; other
  // types propagate.
  try {
    throw;
  } catch (const Error& e) {
    return failure_of(e.message(), e.stream(), e.status());
  } catch (const std::exception& e) {
    return failure_of(formatted("gadrin-mpi: %s\n", e.what()), Stream::err, 1);
  }
}

}  // namespace

void ClusterStretchReading::read(const StretchJob& job, const std::vector<GenomeStretch>& stretches,
                                 const std::function<StretchResult(std::size_t)>& local,
                                 const std::function<void(std::size_t, StretchResult&)>& take) {
  const std::size_t n = stretches.size();
  std::vector<std::int64_t> weights;
  for (const GenomeStretch& s : stretches) weights.push_back(s.weight);
  // shares[0] is rank 0's own list; the others are sent below.
  const std::vector<std::vector<std::size_t>> shares = share_stretches(weights, ranks_);
  std::size_t remote = 0;  // results due from the other ranks
  for (int r = 1; r < ranks_; ++r) {
    const std::vector<std::size_t>& share = shares[static_cast<std::size_t>(r)];
    if (share.empty()) continue;
    StretchAssignment a{job, share, {}};
    for (const std::size_t k : share) a.stretches.push_back(stretches[k]);
    Message m;
    put_assignment(m, a);
    m.send(r, kStretchJob);
    // remote counts stretches, not parts, and drops only when a stretch's last part arrives.
    remote += share.size();
  }

  std::vector<StretchResult> results(n);
  std::vector<char> complete(n, 0);
  std::size_t next = 0;
  std::exception_ptr error;  // of `take`: thrown once every result is in
  // Hands on the unbroken run of complete results from `next`. For example, with 0 and 2 complete
  // and 1 not, only 0 goes and next stops at 1. After `take` has thrown, results are still passed
  // over and cleared, but not taken.
  const auto deliver = [&] {
    for (; next < n && complete[next] != 0; ++next) {
      if (!error) {
        try {
          take(next, results[next]);
        } catch (...) {
          error = std::current_exception();
        }
      }
      // Clearing frees a delivered result's windows at once.
      results[next] = StretchResult{};
    }
  };
  Message m;
  const auto receive = [&](bool wait) {
    MPI_Status status;
    if (wait) {
      probe_gently(MPI_ANY_SOURCE, kStretchResult, status);
    } else {
      int flag = 0;
      MPI_Iprobe(MPI_ANY_SOURCE, kStretchResult, MPI_COMM_WORLD, &flag, &status);
      if (flag == 0) return false;
    }
    m.receive(status);
    const std::size_t number = m.get<std::size_t>();
    // rewind() is needed because get_result_part reads the stretch number again from the start.
    m.rewind();
    if (number >= n || complete[number] != 0) fatal(stderr, "gadrin-mpi: a result for no stretch read\n");
    std::size_t again = 0;
    // Parts of one stretch append windows to the same result; only its last part marks it
    // complete.
    if (get_result_part(m, again, results[number])) {
      complete[number] = 1;
      --remote;
    }
    return true;
  };

  std::optional<StretchResult> failed;  // this rank's stretches after a failure are not read
  for (const std::size_t k : shares.front()) {
    if (failed) {
      results[k] = *failed;
    } else {
      try {
        results[k] = local(k);
      } catch (...) {
        results[k] = failure_of_current();
      }
      // Only the message, stream and status are kept for the stretches that follow, not the
      // windows read.
      if (results[k].failed) failed = failure_of(results[k].message, results[k].stream, results[k].status);
    }
    complete[k] = 1;
    // Other ranks' parts are drained between the stretches rank 0 reads itself, so that results
    // are handed on while it works.
    while (remote > 0 && receive(false)) {
    }
    deliver();
  }
  while (remote > 0) {
    receive(true);
    deliver();
  }
  // Covers the case where rank 0 had no stretches and no results were awaited.
  deliver();
  // The exception from `take` is rethrown only once every rank's results are in, so no rank is
  // left sending.
  if (error) std::rethrow_exception(error);
}

void stretch_worker(const MPI_Status& status) {
  Message m;
  m.receive(status);
  const StretchAssignment a = get_assignment(m);
  std::unique_ptr<VcfWindowRun> run;
  std::optional<StretchResult> failed;
  try {
    std::vector<std::string> warnings;  // rank 0 reports them
    // The warnings are dropped here, since rank 0 reports them.
    run = std::make_unique<VcfWindowRun>(a.job.vcf, a.job.popmap, a.job.options, warnings);
  } catch (...) {
    failed = failure_of_current();
  }
  struct Sending {
    Message message;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  // A deque keeps each element at its address while more are added, so the request given to
  // MPI_Isend stays valid.
  std::deque<Sending> sending;  // sent without waiting for rank 0, which reads too
  for (std::size_t k = 0; k < a.stretches.size(); ++k) {
    StretchResult r;
    if (failed) {
      r = *failed;
    } else {
      try {
        r = run->read_stretch(a.stretches[k], a.job.passes);
      } catch (...) {
        r = failure_of_current();
      }
      if (r.failed) failed = failure_of(r.message, r.stream, r.status);
    }
    for (Bytes& part : result_parts(a.numbers[k], r, kPartLimit)) {
      Sending& s = sending.emplace_back();
      s.message.bytes() = std::move(part.bytes());
      s.message.isend(0, kStretchResult, s.request);
    }
    // Frees finished sends from the front, in order, stopping at the first one still pending.
    while (!sending.empty()) {
      int done = 0;
      MPI_Test(&sending.front().request, &done, MPI_STATUS_IGNORE);
      if (done == 0) break;
      sending.pop_front();
    }
  }
  // Every pending send completes before the messages are destroyed.
  for (Sending& s : sending) wait_gently(s.request);
}

}  // namespace gadrin
