#include "report/failures.h"

#include <charconv>

namespace {

// Adds bytes behind length while they fit.
void Put(char* detail, std::uint16_t& length, std::string_view bytes) {
  const std::size_t room = DetailCapacity - length;
  length = static_cast<std::uint16_t>(length + bytes.copy(detail + length, bytes.size() < room ? bytes.size() : room));
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// The system's words start with a capital ("Permission denied"); inside the line they read
// as the platform's own do ("read-only file"). A capital that starts an abbreviation stays.
void Exception::SetDetail(std::string_view subject, std::string_view reason, std::uint32_t code) {
  FDetailLength = 0;
  if (!subject.empty()) {
    Put(FDetail, FDetailLength, subject);
    Put(FDetail, FDetailLength, ": ");
  }
  const std::uint16_t reasonStart = FDetailLength;
  Put(FDetail, FDetailLength, reason);
  if (FDetailLength > reasonStart + 1 && IsUpper(FDetail[reasonStart]) && IsLower(FDetail[reasonStart + 1])) {
    FDetail[reasonStart] = static_cast<char>(FDetail[reasonStart] - 'A' + 'a');
  }
  if (code == 0) return;
  char number[16] = " (code ";
  std::size_t length = std::string_view(number).size();
  length = static_cast<std::size_t>(std::to_chars(number + length, number + sizeof number - 1, code).ptr - number);
  number[length++] = ')';
  Put(FDetail, FDetailLength, {number, length});
}
