/*
 * Rank 0 packs a bootstrap's job into one message plus one broadcast per site row. It then keeps a
 * window of replicate slots fed: each other rank holds up to four unanswered tasks, and outcomes
 * are accepted only at the window's head. While the head is not done, rank 0 computes a queued
 * slot itself or waits for one result. The other ranks loop in cluster_worker: a kJob rebuilds the
 * comparer, memo, optional pair threads and worker, and each task runs one replicate and answers
 * with its outcome. Tasks and results carry an attempt and an epoch, so a result for a slot reused
 * since is dropped. send_job and receive_job must agree field by field and make the same
 * broadcasts, since MPI_Bcast is collective.
 */
#include "mpi/cluster.h"

#include <mpi.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "distance/fast_comparer.h"
#include "distance/memo.h"
#include "distance/pair_workers.h"
#include "mpi/genome_cluster.h"
#include "mpi/message.h"

namespace gadrin {
namespace {

// Bulk data travel in broadcasts of at most this many bytes.
constexpr std::size_t kPiece = std::size_t{1} << 28;

// MPI_Bcast takes an int count, so large buffers go in pieces of kPiece bytes; for example, 600
// MiB goes as 256, 256 and 88 MiB, and a size of 0 makes no call. Every rank must call it with the
// same size, with rank 0 as the root.
void broadcast(void* data, std::size_t size) {
  for (std::size_t at = 0; at < size; at += kPiece) {
    const std::size_t n = std::min(kPiece, size - at);
    MPI_Bcast(static_cast<char*>(data) + at, static_cast<int>(n), MPI_BYTE, 0, MPI_COMM_WORLD);
  }
}

// Everything a rank needs to compute replicates; rank 0 fills it from the
// run, the others from rank 0's broadcast.
struct Job {
  Parameters parameters;
  BitCounting kernel = BitCounting::fastest;
  int fixed_n = -1;  // the memo's n under complete deletion
  DistanceMemo::Ranges ranges;  // what rank 0's memo learnt from the observed run
  SequenceData alignment;
  PopulationTable populations;
  bool has_tree = false;
  Partitions observed;
};

// The sizes and small tables of a job, then (by broadcast) the site rows.
void send_job(const ReplicateSource& source, const ReplicateData& data, int ranks,
              BitCounting kernel) {
  const SequenceData& a = source.alignment;
  const PopulationTable& p = source.populations;
  Message m;
  m.put(source.parameters);
  m.put(kernel);
  // -1 stands for pairwise deletion; otherwise the count of complete sites is sent.
  m.put(source.parameters.deletion == Deletion::pairwise ? -1 : a.ncomplete);
  // Without a memo on rank 0, empty Ranges go, and the worker merges those just the same.
  m.put(source.counting.memo != nullptr ? source.counting.memo->ranges() : DistanceMemo::Ranges{});
  m.put(a.nseq);
  m.put(a.nsite);
  m.put(a.ncomplete);
  m.put(a.nvariable);
  m.put(a.complete.data(), static_cast<std::size_t>(a.ncomplete));
  m.put(a.variable.data(), static_cast<std::size_t>(a.nvariable));
  m.put(a.site_class.data(), static_cast<std::size_t>(a.nsite));
  m.put(p.npop);
  for (int k = 0; k < p.npop; ++k) m.put(p.pops[k], 3);
  m.put(data.observed != nullptr);
  if (data.observed != nullptr)
    for (int b = 0; b < p.npop - 3; ++b) m.put(data.observed->partition[b], static_cast<std::size_t>(p.npop));
  // The small tables go point to point first; each rank joins the site broadcasts only after it
  // has read them, because it needs nseq and nsite to size its rows.
  for (int r = 1; r < ranks; ++r) m.send(r, kJob);
  // Each site row of nseq bytes is one broadcast, matched call for call by the loop at the end of
  // receive_job.
  for (int s = 0; s < a.nsite; ++s) broadcast(const_cast<char*>(a.seqs[s]), static_cast<std::size_t>(a.nseq));
}

std::unique_ptr<Job> receive_job(const MPI_Status& status) {
  Message m;
  m.receive(status);
  auto job = std::make_unique<Job>();
  job->parameters = m.get<Parameters>();
  job->kernel = m.get<BitCounting>();
  job->fixed_n = m.get<int>();
  job->ranges = m.get<DistanceMemo::Ranges>();
  SequenceData& a = job->alignment;
  a.nseq = m.get<int>();
  a.nsite = m.get<int>();
  // The alignment is allocated once nseq and nsite are known and before any of its arrays is
  // filled from the message.
  allocate_alignment(a);
  a.ncomplete = m.get<int>();
  a.nvariable = m.get<int>();
  m.get(a.complete.data(), static_cast<std::size_t>(a.ncomplete));
  m.get(a.variable.data(), static_cast<std::size_t>(a.nvariable));
  m.get(a.site_class.data(), static_cast<std::size_t>(a.nsite));
  PopulationTable& p = job->populations;
  p.npop = m.get<int>();
  // Allocation comes before the population rows are read into pops.
  allocate_populations(p);
  for (int k = 0; k < p.npop; ++k) m.get(p.pops[k], 3);
  job->has_tree = m.get<bool>();
  if (job->has_tree) {
    job->observed = make_partitions(p.npop);
    for (int b = 0; b < p.npop - 3; ++b) m.get(job->observed.partition[b], static_cast<std::size_t>(p.npop));
  }
  for (int s = 0; s < a.nsite; ++s) broadcast(a.seqs[s], static_cast<std::size_t>(a.nseq));
  return job;
}

// The buffer is cleared because each sending slot is reused for many tasks. cluster_worker reads
// the fields back in this order.
void put_task(Message& m, std::uint64_t attempt, int epoch, std::uint64_t start, const Generator& from) {
  m.clear();
  m.put(attempt);
  m.put(epoch);
  m.put(start);
  m.put(from);
}

// An inapplicable replicate sends only its header (start, flag, ties and end generator), and
// get_outcome stops at the same point.
void put_outcome(Message& m, std::uint64_t attempt, int epoch, const ReplicateOutcome& o, int npop) {
  m.clear();
  m.put(attempt);
  m.put(epoch);
  m.put(o.start);
  m.put(o.applicable);
  m.put(o.ties);
  m.put(o.end);
  if (!o.applicable) return;
  m.put(o.values.whole_sum);
  m.put(o.values.npairs);
  m.put(o.values.within.data(), static_cast<std::size_t>(npop));
  for (int p = 0; p < npop; ++p) m.put(o.values.between[p], static_cast<std::size_t>(npop));
  // The length of supported is not sent, so the receiving outcome must already be sized the same.
  m.put(o.supported.data(), o.supported.size());
}

// Reads what put_outcome wrote after attempt and epoch; the caller has already taken those two.
void get_outcome(Message& m, ReplicateOutcome& o, int npop) {
  o.start = m.get<std::uint64_t>();
  o.applicable = m.get<bool>();
  o.ties = m.get<int>();
  o.end = m.get<Generator>();
  if (!o.applicable) return;
  o.values.whole_sum = m.get<double>();
  o.values.npairs = m.get<std::int64_t>();
  m.get(o.values.within.data(), static_cast<std::size_t>(npop));
  for (int p = 0; p < npop; ++p) m.get(o.values.between[p], static_cast<std::size_t>(npop));
  m.get(o.supported.data(), o.supported.size());
}

}  // namespace

// Returns false as soon as acceptance rejects an outcome and true when it finishes. Either way,
// results still in flight are received and every pending send completes before it returns.
bool ClusterDistributor::run(const ReplicateSource& source, const ReplicateData& data,
                             const Generator& start, Acceptance& acceptance) {
  const int npop = source.populations.npop;
  send_job(source, data, ranks_, kernel_);

  using State = ReplicateWindow::State;  // a running slot has been sent to a rank
  // Six slots per rank, e.g. 24 for four ranks, more than the at most four tasks each other rank
  // holds.
  ReplicateWindow window(static_cast<std::size_t>(6 * ranks_), npop,
                         static_cast<std::uint64_t>(source.alignment.ncomplete), start);
  // Tasks each rank has been sent and not answered yet: a few, so that the
  // next one waits at the rank while it computes. They are sent without
  // waiting for the rank to take them, each from a buffer of its own.
  constexpr int kInFlight = 4;
  std::vector<int> in_flight(static_cast<std::size_t>(ranks_), 0);
  struct Sending {
    Message message;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  // Holds kInFlight buffers per rank, used in turn by sent_count. Rank 0's row is never used, and
  // its requests stay MPI_REQUEST_NULL.
  std::vector<Sending> sending(static_cast<std::size_t>(ranks_ * kInFlight));
  std::vector<int> sent_count(static_cast<std::size_t>(ranks_), 0);
  // This worker is rank 0's own, used when the head is waiting and a slot is still queued.
  ReplicateWorker local(data, source.counting, start);

  bool completed = true;
  Message m;

  // Starts at rank 1, since rank 0 never has tasks in flight.
  const auto outstanding = [&] {
    return std::any_of(in_flight.begin() + 1, in_flight.end(), [](int n) { return n > 0; });
  };
  // Takes one result (waiting for it when `wait`); false when none came.
  const auto take_result = [&](bool wait) {
    MPI_Status status;
    if (wait) {
      MPI_Probe(MPI_ANY_SOURCE, kResult, MPI_COMM_WORLD, &status);
    } else {
      int flag = 0;
      MPI_Iprobe(MPI_ANY_SOURCE, kResult, MPI_COMM_WORLD, &flag, &status);
      if (!flag) return false;
    }
    m.receive(status);
    // The count drops for every result, kept or not, so outstanding() can reach false.
    --in_flight[static_cast<std::size_t>(status.MPI_SOURCE)];
    const auto attempt = m.get<std::uint64_t>();
    const int e = m.get<int>();
    ReplicateWindow::Slot& s = window.slot(attempt);
    // A slot taken back while the rank computed holds another attempt now.
    if (s.state == State::running && s.attempt == attempt && s.epoch == e) {
      // The outcome is read only when kept; a stale message is simply overwritten by m's next
      // receive.
      get_outcome(m, s.outcome, npop);
      s.state = State::done;
    }
    return true;
  };

  while (!acceptance.finished()) {
    window.queue();
    // Rounds fill ranks evenly: in round k a rank gets a task only while it holds k or fewer. For
    // example, a rank holding 2 is passed over in rounds 0 and 1 and then gets one task in each of
    // rounds 2 and 3, ending at 4.
    for (int round = 0; round < kInFlight; ++round) {
      for (int r = 1; r < ranks_; ++r) {
        int& n = in_flight[static_cast<std::size_t>(r)];
        if (n > round) continue;
        ReplicateWindow::Slot* s = window.lowest_queued();
        if (s == nullptr) break;
        int& count = sent_count[static_cast<std::size_t>(r)];
        // Cycling count % kInFlight reuses the rank's oldest buffer; the wait below makes sure its
        // send has finished.
        Sending& out = sending[static_cast<std::size_t>(r * kInFlight + count % kInFlight)];
        ++count;
        MPI_Wait(&out.request, MPI_STATUS_IGNORE);  // the rank took the task sent from it before
        // The task carries its predicted start and the generator where the accepted replicates
        // ended so far.
        put_task(out.message, s->attempt, s->epoch, s->start, window.accepted());
        out.message.isend(r, kTask, out.request);
        s->state = State::running;
        ++n;
      }
    }
    // Drains every result that has already arrived, without blocking.
    while (take_result(false)) {
    }
    ReplicateWindow::Slot& head = window.head();
    // While the head is not done, rank 0 computes the lowest queued slot itself rather than idle,
    // and blocks for one result only when none is queued. Either way, the loop goes back to hand
    // out tasks and check the head again.
    if (head.state != State::done) {
      if (ReplicateWindow::Slot* s = window.lowest_queued()) {
        local.run(s->start, window.accepted(), s->outcome);
        s->state = State::done;
      } else {
        take_result(true);
      }
      continue;
    }
    // A null outcome from accept_head is not offered to acceptance, and the loop goes on.
    const ReplicateOutcome* outcome = window.accept_head();
    if (outcome != nullptr && !acceptance.accept(*outcome)) {
      completed = false;
      break;
    }
  }
  // Results still on their way belong to no accepted replicate.
  while (outstanding()) take_result(true);
  // Waiting on every buffer keeps the messages alive until their sends complete; null requests
  // return at once.
  for (Sending& out : sending) MPI_Wait(&out.request, MPI_STATUS_IGNORE);
  return completed;
}

// released_ makes a second call do nothing. Each other rank gets one empty kStop message.
void ClusterDistributor::release() {
  if (released_) return;
  released_ = true;
  for (int r = 1; r < ranks_; ++r) MPI_Send(nullptr, 0, MPI_BYTE, r, kStop, MPI_COMM_WORLD);
}

// Each message from rank 0 is probed first, so that its tag picks the code that receives it. What
// a kJob builds serves every task until the next kJob replaces it.
int cluster_worker() {
  std::unique_ptr<Job> job;
  std::unique_ptr<FastComparer> comparer;
  std::unique_ptr<DistanceMemo> memo;
  std::optional<PairWorkers> workers;
  std::unique_ptr<ReplicateWorker> worker;
  std::optional<ReplicateOutcome> outcome;
  Message m;
  struct Reply {
    Message message;
    MPI_Request request = MPI_REQUEST_NULL;
  };
  Reply replies[2];
  unsigned replied = 0;
  for (;;) {
    MPI_Status status;
    MPI_Probe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
    if (status.MPI_TAG == kStop) {
      // Pending replies complete before returning, so their buffers outlive the sends. The kStop
      // message itself is then received so that it is not left unmatched.
      for (Reply& r : replies) MPI_Wait(&r.request, MPI_STATUS_IGNORE);
      MPI_Recv(nullptr, 0, MPI_BYTE, 0, kStop, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      return 0;
    }
    if (status.MPI_TAG == kStretchJob) {
      stretch_worker(status);
      continue;
    }
    if (status.MPI_TAG == kJob) {
      job = receive_job(status);
      const Parameters& par = job->parameters;
      const int comparison = comparison_for(par.method);
      comparer = std::make_unique<FastComparer>(job->alignment.nseq, job->alignment.nsite,
                                                comparison, job->kernel);
      memo = std::make_unique<DistanceMemo>(par.method, par.gamma, job->fixed_n);
      // Rank 0's ranges are merged before learn(), so this memo is set up from the observed run as
      // rank 0's is.
      memo->merge_ranges(job->ranges);
      memo->learn();
      const DistanceMethod method{par.method, par.gamma, par.deletion == Deletion::pairwise};
      if (par.threads > 1) {
        workers.emplace(job->populations, par.threads, method, job->fixed_n);
        // The threads' memos size their tables from rank 0's ranges too.
        workers->learn(*memo);
      }
      const ReplicateData data{job->parameters, job->alignment, job->populations,
                               job->has_tree ? &job->observed : nullptr};
      Generator base = generator_for_seed(par.seed);
      (void)ran1(base);
      worker = std::make_unique<ReplicateWorker>(
          data, PairCounting{*comparer, workers ? &*workers : nullptr, memo.get()}, base);
      // The outcome is sized for npop once and overwritten by every task.
      outcome = make_replicate_outcome(job->populations.npop);
      continue;
    }
    m.receive(status);  // a task
    const auto attempt = m.get<std::uint64_t>();
    const int epoch = m.get<int>();
    const auto start = m.get<std::uint64_t>();
    const auto from = m.get<Generator>();
    worker->run(start, from, *outcome);
    // Sent without waiting for rank 0, which may be computing: from one of
    // two buffers, the older one's send finished first.
    Reply& reply = replies[replied++ % 2];
    // For example, reply 2 reuses buffer 0 once reply 0's send has completed.
    MPI_Wait(&reply.request, MPI_STATUS_IGNORE);
    put_outcome(reply.message, attempt, epoch, *outcome, job->populations.npop);
    reply.message.isend(0, kResult, reply.request);
  }
}

}  // namespace gadrin
