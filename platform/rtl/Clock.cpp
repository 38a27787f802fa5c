#include "platform/rtl/Clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/os/Fork.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"

namespace {

constexpr int64_t kMSecsPerDay = 86'400'000;
constexpr int64_t kSecsPerDay = 86'400;
// Time-stamp days of 1970-01-01, 0001-01-01 and 9999-12-31.
constexpr int64_t kStampUnixEpoch = 719'163;
constexpr int64_t kStampFirstDay = 1;
constexpr int64_t kStampLastDay = 3'652'059;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The C library's time-zone calls (tzset, localtime_r, gmtime_r, mktime) all
// take one lock of the library's own, which a fork does not give back: a
// child forked while another thread was in one of them waits for it for
// ever at its first clock read. Ours run under this lock, which a fork holds
// (with the test clock's), so that none of them is under way then.
std::mutex g_zoneLock;

std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}

void LockClocksForFork() {
  ClockMutex().lock();
  g_zoneLock.lock();
}

void UnlockClocksAfterFork() {
  g_zoneLock.unlock();
  ClockMutex().unlock();
}

std::unique_lock<std::mutex> LockZone() {
  static const bool forkHandled = [] {
    kx::platform::RunAroundFork(&LockClocksForFork, &UnlockClocksAfterFork, &UnlockClocksAfterFork);
    return true;
  }();
  (void)forkHandled;
  return std::unique_lock<std::mutex>(g_zoneLock);
}

// F, a call of the C library's time-zone functions, under the zone lock.
template <class F>
auto InZone(F&& f) {
  const std::unique_lock<std::mutex> lock = LockZone();
  return f();
}

}  // namespace

namespace kx::platform {
namespace {

// Shared so that a clock being replaced on one thread stays alive for a
// caller on another thread that fetched it just before.
std::shared_ptr<const std::function<TDateTime()>>& TestClock() {
  static std::shared_ptr<const std::function<TDateTime()>> clock;
  return clock;
}

// Whether a test clock is set: reading the system clock takes no lock.
std::atomic<bool> g_testClockSet{false};

bool TestClockIsSet() { return g_testClockSet.load(std::memory_order_acquire); }

// The TZ in force when a thread's memo below was made. A TZ too long to keep
// is never matched, so what depends on it is worked out afresh each time.
struct TzMemo {
  bool unset = false;
  bool kept = false;
  char tz[128] = {};

  bool Matches(const char* Tz) const {
    if (!kept) return false;
    if (Tz == nullptr) return unset;
    return !unset && std::strncmp(tz, Tz, sizeof tz) == 0;
  }
  void Keep(const char* Tz) {
    unset = Tz == nullptr;
    kept = Tz == nullptr || std::strlen(Tz) < sizeof tz;
    if (kept && Tz != nullptr) std::strcpy(tz, Tz);
  }
};

// The local clock fields of the last second read on this thread, with the TZ
// they were computed under. tzset() looks at the zone file on every call (a
// stat of /etc/localtime) and localtime_r takes the C library's zone lock, so
// both run at most once a second per thread, and at once when TZ changes.
// Trivially destructible, so a thread of a host that loaded the library
// registers no destructor with it.
struct LocalSecond {
  time_t sec = 0;
  TzMemo zone;
  tm fields{};
};
thread_local LocalSecond t_localSecond;

const tm& LocalFields(time_t sec) {
  LocalSecond& cached = t_localSecond;
  const char* tz = std::getenv("TZ");
  if (cached.sec == sec && cached.zone.Matches(tz)) return cached.fields;
  // tzset() re-reads TZ and the zone file, so a zone changed while the
  // process runs is honoured.
  tm local{};
  InZone([&] {
    tzset();
    return localtime_r(&sec, &local);
  });
  cached.fields = local;
  cached.sec = sec;
  cached.zone.Keep(tz);
  return cached.fields;
}

bool EncodeLocalDate(const tm& local, TDateTime& date) {
  return TryEncodeDate(static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                       static_cast<uint16_t>(local.tm_mday), date);
}

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const tm& local = LocalFields(ts.tv_sec);
  TDateTime date, time;
  if (!EncodeLocalDate(local, date)) return TDateTime(0.0);
  // A leap second (tm_sec 60) is shown as the last second of the minute.
  const int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  TryEncodeTime(static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                static_cast<uint16_t>(sec), static_cast<uint16_t>(ts.tv_nsec / 1'000'000), time);
  return TDateTime(date.Val + time.Val);
}

// The local date of a second of the coarse clock whose next second has the
// same date, kept by the thread that asked.
struct LocalDateMemo {
  time_t sec = 0;
  TzMemo zone;
  double date = 0;
};
thread_local LocalDateMemo t_localDate;

// Today's date as DateOf(SystemNow()) gives it, mostly from the coarse
// clock, which costs a fraction of the exact one. The coarse clock lags the
// exact one by less than a tick, far less than a second: while its second
// and the next have the same date, the exact time has that date too. Near a
// change of date the exact clock decides.
TDateTime SystemDate() {
  timespec coarse{};
  clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
  LocalDateMemo& memo = t_localDate;
  const char* tz = std::getenv("TZ");
  if (memo.sec == coarse.tv_sec && memo.zone.Matches(tz)) return TDateTime(memo.date);
  TDateTime date;
  if (EncodeLocalDate(LocalFields(coarse.tv_sec), date)) {
    const time_t next = coarse.tv_sec + 1;
    tm nextFields{};
    TDateTime nextDate;
    if (InZone([&] { return localtime_r(&next, &nextFields); }) != nullptr &&
        EncodeLocalDate(nextFields, nextDate) &&
        nextDate.Val == date.Val) {
      memo.sec = coarse.tv_sec;
      memo.zone.Keep(tz);
      memo.date = date.Val;
      return date;
    }
  }
  return DateOf(SystemNow());
}

}  // namespace

