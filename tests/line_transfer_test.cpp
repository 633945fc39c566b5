// Copying through line files exactly as the merge does, on real files: the output bytes for
// each kind of input, the block boundaries, and when written bytes reach the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "linefile/block_buffer.h"
#include "linefile/line_file.h"
#include "linefile/line_transfer.h"
#include "linefile/output_writes.h"
#include "scratch_files.h"

namespace {

const std::string CrLf = "\r\n";
const std::string CtrlZ = "\x1a";

std::string Xs(std::size_t count, char x = 'x') { return std::string(count, x); }

// One line of each length from shortest to longest, each ended by lineEnd.
std::string LinesOfLengths(std::size_t shortest, std::size_t longest, const std::string& lineEnd) {
  std::string lines;
  for (std::size_t length = shortest; length <= longest; ++length) lines += Xs(length) + lineEnd;
  return lines;
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += piece;
  return repeated;
}

// The same lines as the copy writes them: cut to 255 bytes, ended by CR LF.
std::string CutLinesOfLengths(std::size_t shortest, std::size_t longest) {
  std::string lines;
  for (std::size_t length = shortest; length <= longest; ++length) lines += Xs(std::min<std::size_t>(length, 255)) + CrLf;
  return lines;
}

// ReadText, SkipLine, WriteText with width 0, WriteLineEnd, until EndOfFile.
void CopyLineByLine(LineFile& in, LineFile& out, ShortText& line) {
  do {
    ReadText(in, line);
    SkipLine(in);
    WriteText(out, line, 0);
    WriteLineEnd(out);
  } while (!EndOfFile(in));
}

struct Copied {
  std::string Output;
  std::string LastLine;
  std::uint64_t OutBlockNo;
  std::uint32_t OutBufPos;
};

Copied Copy(const std::string& input, void (*copier)(LineFile&, LineFile&, ShortText&)) {
  ScratchDirectory directory;
  LineFile in;
  LineFile out;
  BindLineFile(in, directory.Write("in", input).c_str());
  OpenForReading(in);
  BindLineFile(out, directory.Path("out").c_str());
  OpenForWriting(out);
  ShortText line;
  copier(in, out, line);
  Copied copied{"", std::string(line.View()), out.BlockNo, out.BufPos};
  CloseLineFile(in);
  CloseLineFile(out);
  copied.Output = ReadAll(directory.Path("out"));
  return copied;
}

std::string CopyAsTheMergeDoes(const std::string& input) {
  const Copied lineByLine = Copy(input, CopyLineByLine);
  const Copied copied = Copy(input, CopyLines);
  EXPECT_EQ(copied.Output, lineByLine.Output) << "the block copy differs from the line-by-line copy";
  EXPECT_EQ(copied.LastLine, lineByLine.LastLine) << "the block copy leaves another line in the line buffer";
  return lineByLine.Output;
}

struct TransferCase {
  const char* Name;
  std::string Input;
  std::string Output;
};

TEST(LineTransfer, CopiesEveryKindOfInputAsTheMergeDoes) {
  const TransferCase cases[] = {
      {"empty file", "", CrLf},
      {"no line end", "abc", "abc" + CrLf},
      {"CR LF", "abc\r\n", "abc" + CrLf},
      {"two CR LF", "abc\r\n\r\n", "abc" + CrLf + CrLf},
      {"only CR LF", "\r\n", CrLf},
      {"lone CRs", "a\rb\r", "a" + CrLf + "b" + CrLf},
      {"lone LFs", "a\nb\n", "a" + CrLf + "b" + CrLf},
      {"LF CR", "a\n\rb", "a" + CrLf + CrLf + "b" + CrLf},
      {"CR CR LF", "a\r\r\nb", "a" + CrLf + CrLf + "b" + CrLf},
      {"CR LF LF", "a\r\n\nb", "a" + CrLf + CrLf + "b" + CrLf},
      {"only Ctrl-Z", CtrlZ, CrLf},
      {"Ctrl-Z inside a line", "abc" + CtrlZ + "def\r\n", "abc" + CrLf},
      {"Ctrl-Z after a line end", "abc\r\n" + CtrlZ + "def", "abc" + CrLf},
      {"Ctrl-Z after CR", "abc\r" + CtrlZ, "abc" + CrLf},
      {"NUL is text", std::string("ab\0c\r\n", 6), std::string("ab\0c\r\n", 6)},
      {"255 bytes", Xs(255) + CrLf, Xs(255) + CrLf},
      {"256 bytes", Xs(256), Xs(255) + CrLf},
      {"300 bytes then a line", Xs(300) + "\r\ny", Xs(255) + CrLf + "y" + CrLf},
      {"a line end right before a Ctrl-Z at a 16-byte step", Xs(15) + "\n\x1a after", Xs(15) + CrLf},
      {"a line end right before a Ctrl-Z at a 32-byte step", Xs(31) + "\n\x1a after", Xs(31) + CrLf},
      {"a Ctrl-Z after lines the lanes copy", LinesOfLengths(1, 60, "\n") + CtrlZ + "after",
       CutLinesOfLengths(1, 60)},
      {"a Ctrl-Z after a line inside the block", LinesOfLengths(1, 3, "\r\n") + "xy\r" + CtrlZ + "after",
       CutLinesOfLengths(1, 3) + "xy" + CrLf},
      {"a line ended by a Ctrl-Z that does not fit into the output's block",
       Repeated(Xs(9) + "\n", 2970) + Xs(200, 'y') + CtrlZ + "after",
       Repeated(Xs(9) + CrLf, 2970) + Xs(200, 'y') + CrLf},
      {"LF-ended lines around 255 bytes", LinesOfLengths(240, 275, "\n"), CutLinesOfLengths(240, 275)},
      {"a line over 64 KiB", Xs(65537) + CrLf, Xs(255) + CrLf},
      {"a line that ends the first block", Xs(100) + CrLf + Xs(BlockSize - 102, 'y'),
       Xs(100) + CrLf + Xs(255, 'y') + CrLf},
      {"CR LF split by the block boundary", Xs(BlockSize - 1) + "\r\nz", Xs(255) + CrLf + "z" + CrLf},
      {"CR LF closing a full block", Xs(BlockSize - 2) + CrLf, Xs(255) + CrLf},
  };
  for (const TransferCase& c : cases) {
    EXPECT_EQ(CopyAsTheMergeDoes(c.Input), c.Output) << c.Name;
  }
}

// Random text rich in line ends and Ctrl-Z, across several blocks and past the blocks read
// ahead at once: the block copy must leave exactly what the line-by-line copy leaves.
TEST(LineTransfer, TheBlockCopyMatchesTheLineByLineCopy) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\n', '\x1a', '\0'};
  for (int round = 0; round < 120; ++round) {
    const std::size_t largest = round < 60 ? 600 : round < 110 ? 3 * BlockSize : (2 * ReadAheadBlocks + 3) * BlockSize;
    std::uniform_int_distribution<std::size_t> size(0, largest);
    std::uniform_int_distribution<int> lineLength(-20, round % 3 == 0 ? 400 : 40);  // a third empty
    std::uniform_int_distribution<int> pick(0, round % 5 == 0 ? 7 : 5);
    std::string input;
    for (const std::size_t wanted = size(random); input.size() < wanted;) {
      input.append(static_cast<std::size_t>(std::max(0, lineLength(random))), 'x');
      input.push_back(alphabet[pick(random)]);
    }
    const Copied expected = Copy(input, CopyLineByLine);
    const Copied copied = Copy(input, CopyLines);
    ASSERT_EQ(copied.Output, expected.Output) << "round " << round;
    EXPECT_EQ(copied.LastLine, expected.LastLine) << "round " << round;
    EXPECT_EQ(copied.OutBlockNo, expected.OutBlockNo) << "round " << round;
    EXPECT_EQ(copied.OutBufPos, expected.OutBufPos) << "round " << round;
  }
}

