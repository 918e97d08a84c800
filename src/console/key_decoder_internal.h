// Turns the bytes a terminal sends for key presses into the keys of the PC
// keyboard the program was written for. Pure: no I/O, no clock; the terminal
// backend feeds it what each read() returned and tells it when the short wait
// for the rest of an escape sequence has run out.
//
//   CR, LF           -> 13 (an LF right after a CR in the same burst is dropped,
//                       so CR LF is one Enter)
//   BS, DEL          -> 8
//   NUL              -> dropped (code 0 is reserved for extended keys)
//   other bytes < 128 -> themselves (Ctrl+C is 3, Tab 9, ...)
//   UTF-8            -> its code page 437 byte where the code page has the
//                       character, else dropped; malformed UTF-8 is dropped
//   ESC alone        -> 27, once no further byte has come in time (Expire)
//   ESC ESC          -> 27, then the second ESC decoded afresh
//   ESC + any other byte that starts no sequence, before the wait is over
//                    (Alt with a key) -> dropped, both bytes: no key matches it
//   CSI / SS3 sequences of the cursor, editing and function keys, in the
//   xterm, vt220, Linux console and tmux/screen forms, with xterm modifier
//   parameters -> code 0 and the PC scan code: Up 72, Down 80, Left 75,
//   Right 77, Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83, F1-F10
//   59-68, F11 133, F12 134, Shift+Tab 15 (Shift/Ctrl/Alt give the PC's own
//   codes where its keyboard has them, e.g. Shift+F5 88, Ctrl+Up 141); any
//   other complete sequence is dropped whole, and so is one cut short when
//   time runs out.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "console/console.h"

namespace console {

class KeyDecoder {
 public:
  // Decodes the bytes of one read. A sequence the burst leaves unfinished is
  // kept, to be completed by the next burst or settled by Expire.
  void Feed(std::string_view burst);
  // True while the bytes fed so far end inside an escape sequence or a UTF-8
  // character.
  bool AwaitingMore() const { return !partial_.empty(); }
  // No further byte came in time: a lone Esc becomes the Esc key, anything
  // else unfinished is dropped.
  void Expire();

  bool HasKey() const { return !keys_.empty(); }
  KeyEvent TakeKey();
  // Forgets the decoded keys and any unfinished sequence.
  void Clear();

 private:
  // Decodes one unit from the start of partial_; false when it needs more bytes.
  bool DecodeOne();
  size_t DecodeEscape();  // bytes consumed, 0 = unfinished
  size_t DecodeUtf8();
  void Emit(uint8_t code, uint8_t scanCode = 0);

  std::string partial_;
  std::deque<KeyEvent> keys_;
  bool lastWasCr_ = false;
};

}  // namespace console
