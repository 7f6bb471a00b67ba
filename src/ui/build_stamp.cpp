// The build stamp from the compiler's date and time of this file (GCC takes them from
// SOURCE_DATE_EPOCH when it is set, so reproducible builds get a fixed stamp).
#include <cstdio>
#include <cstring>

#include "ui/title_screen.h"

const char* build_stamp() {
  static char stamp[40];
  if (!stamp[0]) {
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    const char* time = __TIME__;  // "hh:mm:ss"
    char mon[4] = {date[0], date[1], date[2], 0};
    const char* m = strstr(months, mon);
    const int month = m ? static_cast<int>(m - months) / 3 + 1 : 1;
    int day = 1, year = 1970, hour = 0, minute = 0;
    sscanf(date + 4, "%d %d", &day, &year);
    sscanf(time, "%d:%d", &hour, &minute);
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d snapshot", year, month, day, hour, minute);
  }
  return stamp;
}
