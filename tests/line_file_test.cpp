// Binding, opening and closing line files on real files: the guard, refused opens, the
// measured length, extended attributes, an input written and then opened again or closed, and
// files beyond 4 GiB.
#include <dlfcn.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "linefile/block_buffer.h"
#include "linefile/line_file.h"
#include "linefile/line_transfer.h"
#include "linefile/output_writes.h"
#include "report/failures.h"
#include "scratch_files.h"

namespace {

// Goes up with each call of the fsetxattr below. A test sets it to zero right before the close it
// measures, so that earlier calls do not count.
int AttributeSetCalls = 0;

}  // namespace

// Counts the attribute calls that the line files make, then makes the real call.
extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  using Real = int (*)(int, const char*, const void*, size_t, int);
  // The test program's own definition is found before the C library's, so calling fsetxattr by
  // name here would call this function again without end. RTLD_NEXT finds the next definition
  // behind this one, and the static keeps it after one lookup.
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsetxattr"));
  ++AttributeSetCalls;
  return real(fd, name, value, size, flags);
}

namespace {

// Runs the operation and returns the ErrorCode of the failure it raises. Only Kind is caught: a
// failure of an unrelated type passes through and fails the test, so a call checks the type as
// well as the code.
template <class Kind>
std::uint16_t CodeRaisedBy(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Kind& failure) {
    return failure.ErrorCode;
  }
  // An operation that returns normally is a failure of the test in itself; the 0 only serves to
  // return something.
  ADD_FAILURE() << "nothing was raised";
  return 0;
}

// An operation with its name, which the tests print on a mismatch and also use to pick out the
// opens.
struct NamedOperation {
  const char* Name;
  std::function<void(LineFile&)> Apply;
};

// The order matters: RefusedOpensAreFileNotFoundWithTheSystemsReason takes the two opens by index
// 0 and 1, and other tests tell them by names that start with "Open".
const std::vector<NamedOperation>& EveryOperation() {
  static const std::vector<NamedOperation> operations = {
      {"OpenForReading", [](LineFile& f) { OpenForReading(f); }},
      {"OpenForWriting", [](LineFile& f) { OpenForWriting(f); }},
      {"CloseLineFile", [](LineFile& f) { CloseLineFile(f); }},
      {"ReadText", [](LineFile& f) { ShortText t; ReadText(f, t); }},
      {"SkipLine", [](LineFile& f) { SkipLine(f); }},
      {"EndOfFile", [](LineFile& f) { EndOfFile(f); }},
      {"WriteLineEnd", [](LineFile& f) { WriteLineEnd(f); }},
  };
  return operations;
}

// Runs each test with a scratch directory as the current directory, so that tests can bind short
// relative names and can check that no file was made. The current directory belongs to the whole
// process, so it has to be put back.
class InScratchDirectory : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_.Path(""));
  }
  void TearDown() override {
    // Leaves the directory before the member directory_ is destroyed, which happens only after
    // TearDown.
    std::filesystem::current_path(previous_);
    // Undoes what a test with raising off has set, even if that test ended early at a failed
    // assertion.
    RaiseIOFailures = true;
  }
  bool DirectoryIsEmpty() const { return std::filesystem::is_empty(directory_.Path("")); }
  ScratchDirectory directory_;
  std::filesystem::path previous_;
};

TEST_F(InScratchDirectory, ANeverBoundFileRefusesEveryOperationAndTouchesNoFile) {
  for (const NamedOperation& operation : EveryOperation()) {
    // A new variable for each operation, so that none sees a state that an earlier one left.
    LineFile never;
    EXPECT_EQ(CodeRaisedBy<EInvalidFileName>([&] { operation.Apply(never); }), 206) << operation.Name;
    EXPECT_EQ(never.Handle, platform::NoHandle);
  }
  EXPECT_TRUE(DirectoryIsEmpty());
}

// Closing keeps the name bound, so the refusal is code 6 for a file that is not open, not the 206
// of a file that was never bound.
TEST_F(InScratchDirectory, AFileThatIsNotOpenRefusesTransferAndClose) {
  LineFile file;
  BindLineFile(file, "out");
  OpenForWriting(file);
  CloseLineFile(file);
  for (const NamedOperation& operation : EveryOperation()) {
    // The opens are left out because they would succeed on a bound, closed file.
    if (std::string(operation.Name).starts_with("Open")) continue;
    EXPECT_EQ(CodeRaisedBy<EInOutError>([&] { operation.Apply(file); }), 6) << operation.Name;
    // The code lands in IOStatus even when the failure is raised as well.
    EXPECT_EQ(IOStatus, 6u);
  }
}

