/*
 * Moves file writes to a thread of their own, through a ring of at most WaitingWrites entries
 * taken in the order they were handed over. The queue and the outcome are shared under one mutex,
 * which the writer lets go of while it writes. The queue holds pointers, not copies, so the bytes
 * must stay valid and unchanged until a wait shows them written. StartWriteBehind comes first and
 * StopWriteBehind last, as it frees the writer.
 */
#include "platform/write_behind.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace platform {

// The most writes that wait for the writer: more than an output's ring holds runs, so that
// handing over waits only for the ring itself.
constexpr std::size_t WaitingWrites = 16;

class WriteBehind {
 public:
  explicit WriteBehind(FileHandle handle) : handle_(handle) {}

  // The thread inherits the signal mask of its maker: every signal blocked while it is made.
  bool Start() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      started = false;  // no thread to be had: the open is refused
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
  }

  void Stop() {
    WaitUntilAllWritten();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void HandOver(std::uint64_t offset, const char* bytes, std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ < WaitingWrites; });
    // The first free slot, wrapping round: with first_ 14 and 3 waiting, it is slot 1 (17 % 16).
    queue_[(first_ + waiting_) % WaitingWrites] = {offset, bytes, count};
    ++waiting_;
    changed_.notify_all();
  }

  WriteOutcome WaitUntilWritten(std::uint64_t end) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Idle() also ends the wait when end lies past everything handed over, which would otherwise
    // never be reached.
    changed_.wait(lock, [&] { return failure_.Status != Success || writtenEnd_ >= end || Idle(); });
    return failure_;
  }

  WriteOutcome WaitUntilAllWritten() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return Idle(); });
    return failure_;
  }

  bool Failed() const { return failed_.load(std::memory_order_relaxed); }

 private:
  struct Write {
    std::uint64_t Offset;
    const char* Bytes;
    std::size_t Count;
  };

  bool Idle() const { return waiting_ == 0 && !writing_; }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return waiting_ > 0 || stopping_; });
      // Nothing waiting here means stopping_, so the thread leaves only with the queue empty.
      if (waiting_ == 0) return;
      const Write write = queue_[first_];
      // The write leaves the queue before it is done; writing_ keeps Idle() false until its
      // outcome is stored.
      writing_ = true;
      first_ = (first_ + 1) % WaitingWrites;
      --waiting_;
      // After a failure later writes are still taken off the queue but not performed, so producers
      // and waits do not hang.
      const bool stopped = failure_.Status != Success;
      changed_.notify_all();
      lock.unlock();
      WriteOutcome outcome{Success, ""};
      if (!stopped) outcome = Perform(handle_, write);
      lock.lock();
      writing_ = false;
      // The first failure is kept. failed_ mirrors it for Failed(), which asks without the lock;
      // the outcome itself is read under the mutex.
      if (outcome.Status != Success && failure_.Status == Success) {
        failure_ = outcome;
        failed_.store(true, std::memory_order_relaxed);
      }
      if (failure_.Status == Success) writtenEnd_ = write.Offset + write.Count;
      changed_.notify_all();
    }
  }

  static WriteOutcome Perform(FileHandle handle, const Write& write) {
    ExtendReserve(handle, write.Offset + write.Count);
    const Code status = WriteAllAt(handle, write.Offset, write.Bytes, write.Count);
    return {status, status == Success ? "" : LastReason()};
  }

  const FileHandle handle_;
  std::thread thread_;
  std::mutex mutex_;
  // Producers, waits and the writer share this with different conditions, hence notify_all.
  std::condition_variable changed_;
  std::array<Write, WaitingWrites> queue_{};
  std::size_t first_ = 0;
  std::size_t waiting_ = 0;
  bool writing_ = false;
  bool stopping_ = false;
  std::uint64_t writtenEnd_ = 0;
  WriteOutcome failure_{Success, ""};
  std::atomic<bool> failed_{false};
};

WriteBehind* StartWriteBehind(FileHandle handle) {
  auto* writer = new (std::nothrow) WriteBehind(handle);
  // No memory and no thread look the same to the caller: nullptr.
  if (writer != nullptr && !writer->Start()) {
    delete writer;
    return nullptr;
  }
  return writer;
}

void StopWriteBehind(WriteBehind* writer) {
  // The thread uses the object until Stop has joined it, so the delete must come after.
  writer->Stop();
  delete writer;
}

void HandOver(WriteBehind* writer, std::uint64_t offset, const char* bytes, std::size_t count) {
  writer->HandOver(offset, bytes, count);
}

WriteOutcome WaitUntilWritten(WriteBehind* writer, std::uint64_t end) { return writer->WaitUntilWritten(end); }

WriteOutcome WaitUntilAllWritten(WriteBehind* writer) { return writer->WaitUntilAllWritten(); }

bool WriteFailed(const WriteBehind* writer) { return writer->Failed(); }

}  // namespace platform
