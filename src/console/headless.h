// The headless backend: a scripted keyboard, a virtual clock and a screen
// that tests read cell by cell. Nothing reaches a terminal.
//
// The script is a queue of steps. Whenever the program waits for a key and
// none is typed, the next steps run: checks are called with the screen as it
// stands, and the next burst of keys is typed. Type() makes one burst per key
// (an operator who waits for every prompt), Burst() types many keys at once
// (so that a FlushKeyboard can drop them). When the program waits and the
// script is used up, ScriptExhausted is thrown with a picture of the screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console {

struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ToneEvent {
  int hz = 0;
  int milliseconds = 0;
  int64_t atMs = 0;
};

// The screen as it was when the program waited: for a key, or through a delay.
struct Snapshot {
  Screen screen;
  int cursorX = 1, cursorY = 1;
  bool cursorVisible = true;
  int64_t atMs = 0;
};

// Reads a screen cell by cell: what the program presented (HeadlessBackend),
// or the console's live cells (CurrentScreen()) in tests of the cell model.
class ScreenView {
 public:
  explicit ScreenView(const Screen& screen) : screen_(&screen) {}
  uint8_t CharAt(int x, int y) const { return screen_->at(x, y).ch; }
  uint8_t AttrAt(int x, int y) const { return screen_->at(x, y).attr; }
  // The characters of a row (80 bytes of code page 437).
  std::string Row(int y) const;
  // Part of a row: length characters from column x.
  std::string Text(int x, int y, int length) const;
  // The row with trailing blanks removed.
  std::string TrimmedRow(int y) const;
  // True when some row holds the text.
  bool Shows(std::string_view text) const;
  // The whole screen as UTF-8 text, for failure messages.
  std::string Picture() const;

 private:
  const Screen* screen_;
};

class HeadlessBackend : public Backend {
 public:
  using CheckFn = std::function<void(const HeadlessBackend&)>;

  HeadlessBackend();

  // --- the script -----------------------------------------------------------
  HeadlessBackend& Type(std::string_view keys);
  HeadlessBackend& Line(std::string_view text);  // Type(text) and Enter
  HeadlessBackend& Burst(std::string_view keys);
  HeadlessBackend& Extended(uint8_t scan);  // one extended key, its own burst
  HeadlessBackend& Check(CheckFn check);
  // Keys already in the keyboard buffer, as if typed before the program started.
  void PreType(std::string_view keys);
  bool ScriptDone() const { return script_.empty() && typed_.empty(); }

  // --- the screen -----------------------------------------------------------
  // What the program presented last (it presents before every wait and at
  // its end); the cell reads below read it.
  const Screen& screen() const { return presented_; }
  ScreenView View() const { return ScreenView(presented_); }
  uint8_t CharAt(int x, int y) const { return View().CharAt(x, y); }
  uint8_t AttrAt(int x, int y) const { return View().AttrAt(x, y); }
  std::string Row(int y) const { return View().Row(y); }
  std::string Text(int x, int y, int length) const { return View().Text(x, y, length); }
  std::string TrimmedRow(int y) const { return View().TrimmedRow(y); }
  bool Shows(std::string_view text) const { return View().Shows(text); }
  std::string Picture() const { return View().Picture(); }
  static std::string Picture(const Screen& screen) { return ScreenView(screen).Picture(); }
  int CursorX() const { return cursorX_; }
  int CursorY() const { return cursorY_; }
  bool CursorShown() const { return cursorVisible_; }
  const std::vector<Snapshot>& Snapshots() const { return snapshots_; }
  // The last snapshot whose screen shows the text on some row, or null.
  const Snapshot* LastSnapshotShowing(std::string_view text) const;

  // --- clock and sound ------------------------------------------------------
  void SetToday(Date date) { today_ = date; }
  int64_t ElapsedMs() const { return elapsedMs_; }
  // Time passing while the program works without waiting (a slow disk).
  void Advance(int milliseconds) { elapsedMs_ += milliseconds; }
  const std::vector<ToneEvent>& Tones() const { return tones_; }
  int Bells() const { return bells_; }

  // --- Backend --------------------------------------------------------------
  void Present(const Screen& screen, int cursorX, int cursorY, bool cursorVisible) override;
  bool KeyWaiting() override;
  KeyEvent ReadKey() override;
  void WaitUntilKeyWaiting() override;
  void DiscardTypedKeys() override;
  void Sleep(int milliseconds) override;
  void Bell() override;
  void Tone(int hz, int milliseconds) override;
  Date Today() override;
  TimeOfDay Now() override;
  int64_t Milliseconds() override { return elapsedMs_; }

 private:
  struct Step {
    std::vector<KeyEvent> keys;
    CheckFn check;
  };
  void Deliver();

  std::deque<Step> script_;
  std::deque<KeyEvent> typed_;
  Screen presented_;  // the screen as the program last presented it
  std::vector<Snapshot> snapshots_;
  std::vector<ToneEvent> tones_;
  int cursorX_ = 1, cursorY_ = 1;
  bool cursorVisible_ = true;
  int bells_ = 0;
  int64_t elapsedMs_ = 0;
  Date today_{2026, 12, 22, 2};
  TimeOfDay startTime_{9, 30, 0};  // the clock when the run starts
};

}  // namespace console