TEST_F(InScratchDirectory, WithRaisingOffTheCodesLandInIOStatus) {
  RaiseIOFailures = false;
  LineFile never;
  OpenForReading(never);
  EXPECT_EQ(IOStatus, 206u);
  LineFile missing;
  BindLineFile(missing, "missing");
  OpenForReading(missing);
  EXPECT_EQ(IOStatus, 2u);
  // The refused open left the file not open, so closing it is refused in turn, and 6 replaces the
  // 2 in IOStatus.
  CloseLineFile(missing);
  EXPECT_EQ(IOStatus, 6u);
  BindLineFile(missing, "missing");
  EXPECT_EQ(IOStatus, 0u) << "binding succeeds";
  EXPECT_TRUE(DirectoryIsEmpty());
}

TEST_F(InScratchDirectory, RefusedOpensAreFileNotFoundWithTheSystemsReason) {
  directory_.Write("read-only", "keep");
  std::filesystem::permissions(directory_.Path("read-only"), std::filesystem::perms::owner_read);
  directory_.Write("held", "keep");
  LineFile holder;
  BindLineFile(holder, "held");
  OpenForReading(holder);

  struct RefusedOpen {
    const char* Name;
    std::uint16_t Code;
  };
  // "read-only" is refused with 5 for reading too, although its owner may read it, and "held" with
  // 32 although its holder only reads it and belongs to the same process.
  const RefusedOpen cases[] = {
      {"missing", 2}, {"no-such-directory/file", 3}, {"", 2}, {"read-only", 5}, {"held", 32},
  };
  for (const RefusedOpen& c : cases) {
    for (const NamedOperation& open : {EveryOperation()[0], EveryOperation()[1]}) {
      // Opening a missing file for writing creates it, so nothing would be raised, and the check
      // below that "missing" does not exist would fail.
      if (std::string(c.Name) == "missing" && std::string(open.Name) == "OpenForWriting") continue;
      LineFile file;
      BindLineFile(file, c.Name);
      EXPECT_EQ(CodeRaisedBy<EFileNotFound>([&] { open.Apply(file); }), c.Code) << open.Name << " " << c.Name;
      EXPECT_EQ(file.Handle, platform::NoHandle);
    }
  }
  EXPECT_FALSE(std::filesystem::exists("missing"));
  EXPECT_EQ(ReadAll("read-only"), "keep") << "a refused open never empties a file";
  EXPECT_EQ(ReadAll("held"), "keep");
  CloseLineFile(holder);
}

TEST_F(InScratchDirectory, OpenForWritingEmptiesAnExistingFile) {
  directory_.Write("out", std::string(100, 'x'));
  LineFile file;
  BindLineFile(file, "out");
  OpenForWriting(file);
  // Checked before the close, so it is the open that empties the file.
  EXPECT_EQ(std::filesystem::file_size("out"), 0u);
  EXPECT_EQ(file.LastBlockNo, 0u);
  EXPECT_EQ(file.LastBlockLen, 0u);
  CloseLineFile(file);
  EXPECT_EQ(IOStatus, 0u);
}

TEST_F(InScratchDirectory, TheLengthMeasuredAtOpeningGivesTheLastBlock) {
  struct Size {
    std::size_t Bytes;
    std::uint64_t LastBlockNo;
    std::uint32_t LastBlockLen;
  };
  // The last block is the length divided by BlockSize, and its length is the remainder. A file of
  // exactly one block therefore ends in an empty block 1, not in a full block 0.
  for (const Size size : {Size{0, 0, 0}, Size{BlockSize, 1, 0}, Size{BlockSize + 1, 1, 1}}) {
    std::string bytes(size.Bytes, 'x');
    // Marks the first byte, so that the buffer check would notice another block loaded in place of
    // block 0.
    if (!bytes.empty()) bytes[0] = 'a';
    directory_.Write("in", bytes);
    LineFile file;
    BindLineFile(file, "in");
    OpenForReading(file);
    EXPECT_EQ(file.LastBlockNo, size.LastBlockNo) << size.Bytes;
    EXPECT_EQ(file.LastBlockLen, size.LastBlockLen) << size.Bytes;
    EXPECT_EQ(file.BlockNo, 0u);
    EXPECT_EQ(file.BufPos, 0u);
    EXPECT_EQ(std::string(file.Buffer, std::min<std::size_t>(size.Bytes, BlockSize)),
              bytes.substr(0, BlockSize))
        << "block 0 is loaded";
    CloseLineFile(file);
  }
}

