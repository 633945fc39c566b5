#include "platform/opened_ahead.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/attributes.h"
#include "platform/platform_threads.h"
#include "platform/system_calls.h"
#include "platform/wake_word.h"

namespace platform {
namespace {

// What pays: the first bytes held are those of a small file whole (the first block of a
// larger one); enough matches behind the one in its turn to keep the helpers busy; two
// helpers, where there is a second processor: one alone takes as long on a file as the main
// thread does, and a third gains little for as much processor time again.
constexpr std::size_t HeldRoom = 32 * 1024;
constexpr std::size_t FewestMatchesBehind = 2 * AheadDepth;
constexpr unsigned Helpers = 2;
// Room for the helpers' descriptors beside the ones the run keeps (the standard streams, the
// output, the listed directory, the input in its turn).
constexpr rlim_t FewestDescriptors = 4 * AheadDepth;
constexpr std::size_t HelperStackSize = 64 * 1024;

// A slot's turn: free for match i is 2i, ready with match i is 2i + 1, and Stopped ends every
// wait. Matches beyond MostMatches are never opened ahead, so a turn never wraps.
constexpr std::uint32_t Stopped = UINT32_MAX;
constexpr std::size_t MostMatches = UINT32_MAX / 2 - AheadDepth;
constexpr std::uint32_t FreeFor(std::size_t match) { return static_cast<std::uint32_t>(2 * match); }
constexpr std::uint32_t ReadyWith(std::size_t match) { return static_cast<std::uint32_t>(2 * match + 1); }

// Written by the thread that opened the match (a helper, or the main thread where no helper
// had taken it), before its turn tells "ready" (release); read by the main thread after it saw
// that (acquire), and handed back by it telling "free".
struct Slot {
  WakeWord Turn;
  OpenedAheadOfTurn Opened;
  bool WithoutAttributes;
  std::size_t Held;
  char* Bytes;  // HeldRoom of them
};

struct Ahead {
  // Set by the main thread before the helpers start, and never changed while they run.
  std::string Directory;
  SearchHandle Search = NoSearch;
  int Listed = -1;
  const std::vector<std::string>* Matches = nullptr;
  std::unique_ptr<char[]> Memory;
  std::array<Slot, AheadDepth> Slots;
  std::array<ThreadId, Helpers> Threads{};
  unsigned HelperCount = 0;
  // The next match that no thread took: taken by the helpers one at a time, and by the main
  // thread where its turn comes before a helper took it.
  std::atomic<std::size_t> Unclaimed{0};
  std::atomic<bool> Stopping{false};
  // The main thread's own: the match whose turn is next, and whether the one before it is
  // still handed out, its held bytes for the line file that opened it to take.
  std::size_t NextTurn = 0;
  bool Handed = false;
};

// Main thread: the opens ahead running (or nullptr), and a search where they ended for good.
Ahead* Running = nullptr;
SearchHandle SpentSearch = NoSearch;

Slot& SlotOf(Ahead& ahead, std::size_t match) { return ahead.Slots[match % AheadDepth]; }

// A slot's turn only grows (Stopped is the largest of all): waits until it is at least
// wanted, and gives it.
std::uint32_t WaitForTurn(const Slot& slot, std::uint32_t wanted) {
  std::uint32_t turn = slot.Turn.Load();
  while (turn < wanted) turn = slot.Turn.WaitWhile(turn);
  return turn;
}

// A failure, or a file that shrank, gives fewer: its turn reads it again and meets that.
std::size_t ReadFirstBytes(int fd, char* bytes, std::size_t count) { return ReadFullyAt(fd, 0, bytes, count).Moved; }

void OpenMatch(const Ahead& ahead, std::size_t match, Slot& slot) {
  slot.Opened = OpenAheadOfTurn(ahead.Listed, (*ahead.Matches)[match].c_str());
  slot.WithoutAttributes = false;
  slot.Held = 0;
  if (slot.Opened.Descriptor < 0) return;
  slot.WithoutAttributes = ListsNoAttributes(slot.Opened.Descriptor);
  if (slot.Opened.Regular) {
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(slot.Opened.Length, HeldRoom));
    slot.Held = ReadFirstBytes(slot.Opened.Descriptor, slot.Bytes, first);
  }
}

// A helper claims a match only once the match's slot is free for it, so that no claimed input
// waits for a helper that sleeps (on a busy processor, woken only at the scheduler's next
// turn). Where the slot is not free yet, the helper waits until RoomBatch slots are: the main
// thread hands them back one input at a time, and a helper woken for each would sleep and be
// woken again for every input (a futex call on both sides each time); woken for a batch, it
// opens one input after another. The slot of the match RoomBatch later is free only once the
// main thread handed back RoomBatch inputs past the one that this match's slot waits for.
constexpr std::size_t RoomBatch = AheadDepth / 2;

// A helper: claims the next match once its slot is free, opens it there and tells it ready; a
// stop that came meanwhile closes what it opened.
void* RunHelper(void* argument) {
  Ahead& ahead = *static_cast<Ahead*>(argument);
  for (;;) {
    std::size_t match = ahead.Unclaimed.load(std::memory_order_relaxed);
    if (match >= ahead.Matches->size() || ahead.Stopping.load(std::memory_order_relaxed)) return nullptr;
    Slot& slot = SlotOf(ahead, match);
    std::uint32_t turn = slot.Turn.Load();
    if (turn == Stopped) return nullptr;
    if (turn < FreeFor(match)) {
      if (WaitForTurn(SlotOf(ahead, match + RoomBatch), FreeFor(match + RoomBatch)) == Stopped) return nullptr;
      continue;
    }
    if (turn != FreeFor(match) ||
        !ahead.Unclaimed.compare_exchange_strong(match, match + 1, std::memory_order_relaxed)) {
      continue;
    }
    OpenMatch(ahead, match, slot);
    if (!slot.Turn.CompareExchange(turn, ReadyWith(match))) {
      if (slot.Opened.Descriptor >= 0) close(slot.Opened.Descriptor);
      return nullptr;
    }
  }
}

// The main thread, in the match's turn: where no helper has taken the match yet, it opens the
// match itself rather than wait for one to come to it (on a busy processor, at the scheduler's
// next turn). The slot is free for it: the input before it, one ring of slots back, was
// handed back.
void OpenUnlessTaken(Ahead& ahead, std::size_t match, Slot& slot) {
  std::size_t unclaimed = match;
  if (slot.Turn.Load() >= ReadyWith(match) ||
      !ahead.Unclaimed.compare_exchange_strong(unclaimed, match + 1, std::memory_order_relaxed)) {
    return;
  }
  OpenMatch(ahead, match, slot);
  slot.Turn.Store(ReadyWith(match));
}

// The main thread, while a helper is still in the middle of the open of the input in its
// turn: rather than wait, it opens the next match that no thread took, where that match's
// slot is free (the main thread handed back every input before its turn, so the slots of the
// matches up to AheadDepth - 1 past it are). False where there is none to open.
bool OpenNextUnclaimed(Ahead& ahead, std::size_t turn) {
  std::size_t unclaimed = ahead.Unclaimed.load(std::memory_order_relaxed);
  if (unclaimed >= ahead.Matches->size() || unclaimed >= turn + AheadDepth) return false;
  Slot& slot = SlotOf(ahead, unclaimed);
  if (slot.Turn.Load() != FreeFor(unclaimed) ||
      !ahead.Unclaimed.compare_exchange_strong(unclaimed, unclaimed + 1, std::memory_order_relaxed)) {
    return false;
  }
  OpenMatch(ahead, unclaimed, slot);
  slot.Turn.Store(ReadyWith(unclaimed));
  return true;
}

bool RoomForDescriptors() {
  struct rlimit limit {};
  return getrlimit(RLIMIT_NOFILE, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= FewestDescriptors);
}

void HandBack(Ahead& ahead) {
  if (!ahead.Handed) return;
  ahead.Handed = false;
  const std::size_t taken = ahead.NextTurn - 1;
  Slot& slot = SlotOf(ahead, taken);
  slot.Turn.Store(FreeFor(taken + AheadDepth));
}

// Every slot is stopped: a ready one's descriptor is closed here, one being filled is closed
// by its helper. The helpers are waited for.
void Stop(Ahead& ahead) {
  ahead.Stopping.store(true, std::memory_order_relaxed);
  for (std::size_t index = 0; index < AheadDepth; ++index) {
    Slot& slot = ahead.Slots[index];
    const std::uint32_t turn = slot.Turn.Exchange(Stopped);
    // The slot handed to the input in its turn holds the input's own descriptor.
    const bool handed = ahead.Handed && index == (ahead.NextTurn - 1) % AheadDepth;
    const bool ready = !handed && turn % 2 == 1;
    if (ready && slot.Opened.Descriptor >= 0) close(slot.Opened.Descriptor);
  }
  for (unsigned helper = 0; helper < ahead.HelperCount; ++helper) JoinThread(ahead.Threads[helper]);
}

void End(bool forGood) {
  if (Running == nullptr) return;
  if (forGood) SpentSearch = Running->Search;
  Stop(*Running);
  delete Running;
  Running = nullptr;
}

Ahead* StartAhead(std::string_view directory, const DeliveredPlace& place) {
  auto* ahead = new (std::nothrow) Ahead;
  if (ahead == nullptr) return nullptr;
  ahead->Memory.reset(new (std::nothrow) char[AheadDepth * HeldRoom]);
  if (!ahead->Memory) {
    delete ahead;
    return nullptr;
  }
  ahead->Directory = directory;
  ahead->Search = place.Search;
  ahead->Listed = place.Listed;
  ahead->Matches = place.Matches;
  ahead->NextTurn = place.Index + 1;
  ahead->Unclaimed.store(place.Index + 1, std::memory_order_relaxed);
  for (std::size_t index = 0; index < AheadDepth; ++index) {
    Slot& slot = ahead->Slots[index];
    slot.Bytes = ahead->Memory.get() + index * HeldRoom;
    // The slot of match m (m % AheadDepth == index) first free for the first such m ahead.
    const std::size_t first = ahead->NextTurn + (index + AheadDepth - ahead->NextTurn % AheadDepth) % AheadDepth;
    slot.Turn.StoreQuietly(FreeFor(first));
  }
  while (ahead->HelperCount < Helpers &&
         StartThreadWithoutSignals(ahead->Threads[ahead->HelperCount], RunHelper, ahead, HelperStackSize)) {
    ++ahead->HelperCount;
  }
  if (ahead->HelperCount == 0) {
    delete ahead;
    return nullptr;
  }
  return ahead;
}

void ConsiderOpeningAhead(std::string_view directory, std::string_view name, const OpenResult& opened) {
  if (Running != nullptr || !opened.LengthKnown || opened.Length > HeldRoom) return;
  const std::optional<DeliveredPlace> place = DeliveredMatch(directory, name);
  if (!place || place->Search == SpentSearch) return;
  const std::size_t behind = place->Matches->size() - place->Index - 1;
  if (behind < FewestMatchesBehind) return;
  // What the machine gives is looked at once for a listing, not at every small input's open.
  if (place->Matches->size() <= MostMatches && RoomForDescriptors() && SeveralProcessors()) {
    Running = StartAhead(directory, *place);
  }
  if (Running == nullptr) SpentSearch = place->Search;
}

// The next match's open, where it was made ahead and passed; nothing where the match is to be
// opened now (none made ahead, a refused one, or a name out of the listing's order, which
// ends the opens ahead).
std::optional<InputOpened> TakeInputAhead(std::string_view directory, std::string_view name) {
  if (Running == nullptr) return std::nullopt;
  Ahead& ahead = *Running;
  HandBack(ahead);
  const std::size_t match = ahead.NextTurn;
  if (directory != ahead.Directory || match >= ahead.Matches->size() || (*ahead.Matches)[match] != name) {
    End(true);
    return std::nullopt;
  }
  ++ahead.NextTurn;
  Slot& slot = SlotOf(ahead, match);
  OpenUnlessTaken(ahead, match, slot);
  while (slot.Turn.Load() < ReadyWith(match) && OpenNextUnclaimed(ahead, match)) {
  }
  WaitForTurn(slot, ReadyWith(match));
  ahead.Handed = true;
  const OpenedAheadOfTurn& opened = slot.Opened;
  if (opened.Descriptor >= 0) {
    return InputOpened{{Done, static_cast<FileHandle>(opened.Descriptor), opened.Regular, opened.Length},
                       slot.WithoutAttributes, slot.Bytes, slot.Held};
  }
  // Refused ahead: opened again in its turn. Where the opens ahead may have refused it
  // themselves (descriptors running out, or a lock that an input ahead holds: a second name of
  // the same file), they end first, giving back all they hold.
  const bool mayBeTheirs = opened.Error == EMFILE || opened.Error == ENFILE || opened.Error == EWOULDBLOCK;
  HandBack(ahead);
  if (mayBeTheirs) End(true);
  return std::nullopt;
}

OpenResult OpenGivingBack(std::string_view directory, std::string_view name, OpenAction action) {
  const OpenResult opened = OpenLocked(directory, name, action);
  if (opened.Status != TooManyOpenFiles || Running == nullptr) return opened;
  End(true);
  return OpenLocked(directory, name, action);
}

}  // namespace

InputOpened OpenInTurn(std::string_view directory, std::string_view name, OpenAction action) {
  if (action == OpenAction::OpenExisting) {
    if (const std::optional<InputOpened> ahead = TakeInputAhead(directory, name)) return *ahead;
  }
  const OpenResult opened = OpenGivingBack(directory, name, action);
  if (action == OpenAction::OpenExisting && opened.Status == Success) ConsiderOpeningAhead(directory, name, opened);
  return {opened, false, nullptr, 0};
}

void ReleaseFirstBytes() {
  if (Running != nullptr) HandBack(*Running);
}

void GiveBackInputsAhead() { End(true); }

void StopOpeningAhead(SearchHandle search) {
  if (Running != nullptr && Running->Search == search) End(false);
  if (SpentSearch == search) SpentSearch = NoSearch;
}

}  // namespace platform