class OpenInput : public testing::Test {
 protected:
  void Open(const std::string& bytes) {
    BindLineFile(file_, directory_.Write("in", bytes).c_str());
    OpenForReading(file_);
  }
  void TearDown() override { CloseLineFile(file_); }
  ScratchDirectory directory_;
  LineFile file_;
  ShortText text_;
};

TEST_F(OpenInput, ReadTextLeavesTheLineEndForSkipLine) {
  Open("abc\r\n\r\n");
  ReadText(file_, text_);
  EXPECT_EQ(text_.View(), "abc");
  ReadText(file_, text_);
  EXPECT_EQ(text_.View(), "");
  SkipLine(file_);
  EXPECT_FALSE(EndOfFile(file_)) << "an unread line end still counts as text";
  SkipLine(file_);
  EXPECT_TRUE(EndOfFile(file_));
}

TEST_F(OpenInput, NothingMovesAfterCtrlZ) {
  Open("ab" + CtrlZ + "cd\r\n");
  ReadText(file_, text_);
  EXPECT_EQ(text_.View(), "ab");
  EXPECT_TRUE(EndOfFile(file_));
  SkipLine(file_);
  ReadText(file_, text_);
  EXPECT_EQ(text_.View(), "");
  EXPECT_EQ(file_.BufPos, 2u) << "a Ctrl-Z is never taken";
  EXPECT_EQ(IOStatus, 0u);
}

