// Time-outs and lost connections: a server that never answers, a statement
// blocked by another connection's lock, a session the server ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/db/Odbc.h"
#include "tests/support/DatabaseServers.h"

namespace {

namespace db = kx::platform::db;
using Clock = std::chrono::steady_clock;

// This uses the steady clock, so changes to the wall clock do not affect the measured time.
double SecondsSince(Clock::time_point Start) {
  return std::chrono::duration<double>(Clock::now() - Start).count();
}

// A loopback port that takes connections into its backlog and never
// answers on them.
class SilentListener {
 public:
  // The kernel completes handshakes into the backlog even though nothing calls accept, so a client
  // connects but never gets an answer, and only its login time-out can end the wait.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0, so bind picks a free loopback port, which getsockname reads back.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    // The port comes back in network byte order.
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(DatabaseFaults, LoginTimeOutOnAServerThatNeverAnswers) {
  db::EnableOdbc();
  // KX_MULTIARCH names the architecture directory under /usr/lib where the ODBC drivers are looked
  // for.
  const std::string odbc = "/usr/lib/" + std::string(KX_MULTIARCH) + "/odbc/";
  SilentListener silent;
  const std::string port = std::to_string(silent.Port());
  const struct {
    const char* name;
    std::string driver;
    UnicodeString connection;
  } cases[] = {
      {"PostgreSQL", odbc + "psqlodbcw.so",
       ToUtf16("Driver=" + odbc + "psqlodbcw.so;Server=127.0.0.1;Port=" + port +
               ";Database=x;UID=u;PWD=p")},
      {"MariaDB", odbc + "libmaodbc.so",
       ToUtf16("Driver=" + odbc + "libmaodbc.so;Server=127.0.0.1;Port=" + port +
               ";Database=x;UID=u;PWD=p")},
      // SQL Server through FreeTDS, by the provider's own mapping.
      {"SQL Server", odbc + "libtdsodbc.so",
       ToUtf16("Provider=SQLOLEDB.1;Data Source=127.0.0.1," + port +
               ";Initial Catalog=x;User ID=u;Password=p")},
  };
  for (const auto& c : cases) {
    // A missing driver counts as a failure rather than a skip, so the test cannot pass without
    // checking that engine.
    if (!std::filesystem::exists(c.driver)) {
      ADD_FAILURE() << c.name << ": the ODBC driver " << c.driver << " is missing (scripts/setup)";
      continue;
    }
    const auto start = Clock::now();
    try {
      // This uses the same pair as ConnectionFails, whose comment gives it as a 2 s login
      // time-out.
      db::Connection::Open(c.connection, u"", {2, 2});
      // Reaching this line means the silent port completed a login, which it never should.
      ADD_FAILURE() << c.name << ": connected";
    } catch (const EDatabaseError& e) {
      const double took = SecondsSince(start);
      // The PostgreSQL client library counts its connect time-out in whole
      // seconds of the wall clock, so a 2 s time-out can end after just
      // over 1 s.
      EXPECT_GE(took, 0.95) << c.name << ": " << ToUtf8(e.Message);
      // The upper bound is well above 2 s to allow for driver retries while still catching an
      // attempt that hangs.
      EXPECT_LT(took, 10.0) << c.name << ": " << ToUtf8(e.Message);
    }
  }
}

// Connects with a login time-out of 2 s in a child process that an alarm
// ends after 30 s; the child exits with 0 when the connection fails.
void ConnectionFails(const UnicodeString& Cs) {
  ::alarm(30);
  try {
    // This runs in the death test's child process, where the alarm set above can end a hang.
    db::Connection::Open(Cs, u"", {2, 2});
  } catch (const EDatabaseError& e) {
    std::fprintf(stderr, "%s\n", ToUtf8(e.Message).c_str());
    // _Exit skips static destructors and atexit handlers, so only the exit code reaches the
    // parent: 0 means an EDatabaseError ended the attempt.
    std::_Exit(0);
  }
  // Exit code 1 means the connection opened, which fails ExitedWithCode(0).
  std::_Exit(1);
}

// The same through data source names: the string names no server, so only
// the drivers' own options bound the wait.
TEST(DatabaseFaults, LoginTimeOutThroughADataSourceName) {
  db::EnableOdbc();
  const std::string odbc = "/usr/lib/" + std::string(KX_MULTIARCH) + "/odbc/";
  SilentListener silent;
  const std::string port = std::to_string(silent.Port());
  // The test requires TMPDIR to be set; ODBCINI then points the driver manager at this file for
  // the DSN lookups below.
  const std::string ini = (std::filesystem::path(std::getenv("TMPDIR")) / "odbc.ini").string();
  {
    std::ofstream out(ini);
    // The two drivers take the host under different keys: Servername for the PostgreSQL driver,
    // Server for MariaDB's.
    out << "[silent_pg]\nDriver=" << odbc << "psqlodbcw.so\nServername=127.0.0.1\nPort=" << port
        << "\nDatabase=x\n"
        << "[silent_maria]\nDriver=" << odbc << "libmaodbc.so\nServer=127.0.0.1\nPort=" << port
        << "\nDatabase=x\n";
  }
  ::setenv("ODBCINI", ini.c_str(), 1);
  for (const char* dsn : {"silent_pg", "silent_maria"}) {
    SCOPED_TRACE(dsn);
    const auto start = Clock::now();
    // The empty pattern accepts any stderr; a hang ends with the alarm's signal, which is not exit
    // code 0 and so fails.
    EXPECT_EXIT(ConnectionFails(ToUtf16("DSN=" + std::string(dsn) + ";UID=u;PWD=p")),
                ::testing::ExitedWithCode(0), "");
    // The time is measured in the parent and includes starting the child.
    EXPECT_LT(SecondsSince(start), 10.0);
  }
  ::unsetenv("ODBCINI");
}

struct ServerCase {
  const char* Name;
  const char* Key;  // nullptr for SQLite
};

class DatabaseFaultsTest : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    db::EnableOdbc();
    // SQLite gets a fresh file each test; a server case skips when its key names no configured
    // server.
    if (GetParam().Key == nullptr) {
      const auto file = std::filesystem::path(std::getenv("TMPDIR")) / "faults.db";
      std::filesystem::remove(file);
      db::CreateDatabase(ToUtf16(file.string()));
      cs_ = u"Provider=SQLite;Data Source=" + ToUtf16(file.string());
    } else {
      const std::string odbc = kx::testing::DatabaseServer(GetParam().Key);
      KX_SKIP_WITHOUT_SERVER(odbc, GetParam().Name);
      cs_ = ToUtf16(odbc);
    }
    a_ = db::Connection::Open(cs_, u"");
    table_ = kx::testing::ScratchTable("locks");
    db::Command(*a_, u"DROP TABLE IF EXISTS " + table_).Execute();
    db::Command(*a_, u"CREATE TABLE " + table_ + u" (id INTEGER PRIMARY KEY, v INTEGER)").Execute();
    // SetUp inserts the single row (1, 0) that the lock test updates and the session test reads
    // back.
    db::Command(*a_, u"INSERT INTO " + table_ + u" VALUES (1, 0)").Execute();
  }
  void TearDown() override {
    // The table is dropped only when a_ reports u"1", the status a newly opened connection shows
    // in ASessionEndedByTheServerIsLost.
    if (a_ != nullptr && a_->Status() == u"1")
      db::Command(*a_, u"DROP TABLE IF EXISTS " + table_).Execute();
  }