TDateTime Now() {
  if (!TestClockIsSet()) return SystemNow();
  std::shared_ptr<const std::function<TDateTime()>> clock;
  {
    std::lock_guard<std::mutex> lock(ClockMutex());
    clock = TestClock();
  }
  return clock ? (*clock)() : SystemNow();
}

void SetClockForTesting(std::function<TDateTime()> clock) {
  auto next = clock ? std::make_shared<const std::function<TDateTime()>>(std::move(clock))
                    : nullptr;
  std::lock_guard<std::mutex> lock(ClockMutex());
  g_testClockSet.store(next != nullptr, std::memory_order_release);
  TestClock() = std::move(next);
}

bool DateTimeToUnixMs(TDateTime Value, int64_t& Ms) {
  if (!std::isfinite(Value.Val) || std::fabs(Value.Val) > 1e7) return false;
  const TTimeStamp stamp = DateTimeToTimeStamp(Value);
  if (stamp.Date < kStampFirstDay || stamp.Date > kStampLastDay) return false;
  Ms = (stamp.Date - kStampUnixEpoch) * kMSecsPerDay + stamp.Time;
  return true;
}

TDateTime UnixMsToDateTime(int64_t Ms) {
  const int64_t day = FloorDiv(Ms, kMSecsPerDay);
  const int64_t time = Ms - day * kMSecsPerDay;
  const int64_t t = (day + kStampUnixEpoch - 693'594) * kMSecsPerDay;
  return TDateTime(static_cast<double>(t >= 0 ? t + time : t - time) / kMSecsPerDay);
}

}  // namespace kx::platform

TDateTime Date() {
  if (kx::platform::TestClockIsSet()) return DateOf(kx::platform::Now());
  return kx::platform::SystemDate();
}

TDateTime Time() { return TimeOf(kx::platform::Now()); }

namespace {

[[noreturn]] void RaiseZoneError(const char16_t* what, TDateTime value, int error) {
  throw EOSError(u"Cannot convert " + UnicodeString(what) + u" " + FloatToStr(value.Val) +
                     u" with the time-zone rules (error " + IntToStr(int32_t{error}) + u")",
                 error);
}

// Seconds east of UTC in force at the Unix time t.
long OffsetAt(time_t t, TDateTime value, const char16_t* what) {
  tm local{};
  int error = 0;
  if (!InZone([&] { return localtime_r(&t, &local) != nullptr || (error = errno, false); }))
    RaiseZoneError(what, value, error);
  return local.tm_gmtoff;
}

}  // namespace

TDateTime LocalTimeToUtc(TDateTime Local) {
  InZone([] { tzset(); });
  int64_t ms;
  if (!kx::platform::DateTimeToUnixMs(Local, ms)) {
    const long offset = OffsetAt(time(nullptr), Local, u"the local time");
    return TDateTime(Local.Val - static_cast<double>(offset) / kSecsPerDay);
  }
  const int64_t secs = FloorDiv(ms, 1000);
  const int64_t msec = ms - secs * 1000;
  // The local clock fields, read back as if they were UTC.
  const time_t asIfUtc = static_cast<time_t>(secs);
  tm fields{};
  int error = 0;
  if (!InZone([&] { return gmtime_r(&asIfUtc, &fields) != nullptr || (error = errno, false); }))
    RaiseZoneError(u"the local time", Local, error);
  fields.tm_isdst = -1;  // let the rules of that date decide
  // mktime answers -1 for an error and for 1969-12-31 23:59:59 UTC alike;
  // only a successful call fills tm_wday in.
  fields.tm_wday = -1;
  const time_t utc = InZone([&] {
    errno = 0;
    const time_t t = mktime(&fields);
    error = errno;
    return t;
  });
  if (fields.tm_wday < 0) RaiseZoneError(u"the local time", Local, error != 0 ? error : EOVERFLOW);
  return kx::platform::UnixMsToDateTime(static_cast<int64_t>(utc) * 1000 + msec);
}

TDateTime UtcToLocalTime(TDateTime Utc) {
  InZone([] { tzset(); });
  int64_t ms;
  if (!kx::platform::DateTimeToUnixMs(Utc, ms)) {
    const long offset = OffsetAt(time(nullptr), Utc, u"the UTC time");
    return TDateTime(Utc.Val + static_cast<double>(offset) / kSecsPerDay);
  }
  const time_t t = static_cast<time_t>(FloorDiv(ms, 1000));
  return kx::platform::UnixMsToDateTime(ms + static_cast<int64_t>(OffsetAt(t, Utc, u"the UTC time")) * 1000);
}
