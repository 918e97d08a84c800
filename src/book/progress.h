// A line that tells how far long work on the data set has come (the check
// at the start, check, repair, export, backup), shown once the work has run
// for about a second and gone when it is done: under the title on the
// screens, on standard error for a command run on a terminal. The program
// says once where the line goes (SetProgressOutput); until it does, and
// after ClearProgressOutput, it goes nowhere. The work itself names its
// steps (ProgressLine) and says how far each has come; the store's own long
// work (the check, the repair, the play of its log) reports through the
// step that runs.
#pragma once

#include <cstdint>
#include <string>

namespace book {

// Where the line goes. `Show` replaces the line shown by `what` (a
// sentence's start, "Checking the estimate data set") with `percent` done
// (0-100), or without one (-1: a wait); `Clear` takes it away. `Now` is a
// steady clock in milliseconds.
struct ProgressOutput {
  void (*Show)(const std::string& what, int percent) = nullptr;
  void (*Clear)() = nullptr;
  int64_t (*Now)() = nullptr;
};

// From now on the line goes there; the second counts from now.
void SetProgressOutput(const ProgressOutput& output);
// The line taken away if it stands, and none shown any more.
void ClearProgressOutput();
// Whether the line goes anywhere (SetProgressOutput, and no Clear since).
bool ProgressShown();

// Shown after this much of the work: short work shows nothing.
constexpr int64_t kProgressAfterMs = 1000;

// One step of the work while it lives. Its line shows once the work has run
// for kProgressAfterMs since SetProgressOutput (at once for a wait), and
// changes only when its percentage does; the store's progress goes to the
// step that lives last. The line goes when the step goes.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `done` of `total` (any unit).
  void Report(int64_t done, int64_t total);
  // The line at once, without a percentage: for a wait the user should know
  // of whatever its length.
  void ShowNow();

 private:
  std::string what_;
  int shownPercent_ = -2;  // -2: not shown
  ProgressLine* outer_ = nullptr;
};

}  // namespace book
