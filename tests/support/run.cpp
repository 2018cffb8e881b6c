// What running the built numcheck is the same for on every platform: its
// command, the tests' patience, and a run on temporary files.

#include "support/run.h"

#include <iterator>

#include "numcheck_command.h"
#include "support/files.h"

namespace numcheck::test {

const char* numcheck_path() {
  return kNumcheckCommand[std::size(kNumcheckCommand) - 2];
}

const char* const* numcheck_argv() { return kNumcheckCommand; }

milliseconds patience() {
#ifdef _WIN32
  constexpr bool kEmulated = true;  // the Windows tests run under Wine
#else
  // The program and the null pointer, unless an emulator comes first.
  constexpr bool kEmulated = std::size(kNumcheckCommand) > 2;
#endif
  return milliseconds(kEmulated ? 60'000 : 10'000);
}

std::string numcheck_command() {
  std::string command;
  for (const char* const* word = kNumcheckCommand; *word != nullptr; ++word) {
    command.append(command.empty() ? "'" : " '").append(*word).append("'");
  }
  return command;
}

Run run_numcheck(std::string_view input, Redirect redirect,
                 const std::string& arg, milliseconds limit) {
  std::FILE* in = file_holding(input);
  std::FILE* out = file_holding({});
  std::FILE* err = file_holding({});
  const int status = run_on_files(in, out, err, redirect, arg, limit);
  Run run{contents(out), contents(err), status};
  for (std::FILE* file : {in, out, err}) {
    std::fclose(file);
  }
  return run;
}

}  // namespace numcheck::test
