// Placeholder terminal backend: no drawing, keys from standard input.
#include "console/terminal.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace console {
namespace {

class PlainBackend : public Backend {
 public:
  void Present(const Screen&, int, int, bool) override {}
  bool KeyWaiting() override { return false; }
  KeyEvent ReadKey() override {
    int c = std::getchar();
    if (c == EOF) throw ProgramEnd{0};
    if (c == '\n') c = 13;
    return KeyEvent{static_cast<uint8_t>(c), 0};
  }
  void WaitUntilKeyWaiting() override {}
  void DiscardTypedKeys() override {}
  void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void Bell() override {}
  void Tone(int, int ms) override { Sleep(ms); }
  Date Today() override {
    std::time_t t = std::time(nullptr);
    std::tm tm = *std::localtime(&t);
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
  }
  TimeOfDay Now() override {
    std::time_t t = std::time(nullptr);
    std::tm tm = *std::localtime(&t);
    return TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
};

}  // namespace

int RunOnTerminal(int (*program)(Backend&)) {
  PlainBackend backend;
  return program(backend);
}

}  // namespace console