class OpenOutput : public testing::Test {
 protected:
  void SetUp() override {
    BindLineFile(file_, directory_.Path("out").c_str());
    OpenForWriting(file_);
  }
  // What the file holds where it can be seen: its writes settled first.
  std::uintmax_t SizeOnDisk() {
    EXPECT_TRUE(SettleOutput(file_));
    return std::filesystem::file_size(directory_.Path("out"));
  }
  std::string Contents() const { return ReadAll(directory_.Path("out")); }
  void Put(const std::string& bytes) { ASSERT_TRUE(PutBytes(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size()))); }
  ScratchDirectory directory_;
  LineFile file_;
};

TEST_F(OpenOutput, OutputOneByteShortOfABlockWaitsForTheClose) {
  Put(Xs(BlockSize - 1));
  EXPECT_EQ(SizeOnDisk(), 0u);
  EXPECT_TRUE(file_.Pending);
  CloseLineFile(file_);
  EXPECT_EQ(Contents(), Xs(BlockSize - 1));
}

TEST_F(OpenOutput, ALineEndThatFillsTheBlockGoesOutAtOnce) {
  Put(Xs(BlockSize - 2));
  WriteLineEnd(file_);
  EXPECT_EQ(SizeOnDisk(), BlockSize);
  EXPECT_FALSE(file_.Pending);
  EXPECT_EQ(file_.BufPos, 0u);
  CloseLineFile(file_);
  EXPECT_EQ(Contents(), Xs(BlockSize - 2) + CrLf);
}

TEST_F(OpenOutput, APieceThatCrossesTheBlockGoesOutWholeAndItsTailStartsTheNextBlock) {
  Put(Xs(BlockSize - 68));
  const std::string piece = Xs(68, 'a') + Xs(32, 'b');
  Put(piece);
  EXPECT_EQ(SizeOnDisk(), BlockSize + 32);
  EXPECT_FALSE(file_.Pending);
  EXPECT_EQ(file_.BlockNo, 1u);
  EXPECT_EQ(file_.BufPos, 32u);
  EXPECT_EQ(std::string(file_.Buffer, 32), Xs(32, 'b'));
  Put("c");
  CloseLineFile(file_);
  EXPECT_EQ(Contents(), Xs(BlockSize - 68) + piece + "c");
}

TEST_F(OpenOutput, WriteTextPadsToTheWidth) {
  WriteText(file_, "a", 3);
  WriteText(file_, "", 0);
  WriteText(file_, "bcd", 2);
  CloseLineFile(file_);
  EXPECT_EQ(Contents(), "  abcd");
}

