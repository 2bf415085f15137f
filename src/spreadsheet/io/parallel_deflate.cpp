/*
 * Compresses a byte stream into one raw deflate stream on several threads. After start(), the
 * caller fills the current block through write() or through room() and commit(); submit() hands
 * each block to a worker as a Job, where run() compresses it. collect() passes the results to the
 * sink in submission order, on the caller's thread, and joins the checksums, which finish()
 * returns for the whole input.
 */
#include "spreadsheet/io/parallel_deflate.h"

#include <algorithm>
#include <cstring>

#include "spreadsheet/model/model.h"

namespace tw::sheet {

namespace {

constexpr size_t kBlock = size_t(1) << 19;
// The farthest back that deflate can refer, and so all a block needs to know of the data before
// it.
constexpr size_t kWindow = 32768;

bool initStream(z_stream& zs, int level) {
  // Negative window bits give raw deflate without zlib's header and trailer.
  zs = z_stream{};
  return deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

}  // namespace

// The submitting thread sets the input, window and last; run() fills in the output, crc and
// failed, which collect() then reads.
struct ParallelDeflate::Job {
  std::unique_ptr<char[]> in;
  size_t size = 0;
  std::string window;
  bool last = false;
  std::unique_ptr<unsigned char[]> out;  // recycled from block to block: no zeroing, no page faults
  size_t outCapacity = 0, outSize = 0;
  uint32_t crc = 0;
  bool failed = false;
};

struct ParallelDeflate::Stream {
  z_stream zs{};
  bool ready = false;
  ~Stream() {
    if (ready) deflateEnd(&zs);
  }
};

unsigned ParallelDeflate::defaultThreads() {
  return OrderedWorkers::defaultThreads(8);
}

ParallelDeflate::ParallelDeflate(int level, unsigned threads) : level_(level), workers_(threads) {
  for (unsigned i = 0; i < workers_.slots(); ++i) {
    streams_.push_back(std::make_unique<Stream>());
    if (!initStream(streams_.back()->zs, level_)) throw Error("cannot start the compressor");
    streams_.back()->ready = true;
  }
}

ParallelDeflate::~ParallelDeflate() = default;

std::unique_ptr<char[]> ParallelDeflate::buffer() {
  if (spare_.empty()) return std::unique_ptr<char[]>(new char[kBlock]);
  auto b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

void ParallelDeflate::start(Sink sink) {
  sink_ = std::move(sink);
  crc_ = 0;
  used_ = 0;
  window_.clear();
  if (!block_) block_ = buffer();
}

void ParallelDeflate::write(const char* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, kBlock - used_);
    std::memcpy(block_.get() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == kBlock) submit(false);
  }
}

// `need` must not exceed kBlock, as even a fresh block offers no more. The pointer holds only
// until the block is submitted.
char* ParallelDeflate::room(size_t need, size_t& available) {
  if (kBlock - used_ < need) submit(false);
  available = kBlock - used_;
  return block_.get() + used_;
}

void ParallelDeflate::commit(size_t written) {
  used_ += written;
  if (used_ == kBlock) submit(false);
}

uint32_t ParallelDeflate::finish() {
  // Submitted even when empty, because the last block carries the end of the deflate stream.
  submit(true);
  collect(true);
  return crc_;
}

void ParallelDeflate::submit(bool last) {
  auto job = std::make_shared<Job>();
  job->size = used_;
  job->last = last;
  job->window = window_;
  // The window of the next block: the end of this one, topped up from before it when it is short.
  if (used_ >= kWindow) {
    window_.assign(block_.get() + used_ - kWindow, kWindow);
  } else {
    // With a full window and a block of 1000 bytes this reaches 33768, and the oldest 1000 are
    // dropped.
    window_.append(block_.get(), used_);
    if (window_.size() > kWindow) window_.erase(0, window_.size() - kWindow);
  }
  job->in = std::move(block_);
  block_ = buffer();
  if (!spareOut_.empty()) {
    job->out = std::move(spareOut_.back().first);
    job->outCapacity = spareOut_.back().second;
    spareOut_.pop_back();
  }
  used_ = 0;
  // The lambda shares ownership of the job, so its buffers live as long as the worker needs them.
  workers_.submit([this, job](unsigned worker) { run(streams_[worker]->zs, *job); });
  order_.push_back(std::move(job));
  collect(false);
}

void ParallelDeflate::collect(bool all) {
  // Enough blocks in flight to keep every thread busy, and no more: memory stays a few blocks.
  const size_t inFlight = workers_.threads() + 2;
  while (!order_.empty()) {
    // With 4 threads, up to 6 unfinished blocks may wait; a seventh makes it take the front one
    // regardless.
    if (!all && order_.size() <= inFlight && !workers_.frontDone()) return;
    workers_.takeFront();
    Job& job = *order_.front();
    if (job.failed) throw Error("the compressor failed");
    // Combining needs only both checksums and the second block's length, so no byte is read again,
    // but blocks must come in order.
    crc_ = uint32_t(crc32_combine(crc_, job.crc, z_off_t(job.size)));
    sink_(job.out.get(), job.outSize);
    spare_.push_back(std::move(job.in));
    spareOut_.emplace_back(std::move(job.out), job.outCapacity);
    order_.pop_front();
  }
}

void ParallelDeflate::run(z_stream& zs, Job& job) {
  job.crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(job.in.get()), job.size));
  if (deflateReset(&zs) != Z_OK) {
    job.failed = true;
    return;
  }
  // Lets matches reach into the preceding block, which a decompressor has already restored by
  // then. It has to follow the reset, which discards any earlier dictionary.
  if (!job.window.empty() && deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(job.window.data()),
                                                  uInt(job.window.size())) != Z_OK) {
    job.failed = true;
    return;
  }
  // A block that is not the last ends on a byte boundary without closing the stream, so that the
  // next block's bytes follow on.
  const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
  const size_t need = deflateBound(&zs, uLong(job.size)) + 64;
  if (job.outCapacity < need) {
    job.out.reset(new unsigned char[need]);
    job.outCapacity = need;
  }
  zs.next_in = reinterpret_cast<Bytef*>(job.in.get());
  zs.avail_in = uInt(job.size);
  size_t produced = 0;
  for (;;) {
    zs.next_out = job.out.get() + produced;
    zs.avail_out = uInt(job.outCapacity - produced);
    const int rc = deflate(&zs, flush);
    produced = job.outCapacity - zs.avail_out;
    // A sync flush is complete only if output space is left over; a full buffer may mean that more
    // is pending.
    if (rc == Z_STREAM_END || (flush == Z_SYNC_FLUSH && zs.avail_in == 0 && zs.avail_out != 0)) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      job.failed = true;
      return;
    }
    // Doubles the buffer and keeps what was produced; the next round continues behind it.
    if (zs.avail_out == 0) {
      std::unique_ptr<unsigned char[]> bigger(new unsigned char[job.outCapacity * 2]);
      std::memcpy(bigger.get(), job.out.get(), produced);
      job.out = std::move(bigger);
      job.outCapacity *= 2;
    }
  }
  job.outSize = produced;
}

}  // namespace tw::sheet
