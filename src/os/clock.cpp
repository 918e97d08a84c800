#include "os/clock.h"

#include <ctime>

namespace os {

LocalTime ReadLocalTime() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday,
                   t.tm_hour,        t.tm_min,      t.tm_sec,  static_cast<int>(t.tm_gmtoff / 60)};
}

}  // namespace os