TEST_F(InScratchDirectory, ClosingAndOpeningAgainKeepsTheName) {
  directory_.Write("in", "abc");
  LineFile file;
  BindLineFile(file, "in");
  OpenForReading(file);
  CloseLineFile(file);
  OpenForReading(file);
  ShortText text;
  ReadText(file, text);
  EXPECT_EQ(text.View(), "abc");
  OpenForReading(file);  // an open file is closed first
  EXPECT_EQ(file.BufPos, 0u);
  CloseLineFile(file);
}

TEST_F(InScratchDirectory, OpeningAnInputAgainWritesWhatItsWritesLeftPending) {
  directory_.Write("in", "abc\n");
  LineFile file;
  BindLineFile(file, "in");
  OpenForReading(file);
  ShortText text;
  ReadText(file, text);
  // Skipping the only line brings the position to 4, the end of the data, so the write that
  // follows appends and overwrites nothing.
  SkipLine(file);
  WriteText(file, "def", 0);
  WriteLineEnd(file);
  EXPECT_EQ(ReadAll("in"), "abc\n") << "pending until the file is closed";
  OpenForReading(file);
  EXPECT_EQ(ReadAll("in"), "abc\ndef\r\n");
  SkipLine(file);
  ReadText(file, text);
  EXPECT_EQ(text.View(), "def") << "the new open reads what was written";
  CloseLineFile(file);
}

// Lists the user attributes in the system's order. Names in other namespaces, such as security
// labels that the system adds, are left out, since they would differ between machines.
std::vector<std::string> UserAttributeNames(const std::string& path) {
  std::string names(4096, '\0');
  names.resize(static_cast<std::size_t>(listxattr(path.c_str(), names.data(), names.size())));
  std::vector<std::string> user;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    // The names lie one behind the other, each closed by a NUL: after "user.first", 10 bytes long,
    // the next one starts 11 bytes on.
    at += name.size() + 1;
    if (name.starts_with("user.")) user.push_back(name);
  }
  return user;
}

std::string AttributeValue(const std::string& path, const std::string& name) {
  std::string value(4096, '\0');
  const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
  // A failed read returns a negative size and gives an empty string, the same as an empty
  // attribute.
  value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
  return value;
}

