// The run date stamp and the output file name.
#include <algorithm>
#include <cstdlib>

#include "driver/run.h"

namespace wolb2 {

void UICHAR(std::int32_t IVAL, std::int32_t NCHAR, std::array<char, 20>& CBUF) {
  // 20 decimal digits of the magnitude, units first; the sign is dropped.
  std::array<char, 20> digits{};
  long long magnitude = std::llabs(static_cast<long long>(IVAL));
  for (char& d : digits) {
    d = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  const int n = std::clamp(NCHAR, 0, 20);
  for (int i = 1; i <= n; ++i)
    CBUF[static_cast<std::size_t>(i - 1)] = digits[static_cast<std::size_t>(n - i)];
}

void GETDAT(const DosDateTime& now, std::int16_t& IYY, std::int16_t& IMM, std::int16_t& IDD) {
  const DosDate& d = now.date;
  IYY = d.year;
  IMM = d.month;
  IDD = d.day;
}

void GETTIM(const DosDateTime& now, std::int16_t& IHH, std::int16_t& IMI, std::int16_t& ISS,
            std::int16_t& IHU) {
  const DosTime& t = now.time;
  IHH = t.hour;
  IMI = t.minute;
  ISS = t.second;
  IHU = t.hundredths;
}

void GETDATE(const Clock& clock, std::string& CDATE) {
  // Date and time of day from one reading: two readings around midnight
  // would give the day before with the time after, a stamp a day early.
  // Seconds and hundredths are not part of the stamp.
  const DosDateTime now = clock.now();
  std::int16_t IYY = 0, IMM = 0, IDD = 0, IHH = 0, IMI = 0, ISS = 0, IHU = 0;
  GETDAT(now, IYY, IMM, IDD);
  GETTIM(now, IHH, IMI, ISS, IHU);
  const std::int32_t fields[5] = {static_cast<std::int32_t>(IYY) - 1900, IMM, IDD, IHH, IMI};
  CDATE.assign(10, ' ');
  std::array<char, 20> buffer;
  buffer.fill(' ');
  for (int k = 0; k < 5; ++k) {
    UICHAR(fields[k], 2, buffer);
    CDATE[2 * static_cast<std::size_t>(k)] = buffer[0];
    CDATE[2 * static_cast<std::size_t>(k) + 1] = buffer[1];
  }
}

void MKFNAM(std::int32_t IVAR, std::int32_t /*KIND*/, std::int32_t MON, std::int32_t NUMBR,
            std::int32_t /*IEXT*/, std::string& FNAME) {
  static constexpr char letters[] = "TRPC";
  FNAME.assign(12, ' ');
  FNAME[0] = (IVAR >= 1 && IVAR <= 4) ? letters[IVAR - 1] : 'H';
  std::array<char, 20> buffer;
  buffer.fill(' ');
  UICHAR(MON, 2, buffer);
  std::copy_n(buffer.begin(), 2, FNAME.begin() + 1);
  UICHAR(NUMBR, 5, buffer);
  std::copy_n(buffer.begin(), 5, FNAME.begin() + 3);
  FNAME.replace(8, 4, ".FST");
}

}  // namespace wolb2