  UnicodeString cs_, table_;
  std::unique_ptr<db::Connection> a_;
};

// What only an engine with a server has (not SQLite).
class DatabaseServerFaultsTest : public DatabaseFaultsTest {};

TEST_P(DatabaseFaultsTest, ALockedRowTimesOutAfterTheCommandTimeOut) {
  const UnicodeString update = u"UPDATE " + table_ + u" SET v = v + 1 WHERE id = 1";
  // The open transaction keeps a_'s update uncommitted, so row 1 stays locked until Rollback.
  db::Transaction holding(*a_);
  db::Command(*a_, update).Execute();
  // b is a second connection, and by the bounds below its command time-out here is about 1 s.
  auto b = db::Connection::Open(cs_, u"", {15, 1});
  const auto start = Clock::now();
  try {
    db::Command(*b, update).Execute();
    ADD_FAILURE() << "the update ran";
  } catch (const EDatabaseError& e) {
    const double took = SecondsSince(start);
    EXPECT_EQ(e.Kind, db::ErrorKind::Timeout) << ToUtf8(e.Message);
    // The bounds bracket that 1 s time-out while leaving room for a slow engine.
    EXPECT_GE(took, 0.8) << ToUtf8(e.Message);
    EXPECT_LT(took, 8.0) << ToUtf8(e.Message);
  }
  // Rolling back releases the lock and restores v to 0.
  holding.Rollback();
  // The blocked connection works on once the lock is gone.
  EXPECT_EQ(db::Command(*b, update).Execute(), 1);
}

TEST_P(DatabaseServerFaultsTest, ASessionEndedByTheServerIsLost) {
  const bool postgres = std::string(GetParam().Key) == "KX_TEST_POSTGRESQL";
  const UnicodeString id =
      a_->FirstRow(postgres ? u"SELECT pg_backend_pid()" : u"SELECT CONNECTION_ID()").at(0);
  auto killer = db::Connection::Open(cs_, u"");
  if (postgres)
    killer->FirstRow(u"SELECT pg_terminate_backend(" + id + u")");
  else
    db::Command(*killer, u"KILL " + id).Execute();
  try {
    // a_ still thinks it is connected; this statement is the first to find the session gone.
    db::DataSet(*a_, u"SELECT v FROM " + table_).Open();
    ADD_FAILURE() << "the statement ran";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Kind, db::ErrorKind::ConnectionLost)
        << ToUtf8(e.Message) << " " << ToUtf8(e.SqlState) << " " << e.NativeError;
  }
  // After the loss, a_ reports u"2", no longer the u"1" of a fresh connection.
  EXPECT_EQ(a_->Status(), u"2");
  // Replacing a_ with a new connection gives TearDown a working connection for its DROP.
  a_ = db::Connection::Open(cs_, u"");
  EXPECT_EQ(a_->Status(), u"1");
  // The row SetUp inserted survives the killed session with v unchanged at 0.
  EXPECT_EQ(a_->FirstRow(u"SELECT v FROM " + table_), std::vector<UnicodeString>{u"0"});
}

const ServerCase kServers[] = {
    {"SQLite", nullptr}, {"PostgreSQL", "KX_TEST_POSTGRESQL"}, {"MariaDB", "KX_TEST_MARIADB"}};
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseFaultsTest, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.Name); });
// Starting at begin + 1 drops SQLite, the first entry of kServers, from the server-only suite.
INSTANTIATE_TEST_SUITE_P(Engines, DatabaseServerFaultsTest,
                         ::testing::ValuesIn(std::begin(kServers) + 1, std::end(kServers)),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
