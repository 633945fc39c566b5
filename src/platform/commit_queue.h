// The commits of a growing file whose bytes are not all in the file yet, oldest first. A
// commit is what the file must hold once it can be seen: everything up to its End, which its
// committer's own writes would have put there as two writes, [its block's start, PieceStart)
// and [PieceStart, End). The queue is the producer's alone: it pushes each commit, retires
// those that the file holds whole, and walks the rest when a failed write is written again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

struct Commit {
  std::uint64_t PieceStart;
  std::uint64_t End;
};

template <std::size_t Room>
class CommitQueue {
 public:
  bool Full() const { return pushed_ - retired_ == Room; }

  // Precondition: not Full.
  void Push(const Commit& commit) { commits_[pushed_++ % Room] = commit; }

  // Retires every commit that a file holding fileEnd bytes holds whole.
  void RetireUpTo(std::uint64_t fileEnd) {
    for (; retired_ < pushed_ && commits_[retired_ % Room].End <= fileEnd; ++retired_) {
      retiredEnd_ = commits_[retired_ % Room].End;
    }
  }

  // The End of the last commit retired: the file holds every commit up to there, and a write
  // again of the later ones starts from there.
  std::uint64_t RetiredEnd() const { return retiredEnd_; }

  // Calls visit(commit) for each commit not retired, oldest first, while it returns true.
  template <class Visit>
  void VisitInFlight(Visit visit) const {
    for (std::size_t index = retired_; index < pushed_ && visit(commits_[index % Room]); ++index) {
    }
  }

 private:
  std::array<Commit, Room> commits_{};
  std::size_t pushed_ = 0;
  std::size_t retired_ = 0;
  std::uint64_t retiredEnd_ = 0;
};

}  // namespace platform
