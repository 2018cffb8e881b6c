// numcheck on a pseudo-terminal, typed at as a person would: the terminal
// echoes what is typed and ends every line with CR LF.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/conversation.h"

namespace numcheck {
namespace {

using test::Conversation;

const std::string kPrompt = "Enter the number to check, or 0 to exit.\r\n";
const std::string kOpening = "Wonder if a number is 5?\r\n" + kPrompt;

// What the screen shows after typing `typed` and Enter: the echo, the
// verdict and the prompt.
std::string typed_and_answered(std::string_view typed,
                               std::string_view verdict) {
  return std::string(typed) + "\r\n" + std::string(verdict) + "\r\n" + kPrompt;
}

struct Ending {
  std::string_view keys;
  std::string_view echo;  // what the screen shows of them
};

// Types two entries, checks each answer, then ends with `ending`, after which
// nothing more may be written, and the program must exit with `status`.
void type_entries_then(Ending ending, int status) {
  Conversation numcheck = Conversation::on_terminal();
  ASSERT_EQ(numcheck.receive(kOpening), kOpening);
  for (const auto& [typed, verdict] :
       {std::pair{"7", "7 is not 5."}, {" +5 ", "5 is 5."}}) {
    numcheck.send(std::string(typed) + "\r");  // Enter sends a carriage return
    const std::string screen = typed_and_answered(typed, verdict);
    ASSERT_EQ(numcheck.receive(screen), screen);
  }
  numcheck.send(ending.keys);
  ASSERT_EQ(numcheck.receive(ending.echo), ending.echo);
  // A terminal reads as ended once the program has exited.
  EXPECT_EQ(numcheck.next_bytes(), "") << "output after the end";
  EXPECT_EQ(numcheck.finish(), status);
}

TEST(TerminalTest, EndsAtZero) {
  type_entries_then({"0\r", "0\r\n"}, 0);
}

TEST(TerminalTest, EndsAtCtrlDOnAnEmptyLine) {
  type_entries_then({"\x04", ""}, 0);
}

}  // namespace
}  // namespace numcheck