void SetAttribute(const std::string& path, const std::string& name, const std::string& value) {
  // Sets by path with setxattr, which the counter does not see. A failed assertion leaves only
  // this helper, not the test that called it.
  ASSERT_EQ(setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
}

TEST_F(InScratchDirectory, AttributesAreRecordedInListingOrderAndSetAgainUnchanged) {
  const std::string path = directory_.Write("in", "text");
  SetAttribute(path, "user.first", "one");
  SetAttribute(path, "user.empty", "");
  // The length is given because a string made from the literal alone would end at the NUL, after
  // "bin".
  SetAttribute(path, "user.third", std::string("bin\0ary", 7));
  const std::vector<std::string> listed = UserAttributeNames(path);
  ASSERT_EQ(listed.size(), 3u);

  LineFile file;
  BindLineFile(file, "in");
  OpenForReading(file);
  std::vector<std::string> recorded;
  for (const EAEntry* entry = file.EAList.First; entry != nullptr; entry = entry->Next) {
    recorded.emplace_back(entry->Name.View());
    EXPECT_EQ(entry->Flags, 0);
    EXPECT_EQ(std::string(entry->Value, entry->ValueLength), AttributeValue(path, recorded.back()));
  }
  EXPECT_EQ(recorded, listed);

  SetAttribute(path, "user.first", "changed while open");
  AttributeSetCalls = 0;
  CloseLineFile(file);
  // One call for each recorded attribute, the empty one included.
  EXPECT_EQ(AttributeSetCalls, 3);
  EXPECT_EQ(AttributeValue(path, "user.first"), "one") << "closing sets the recorded value again";
  EXPECT_EQ(AttributeValue(path, "user.empty"), "");
  EXPECT_EQ(AttributeValue(path, "user.third"), std::string("bin\0ary", 7));
  EXPECT_EQ(file.EAList.First, nullptr);
}

TEST_F(InScratchDirectory, AFileWithoutAttributesMakesNoAttributeCallAtClosing) {
  directory_.Write("in", "text");
  LineFile file;
  BindLineFile(file, "in");
  OpenForReading(file);
  EXPECT_EQ(file.EAList.First, nullptr);
  AttributeSetCalls = 0;
  CloseLineFile(file);
  EXPECT_EQ(AttributeSetCalls, 0);
}

// The input changes between opening and copying: only the length measured at opening counts.
class ChangingInput : public InScratchDirectory {
 protected:
  void OpenBoth(const std::string& input) {
    directory_.Write("in", input);
    BindLineFile(in_, "in");
    OpenForReading(in_);
    BindLineFile(out_, "out");
    OpenForWriting(out_);
  }
  LineFile in_;
  LineFile out_;
  ShortText line_;
};

TEST_F(ChangingInput, AnInputThatShrinksIsAnInputOutputErrorWithoutStaleBytes) {
  // One line without a line end, so the copy must go on past block 0, which the open has loaded,
  // into a block of which only 100 bytes are left.
  OpenBoth(std::string(3 * BlockSize, 'x'));
  std::filesystem::resize_file("in", BlockSize + 100);
  EXPECT_EQ(CodeRaisedBy<EInOutError>([&] { CopyLines(in_, out_, line_); }), 38);
  EXPECT_EQ(line_.View(), "") << "no stale bytes reach the line";
}

// Lines of 64 bytes, each holding its number: 512 to a block.
std::string NumberedLines(std::size_t count) {
  std::string lines;
  char line[65];
  // 63 digits with leading zeros and an LF make 64 bytes, and the buffer's 65th holds the closing
  // NUL. Line n thus starts at byte 64 * n.
  for (std::size_t number = 0; number < count; ++number) {
    std::snprintf(line, sizeof line, "%063zu\n", number);
    lines += line;
  }
  return lines;
}

TEST_F(ChangingInput, BlocksReadAheadAreCopiedAsReadAndTheFirstBlockPastThemFails) {
  constexpr std::size_t LinesPerBlock = BlockSize / 64;
  struct Case {
    const char* Name;
    bool AfterTheSecondBlock;  // whether the file shrinks once the second block is in
    std::uintmax_t ShrunkTo;
    std::size_t BlocksRead;
  };
  const Case cases[] = {
      // The blocks after the first are read ahead together when the second is needed: as far as
      // the file still goes.
      {"before the read ahead, within a block", false, 5 * BlockSize + 100, 5},
      {"before the read ahead, at a block's end", false, 5 * BlockSize, 5},
      // Blocks read ahead hold the file's bytes as they were read; the next read fails.
      {"after the read ahead", true, 3 * BlockSize, 1 + ReadAheadBlocks},
  };
  for (const Case& c : cases) {
    // Blocks left behind the first read ahead, so that a read past it can fail.
    OpenBoth(NumberedLines((ReadAheadBlocks + 12) * LinesPerBlock));
    const auto readLine = [&] {
      ReadText(in_, line_);
      SkipLine(in_);
    };
    if (c.AfterTheSecondBlock) {
      while (in_.BlockNo == 0) readLine();
    }
    std::filesystem::resize_file("in", c.ShrunkTo);
    EXPECT_EQ(CodeRaisedBy<EInOutError>([&] {
                while (!EndOfFile(in_)) readLine();
              }),
              38)
        << c.Name;
    const std::size_t lastLine = c.BlocksRead * LinesPerBlock - 1;
    EXPECT_EQ(line_.View(), NumberedLines(lastLine + 1).substr(lastLine * 64, 63))
        << c.Name << ": the last line read is the last of the blocks that could be read";
    CloseLineFile(in_);
    CloseLineFile(out_);
  }
}

TEST_F(ChangingInput, AnInputThatGrowsIsCopiedUpToItsLengthAtOpening) {
  OpenBoth("first\nsecond\n");
  // The temporary stream is closed at the end of this statement, so the third line is in the file
  // before the copy starts.
  std::ofstream("in", std::ios::app) << "third\n";
  CopyLines(in_, out_, line_);
  CloseLineFile(in_);
  CloseLineFile(out_);
  EXPECT_EQ(ReadAll("out"), "first\r\nsecond\r\n");
}

TEST(FullDevice, ABlockOfOutputToAFullDeviceIsAnInputOutputError) {
  LineFile file;
  // Linux's /dev/full refuses every write as if the disk were full. A whole block is needed
  // because a shorter piece would wait in the buffer.
  BindLineFile(file, "/dev/full");
  OpenForWriting(file);
  const std::string block(BlockSize, 'x');
  // Told at the write, or at the latest where the file can be seen.
  EXPECT_EQ(CodeRaisedBy<EInOutError>([&] {
              PutBytes(file, block.data(), BlockSize);
              SettleOutput(file);
            }),
            112);
  EXPECT_EQ(CodeRaisedBy<EInOutError>([&] { CloseLineFile(file); }), 112) << "and again at the close";
}

// An input written at its end whose writes the system refuses: a write that reaches the block's
// end fails at once, one that waits in the buffer at the close, which leaves the file open with
// nothing pending, so that the next close closes it.
TEST_F(InScratchDirectory, AWriteToAnInputThatTheSystemRefusesIsAnInputOutputError) {
  struct Case {
    const char* Name;
    std::uint32_t PieceLength;
    bool Raising;
  };
  const Case cases[] = {
      {"a piece inside the block", 10, true},
      {"a piece inside the block, raising off", 10, false},
      {"a piece that crosses the block's end", BlockSize, true},
  };
  for (const Case& c : cases) {
    directory_.Write("in", "abc\n");
    LineFile file;
    BindLineFile(file, "in");
    OpenForReading(file);
    SkipLine(file);
    const std::string piece(c.PieceLength, 'p');
    // The position is 4, behind "abc\n", so a piece of BlockSize - 4 bytes or more reaches the
    // block's end. The 10-byte piece ends at 14 and waits for the close.
    const bool failsAtTheWrite = c.PieceLength >= BlockSize - 4;
    // The limit is the input's own length, so the system refuses any byte written behind it.
    FileSizeLimit limit(4);
    RaiseIOFailures = c.Raising;
    const auto failing = [&] {
      if (failsAtTheWrite) {
        PutBytes(file, piece.data(), c.PieceLength);
      } else {
        // Inside the lambda a failed assertion returns from the lambda only; the checks after it
        // still run.
        ASSERT_TRUE(PutBytes(file, piece.data(), c.PieceLength));
        CloseLineFile(file);
      }
    };
    if (c.Raising) {
      EXPECT_EQ(CodeRaisedBy<EInOutError>(failing), 112) << c.Name;
    } else {
      failing();
      EXPECT_EQ(IOStatus, 112u) << c.Name;
    }
    // Raising is on again for the last close, so that a failure there cannot go unnoticed.
    RaiseIOFailures = true;
    EXPECT_NE(file.Handle, platform::NoHandle) << c.Name << ": still open";
    EXPECT_FALSE(file.Pending) << c.Name;
    limit.Lift();
    CloseLineFile(file);
    EXPECT_EQ(file.Handle, platform::NoHandle) << c.Name;
    // With the limit lifted, the second close could have written the piece. The unchanged file
    // shows that the refused bytes were dropped and not kept for later.
    EXPECT_EQ(ReadAll("in"), "abc\n") << c.Name;
  }
}

TEST(LargeFiles, AnInputBeyondFourGibibytesIsReadFromTheRightPlaces) {
  ScratchDirectory directory;
  const std::string path = directory.Write("big", "head\n");
  // Just past 4 GiB: an offset cut to 32 bits would come out as 10 and read near the start of the
  // file.
  const std::uint64_t tailAt = (std::uint64_t{1} << 32) + 10;
  // Growing the file fills the gap with NULs, which file systems with sparse files do not store,
  // so the test needs little disk space.
  std::filesystem::resize_file(path, tailAt);
  std::ofstream(path, std::ios::binary | std::ios::app) << "\ntail line\n";

  LineFile in;
  BindLineFile(in, path.c_str());
  OpenForReading(in);
  // The appended text is 11 bytes: an LF, the 9 of "tail line" and another LF.
  EXPECT_EQ(in.LastBlockNo, (tailAt + 11) / BlockSize);
  ShortText line;
  std::vector<std::string> lines;
  do {
    ReadText(in, line);
    SkipLine(in);
    lines.emplace_back(line.View());
  } while (!EndOfFile(in));
  CloseLineFile(in);
  // The middle line is the gap, over 4 GiB of NULs. NUL is text, so the line keeps its first 255
  // and the rest is skipped.
  const std::vector<std::string> expected = {"head", std::string(255, '\0'), "tail line"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
