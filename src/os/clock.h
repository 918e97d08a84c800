// The system's clock, in local time: what the terminal backend shows as
// today, what the commands date their work by, and what the store's fatal
// stop writes when nothing else gives it the time.
#pragma once

namespace os {

struct LocalTime {
  int year = 0, month = 0, day = 0;
  int weekday = 0;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0;
  int utcOffsetMinutes = 0;  // local time minus UTC, east positive
};

LocalTime ReadLocalTime();

}  // namespace os
