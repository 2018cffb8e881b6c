// numcheck on a pseudo-terminal, typed at as a person would: the terminal
// echoes what is typed and ends every line with CR LF.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/conversation.h"

namespace numcheck {
namespace {

using test::Conversation;
using test::kQuiet;

const std::string kPrompt = "Enter the number to check, or 0 to exit.\r\n";
const std::string kOpening = "Wonder if a number is 5?\r\n" + kPrompt;

// What the screen shows after typing `typed` and Enter: the echo, the
// verdict and the prompt.
std::string typed_and_answered(std::string_view typed,
                               std::string_view verdict) {
  return std::string(typed) + "\r\n" + std::string(verdict) + "\r\n" + kPrompt;
}

// Types two entries at numcheck, on a terminal, and sees them answered.
void enter_two_entries(const Conversation& numcheck) {
  ASSERT_EQ(numcheck.receive(kOpening), kOpening);
  for (const auto& [typed, verdict] :
       {std::pair{"7", "7 is not 5."}, {" +5 ", "5 is 5."}}) {
    numcheck.send(std::string(typed) + "\r");  // Enter sends a carriage return
    const std::string screen = typed_and_answered(typed, verdict);
    ASSERT_EQ(numcheck.receive(screen), screen);
  }
}

// Nothing more may be written, and the program must end normally.
void expect_normal_end(Conversation& numcheck) {
  // A terminal reads as ended once the program has exited.
  ASSERT_EQ(numcheck.next_bytes(), "") << "output after the end";
  EXPECT_EQ(numcheck.finish(), 0);
}

TEST(TerminalTest, EndsAtZero) {
  Conversation numcheck = Conversation::on_terminal();
  ASSERT_NO_FATAL_FAILURE(enter_two_entries(numcheck));
  numcheck.send("0\r");
  ASSERT_EQ(numcheck.receive("0\r\n"), "0\r\n");
  ASSERT_NO_FATAL_FAILURE(expect_normal_end(numcheck));
}

TEST(TerminalTest, EndsAtCtrlDOnAnEmptyLine) {
  Conversation numcheck = Conversation::on_terminal();
  ASSERT_NO_FATAL_FAILURE(enter_two_entries(numcheck));
  numcheck.send("\x04");
  ASSERT_NO_FATAL_FAILURE(expect_normal_end(numcheck));
}

// Ctrl-D after digits hands them over without ending the line or the input:
// the entry may go on, so numcheck waits. A second Ctrl-D ends the input,
// and the answer follows the digits on their screen line.
TEST(TerminalTest, EndsAtASecondCtrlDAfterDigits) {
  Conversation numcheck = Conversation::on_terminal();
  ASSERT_NO_FATAL_FAILURE(enter_two_entries(numcheck));
  numcheck.send("12\x04");
  ASSERT_EQ(numcheck.receive("12"), "12");
  ASSERT_EQ(numcheck.next_bytes(kQuiet), "") << "answered before the end";
  numcheck.send("\x04");
  const std::string answer = "12 is not 5.\r\n" + kPrompt;
  ASSERT_EQ(numcheck.receive(answer), answer);
  ASSERT_NO_FATAL_FAILURE(expect_normal_end(numcheck));
}

}  // namespace
}  // namespace numcheck
