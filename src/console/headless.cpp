// The scripted backend of the tests.
#include "console/headless.h"

#include <cstdio>

namespace console {
namespace {

std::vector<KeyEvent> KeysOf(std::string_view text) {
  std::vector<KeyEvent> keys;
  for (char c : text) keys.push_back(KeyEvent{static_cast<uint8_t>(c), 0});
  return keys;
}

}  // namespace

HeadlessBackend::HeadlessBackend() = default;

HeadlessBackend& HeadlessBackend::Type(std::string_view keys) {
  for (const KeyEvent& k : KeysOf(keys)) script_.push_back(Step{{k}, nullptr});
  return *this;
}

HeadlessBackend& HeadlessBackend::Line(std::string_view text) {
  Type(text);
  return Type("\r");
}

HeadlessBackend& HeadlessBackend::Burst(std::string_view keys) {
  script_.push_back(Step{KeysOf(keys), nullptr});
  return *this;
}

HeadlessBackend& HeadlessBackend::Extended(uint8_t scan) {
  script_.push_back(Step{{KeyEvent{0, scan}}, nullptr});
  return *this;
}

HeadlessBackend& HeadlessBackend::Check(CheckFn check) {
  script_.push_back(Step{{}, std::move(check)});
  return *this;
}

// Bypasses the script, so reads consume these keys first, without a Deliver, its snapshot or its
// checks.
void HeadlessBackend::PreType(std::string_view keys) {
  for (const KeyEvent& k : KeysOf(keys)) typed_.push_back(k);
}

std::string ScreenView::Row(int y) const { return Text(1, y, kColumns); }

std::string ScreenView::Text(int x, int y, int length) const {
  std::string out;
  // Columns count from 1, and a run past the right edge is cut off: from column 78 of 80, a length
  // of 10 gives three characters.
  for (int i = 0; i < length && x + i <= kColumns; ++i) out += static_cast<char>(CharAt(x + i, y));
  return out;
}

std::string ScreenView::TrimmedRow(int y) const {
  std::string row = Row(y);
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool ScreenView::Shows(std::string_view text) const {
  for (int y = 1; y <= kRows; ++y)
    if (Row(y).find(text) != std::string::npos) return true;
  return false;
}

std::string ScreenView::Picture() const {
  std::string out;
  for (int y = 1; y <= kRows; ++y) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", y);
    out += label;
    out += Cp437ToUtf8(Row(y));
    out += "|\n";
  }
  return out;
}

// Searches from the newest backwards. The pointer aims into snapshots_, so it may dangle once
// another wait or Sleep adds a snapshot.
const Snapshot* HeadlessBackend::LastSnapshotShowing(std::string_view text) const {
  for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it)
    if (ScreenView(it->screen).Shows(text)) return &*it;
  return nullptr;
}

void HeadlessBackend::Present(const Screen& screen, int cursorX, int cursorY, bool cursorVisible) {
  presented_ = screen;
  cursorX_ = cursorX;
  cursorY_ = cursorY;
  cursorVisible_ = cursorVisible;
}

// Called only when typed_ is empty. It records a snapshot, then runs steps until one yields a key;
// checks and empty bursts are passed over.
void HeadlessBackend::Deliver() {
  snapshots_.push_back(Snapshot{screen(), cursorX_, cursorY_, cursorVisible_, elapsedMs_});
  while (!script_.empty()) {
    Step step = std::move(script_.front());
    // Removed before it runs, so a check that asks ScriptDone does not count itself.
    script_.pop_front();
    if (step.check) {
      step.check(*this);
      continue;
    }
    for (const KeyEvent& k : step.keys) typed_.push_back(k);
    if (!typed_.empty()) return;
  }
  throw ScriptExhausted("the program waits for a key the script does not hold; the screen:\n" + Picture());
}

bool HeadlessBackend::KeyWaiting() { return !typed_.empty(); }

KeyEvent HeadlessBackend::ReadKey() {
  if (typed_.empty()) Deliver();
  // Deliver returns only with a key typed and otherwise throws, so front() has an element.
  KeyEvent k = typed_.front();
  typed_.pop_front();
  return k;
}

void HeadlessBackend::WaitUntilKeyWaiting() {
  if (typed_.empty()) Deliver();
}

void HeadlessBackend::DiscardTypedKeys() { typed_.clear(); }
void HeadlessBackend::Sleep(int milliseconds) {
  // Taken before the clock moves, so atMs marks the start of the delay.
  snapshots_.push_back(Snapshot{screen(), cursorX_, cursorY_, cursorVisible_, elapsedMs_});
  elapsedMs_ += milliseconds;
}
void HeadlessBackend::Bell() { ++bells_; }

void HeadlessBackend::Tone(int hz, int milliseconds) {
  // Stamped with the start of the tone; the clock then moves on by its length, without a real
  // wait.
  tones_.push_back(ToneEvent{hz, milliseconds, elapsedMs_});
  elapsedMs_ += milliseconds;
}

Date HeadlessBackend::Today() { return today_; }

TimeOfDay HeadlessBackend::Now() {
  // Starting at 9:30:00, 90500 ms elapsed give 34200 + 90 = 34290 seconds, or 9:31:30; the
  // remainder below wraps past midnight.
  int64_t seconds = startTime_.hour * 3600 + startTime_.minute * 60 + startTime_.second + elapsedMs_ / 1000;
  seconds %= 86400;
  return TimeOfDay{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)};
}

}  // namespace console