// A line file opened for reading can be written as well, by the same block rules as an output:
// a write that stays inside the block waits in the buffer until the close, and one that reaches
// or crosses the block's end goes out at once with the bytes collected before it, its tail
// starting the next block. An input has no writes behind. Where a Ctrl-Z stops the reading
// before the end of the data, a write there overwrites the data in place and ends it.
class InputWrittenAfterReading : public testing::Test {
 protected:
  // Opens the input and reads it until EndOfFile: to the end of its data, or to a Ctrl-Z.
  void OpenAndRead(const std::string& bytes) {
    BindLineFile(file_, directory_.Write("in", bytes).c_str());
    OpenForReading(file_);
    ShortText line;
    while (!EndOfFile(file_)) {
      ReadText(file_, line);
      SkipLine(file_);
    }
  }
  std::string OnDisk() const { return ReadAll(directory_.Path("in")); }
  ScratchDirectory directory_;
  LineFile file_;
};

// count bytes of lines ended by LF, the last one perhaps cut short.
std::string LinesOfText(std::size_t count) {
  std::string text = Repeated("a line of the input\n", count / 20 + 1);
  text.resize(count);
  return text;
}

// count letters, each telling its place, so that a piece written in the wrong place shows.
std::string Letters(std::size_t count) {
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters += static_cast<char>('A' + i % 23);
  return letters;
}

// bytes with piece written over them from at on, as far as it goes.
std::string Overwritten(std::string bytes, std::size_t at, const std::string& piece) {
  return bytes.replace(at, piece.size(), piece);
}

TEST_F(InputWrittenAfterReading, WritesReachTheFileAtTheBlockBoundariesAndAtTheClose) {
  constexpr std::size_t NoCtrlZ = std::string::npos;
  struct Case {
    const char* Name;
    std::size_t InputLength;
    std::size_t PieceLength;
    std::size_t CtrlZAt = NoCtrlZ;
  };
  const Case cases[] = {
      {"an empty input", 0, 10},
      {"one byte short of the block's end", 100, BlockSize - 101},
      {"up to the block's end", 100, BlockSize - 100},
      {"across the block's end", BlockSize - 68, 100},
      {"across two blocks' ends", 100, 2 * BlockSize + 5},
      {"an input of one whole block, whose data ends in an empty block", BlockSize, 10},
      {"an input of one whole block, up to the next block's end", BlockSize, BlockSize},
      {"inside the last of blocks read ahead", 10 * BlockSize + 100, 50},
      {"across the end of the last of blocks read ahead", 10 * BlockSize + 100, BlockSize},
      {"at a Ctrl-Z before the end of the data", 6, 2, 2},
      {"at a Ctrl-Z, across the block's end", BlockSize + 100, BlockSize, 10},
  };
  for (const Case& c : cases) {
    std::string input = LinesOfText(c.InputLength);
    if (c.CtrlZAt != NoCtrlZ) input[c.CtrlZAt] = CtrlZ[0];
    const std::size_t at = c.CtrlZAt != NoCtrlZ ? c.CtrlZAt : input.size();
    const std::string piece = Letters(c.PieceLength);
    const std::string written = Overwritten(input, at, piece);
    const std::size_t end = at + piece.size();
    OpenAndRead(input);
    ASSERT_EQ(file_.BlockNo * BlockSize + file_.BufPos, at) << c.Name << ": read up to where the piece goes";
    ASSERT_TRUE(PutBytes(file_, piece.data(), static_cast<std::uint32_t>(piece.size()))) << c.Name;
    const bool reachesTheBlockEnd = at % BlockSize + piece.size() >= BlockSize;
    EXPECT_EQ(OnDisk(), reachesTheBlockEnd ? written : input) << c.Name;
    EXPECT_EQ(file_.Pending, !reachesTheBlockEnd) << c.Name;
    EXPECT_EQ(file_.BlockNo, end / BlockSize) << c.Name;
    EXPECT_EQ(file_.BufPos, end % BlockSize) << c.Name;
    EXPECT_EQ(file_.LastBlockNo, file_.BlockNo) << c.Name << ": the data ends behind the piece";
    EXPECT_EQ(file_.LastBlockLen, file_.BufPos) << c.Name;
    EXPECT_EQ(std::string(file_.Buffer, file_.BufPos), written.substr(end - file_.BufPos, file_.BufPos))
        << c.Name << ": the buffer holds the block's bytes up to the piece's end";
    WriteLineEnd(file_);
    CloseLineFile(file_);
    EXPECT_EQ(OnDisk(), Overwritten(written, end, CrLf)) << c.Name;
  }
}
}  // namespace
