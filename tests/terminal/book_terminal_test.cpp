// The built program on one book on a server, in real terminals: two copies
// side by side (alice and bob, each in a tmux of its own and a folder of its
// own for the printer), and one copy whose server stops and starts again
// under it, or that cannot reach its book at all, or waits for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "estimate_fixture.h"
#include "book/book.h"
#include "book/postgres/postgres_book.h"
#include "private_postgres.h"
#include "terminal_steps.h"
#include "test_files.h"

namespace {

using testsupport::PrivatePostgres;
using termtest::AtField;
using termtest::kMainMenu;
using termtest::TmuxSession;
using termtest::TypeAt;

class BookTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Missing().empty()) GTEST_SKIP() << "PostgreSQL is not installed: " << server.Missing();
    ASSERT_TRUE(server.Started()) << server.Error();
    database = server.NewBook();
    ASSERT_FALSE(database.empty()) << server.Error();
    // The estimate fixture's card, which the terminal steps price from.
    testsupport::TempDir scratch;
    fixture::WriteRateCard();
    auto keeper = book::NewPostgresBook(server.Conninfo(database, "kate"));
    book::Version version;
    ASSERT_TRUE(keeper->WriteRateCard(scratch.Read("CQ-RATES.DAT"), version).Done());
  }

  // The program on the book as `role`, in `folder`, its main menu up.
  std::unique_ptr<TmuxSession> Start(const std::string& folder, const std::string& role) {
    auto tmux = std::make_unique<TmuxSession>(
        folder, termtest::RecordedRun(CINQUOTE_BINARY, {"--book=" + server.Conninfo(database, role)}));
    return tmux;
  }

  std::vector<std::string> Names() {
    return server.Column(database, "SELECT encode(name, 'escape') FROM cinquote.estimate ORDER BY name");
  }

  PrivatePostgres& server = PrivatePostgres::Shared();
  std::string database;
};

// From the main menu: M, the name, the client data and the prices anew, up
// to the summary.
void ReviseUpToSummary(TmuxSession& tmux, const std::string& name, const std::string& client) {
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, kMainMenu, "m"));
  AtField(tmux, "Modify A Filed Estimate", 1, 12);
  tmux.Type(name);
  tmux.Press("Enter");
  AtField(tmux, "Client Data Entry", 23, 6);
  ASSERT_NO_FATAL_FAILURE(termtest::EnterClientData(tmux, client, "by " + client));
  ASSERT_NO_FATAL_FAILURE(termtest::PriceUpToSummary(tmux));
}

// Answers a (y/n) question once it stands on the screen.
void Answer(TmuxSession& tmux, const char* question, const char* key) {
  ASSERT_NO_FATAL_FAILURE(TypeAt(tmux, question, key));
}

TEST_F(BookTerminalTest, TwoOperatorsSideBySideFileRaceAndReviseWithoutLosingAnUpdate) {
  testsupport::TempDir alicesFolder;
  auto alice = Start(alicesFolder.path(), "alice");
  testsupport::TempDir bobsFolder;
  auto bob = Start(bobsFolder.path(), "bob");
  ASSERT_TRUE(alice->started()) << alice->error();
  ASSERT_TRUE(bob->started()) << bob->error();
  ASSERT_TRUE(alice->WaitFor(kMainMenu)) << alice->Screen();
  ASSERT_TRUE(bob->WaitFor(kMainMenu)) << bob->Screen();

  // Filed by one, listed by the other at his next screen.
  ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(*alice, "shared", "Alice Client"));
  alice->Type("y");
  ASSERT_TRUE(alice->WaitFor("Estimate saved.")) << alice->Screen();
  ASSERT_NO_FATAL_FAILURE(TypeAt(*bob, kMainMenu, "u"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*bob, "Utilities Menu", "n"));
  ASSERT_TRUE(bob->WaitFor("1 total estimates.")) << bob->Screen();
  EXPECT_EQ(bob->Row(2), "SHARED");
  bob->Press("Enter");

  // The same new name from both at once: one is filed, the other asked for
  // another name.
  ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(*alice, "race", "Alice Client"));
  ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(*bob, "race", "Bob Client"));
  alice->Type("y");
  bob->Type("y");
  TmuxSession* loser = nullptr;
  ASSERT_TRUE(termtest::WaitUntil([&] {
    for (TmuxSession* t : {alice.get(), bob.get()})
      if (t->Screen().find("Project name exists.  Try another name.") != std::string::npos) loser = t;
    return loser != nullptr;
  })) << alice->Screen() << bob->Screen();
  TmuxSession* winner = loser == alice.get() ? bob.get() : alice.get();
  EXPECT_TRUE(winner->WaitFor("Estimate saved.") || winner->WaitFor(kMainMenu)) << winner->Screen();
  AtField(*loser, "Project Name Entry", 1, 12);
  loser->Type("race two");
  loser->Press("Enter");
  ASSERT_TRUE(loser->WaitForRow(12, "RACE TWO")) << loser->Screen();
  loser->Press("Enter");
  ASSERT_TRUE(loser->WaitFor("Estimate saved.")) << loser->Screen();

  // Revise against revise: bob files first, alice is told and keeps nothing
  // of his overwritten.
  ASSERT_NO_FATAL_FAILURE(ReviseUpToSummary(*alice, "shared", "alice again"));
  ASSERT_NO_FATAL_FAILURE(ReviseUpToSummary(*bob, "shared", "bob's revision"));
  bob->Press("Enter");
  ASSERT_TRUE(bob->WaitFor("Revised estimate has been filed.")) << bob->Screen();
  ASSERT_NO_FATAL_FAILURE(Answer(*bob, "Update another estimate? (y/n)", "n"));
  alice->Press("Enter");
  ASSERT_TRUE(alice->WaitFor("Your revision was not filed.")) << alice->Screen();
  EXPECT_TRUE(alice->WaitFor("Revised by bob at ")) << alice->Screen();
  alice->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(Answer(*alice, "File your revision as a new estimate? (y/n)", "n"));
  ASSERT_NO_FATAL_FAILURE(Answer(*alice, "Update another estimate? (y/n)", "n"));
  EXPECT_EQ(server.Value(database, "SELECT client FROM cinquote.estimate WHERE name = 'SHARED'::bytea"),
            "Bob's Revision");

  // Revise against delete: bob deletes it while alice revises it.
  ASSERT_NO_FATAL_FAILURE(ReviseUpToSummary(*alice, "shared", "alice once more"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*bob, kMainMenu, "d"));
  AtField(*bob, "Delete A Filed Estimate", 1, 12);
  bob->Type("shared");
  bob->Press("Enter");
  ASSERT_TRUE(bob->WaitFor(kMainMenu)) << bob->Screen();
  alice->Press("Enter");
  ASSERT_TRUE(alice->WaitFor("Deleted by bob at ")) << alice->Screen();
  alice->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(Answer(*alice, "File your revision as a new estimate? (y/n)", "n"));
  ASSERT_NO_FATAL_FAILURE(Answer(*alice, "Update another estimate? (y/n)", "n"));

  ASSERT_NO_FATAL_FAILURE(TypeAt(*alice, kMainMenu, "x"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*bob, kMainMenu, "x"));
  termtest::ExpectOrderlyEnd(*alice, alicesFolder.path());
  termtest::ExpectOrderlyEnd(*bob, bobsFolder.path());
  EXPECT_EQ(Names(), (std::vector<std::string>{"RACE", "RACE TWO"}));
}

TEST_F(BookTerminalTest, TheServerStoppedAndStartedAgainUnderAnOpenSession) {
  testsupport::TempDir folder;
  auto tmux = Start(folder.path(), "alice");
  ASSERT_TRUE(tmux->started()) << tmux->error();
  ASSERT_TRUE(tmux->WaitFor(kMainMenu)) << tmux->Screen();
  ASSERT_NO_FATAL_FAILURE(termtest::EnterEstimate(*tmux, "kept", "Kept Client"));
  ASSERT_TRUE(server.StopImmediately());
  tmux->Type("y");
  ASSERT_TRUE(tmux->WaitFor("The estimate was not filed.")) << tmux->Screen();
  EXPECT_TRUE(tmux->WaitFor("The book's server cannot be reached")) << tmux->Screen();
  EXPECT_TRUE(tmux->WaitFor("Nothing was changed.")) << tmux->Screen();
  tmux->Press("Enter");
  ASSERT_TRUE(tmux->WaitFor("Try again to file it [Y/N]?")) << tmux->Screen();
  ASSERT_TRUE(server.StartAgain()) << server.Error();
  tmux->Type("y");
  ASSERT_TRUE(tmux->WaitFor("Estimate saved.")) << tmux->Screen();
  // Stopped again between two screens: the next action says so, the one
  // after it reaches the server again.
  ASSERT_TRUE(server.StopImmediately());
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, kMainMenu, "u"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, "Utilities Menu", "n"));
  ASSERT_TRUE(tmux->WaitFor("The estimate names cannot be read.")) << tmux->Screen();
  ASSERT_TRUE(server.StartAgain()) << server.Error();
  tmux->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, kMainMenu, "u"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, "Utilities Menu", "n"));
  ASSERT_TRUE(tmux->WaitFor("1 total estimates.")) << tmux->Screen();
  EXPECT_EQ(tmux->Row(2), "KEPT");
  tmux->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, kMainMenu, "x"));
  termtest::ExpectOrderlyEnd(*tmux, folder.path());
}

TEST_F(BookTerminalTest, AViewerIsToldOnTheScreenAndABookOutOfReachEndsTheStart) {
  {
    auto producer = book::NewPostgresBook(server.Conninfo(database, "alice"));
    estimate::EstimateRecord record{};
    record.ProjectName.set("FILED");
    ASSERT_TRUE(producer->File(record).Done());
  }
  // The copy that cannot reach its book starts beside the viewer's, so
  // that their title screens pass together.
  testsupport::TempDir elsewhere;
  TmuxSession lost(elsewhere.path(), termtest::RecordedRun(CINQUOTE_BINARY, {"--book=host=" + elsewhere.path() +
                                                                                  " port=5999 dbname=office"}));
  testsupport::TempDir folder;
  auto vera = Start(folder.path(), "vera");
  ASSERT_TRUE(lost.started()) << lost.error();
  ASSERT_TRUE(vera->started()) << vera->error();
  // Told as the book opens, before the main menu; and before a new
  // estimate is typed.
  ASSERT_TRUE(vera->WaitFor("The estimate book is read only for vera.")) << vera->Screen();
  EXPECT_EQ(vera->Screen().find(kMainMenu), std::string::npos) << vera->Screen();
  vera->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(TypeAt(*vera, kMainMenu, "c"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*vera, "Create Estimate Menu", "c"));
  ASSERT_TRUE(vera->WaitFor("No new estimate can be filed.")) << vera->Screen();
  vera->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(TypeAt(*vera, kMainMenu, "d"));
  AtField(*vera, "Delete A Filed Estimate", 1, 12);
  vera->Type("filed");
  vera->Press("Enter");
  ASSERT_TRUE(vera->WaitFor("The estimate book is read only for vera.")) << vera->Screen();
  vera->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(TypeAt(*vera, kMainMenu, "x"));
  termtest::ExpectOrderlyEnd(*vera, folder.path());
  EXPECT_EQ(Names(), std::vector<std::string>{"FILED"});

  ASSERT_TRUE(lost.WaitFor("Cinquote - Program Aborted")) << lost.Screen();
  EXPECT_TRUE(lost.WaitFor("The estimate book office on " + elsewhere.path().substr(0, 20))) << lost.Screen();
  EXPECT_TRUE(lost.WaitFor("No such file or directory.")) << lost.Screen();
  lost.Type("k");
  termtest::RunResult end = termtest::WaitForEnd(elsewhere.path());
  ASSERT_TRUE(end.ended) << lost.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
  EXPECT_NE(end.stderrText.find("cannot be opened: No such file or directory."), std::string::npos) << end.stderrText;
}

// A call that waits for the book's server says so once it has waited about
// 2 s, where a save says how it went, and the line goes when the answer
// comes.
TEST_F(BookTerminalTest, AScreenThatWaitsForTheBooksServerSaysSo) {
  {
    auto producer = book::NewPostgresBook(server.Conninfo(database, "alice"));
    estimate::EstimateRecord record{};
    record.ProjectName.set("FILED");
    ASSERT_TRUE(producer->File(record).Done());
  }
  testsupport::TempDir folder;
  auto tmux = Start(folder.path(), "alice");
  ASSERT_TRUE(tmux->started()) << tmux->error();
  ASSERT_TRUE(tmux->WaitFor(kMainMenu)) << tmux->Screen();
  PGconn* lunch = PQconnectdb(server.Conninfo(database).c_str());
  PQclear(PQexec(lunch, "BEGIN; LOCK TABLE cinquote.estimate IN ACCESS EXCLUSIVE MODE"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, kMainMenu, "u"));
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, "Utilities Menu", "n"));
  const bool waiting = tmux->WaitForRow(13, "Waiting for the book's server...");
  PQclear(PQexec(lunch, "COMMIT"));
  PQfinish(lunch);
  ASSERT_TRUE(waiting) << tmux->Screen();
  ASSERT_TRUE(tmux->WaitFor("1 total estimates.")) << tmux->Screen();
  EXPECT_EQ(tmux->Screen().find("Waiting for the book's server"), std::string::npos) << tmux->Screen();
  tmux->Press("Enter");
  ASSERT_NO_FATAL_FAILURE(TypeAt(*tmux, kMainMenu, "x"));
  termtest::ExpectOrderlyEnd(*tmux, folder.path());
}

// A server that takes the connection and never answers holds the start up
// until the connect timeout; SIGTERM ends the program at once all the same.
TEST_F(BookTerminalTest, SigtermEndsTheProgramDuringAConnectionAttempt) {
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(listen(silent, 8), 0);  // never accepted: the handshake done, no answer ever
  testsupport::TempDir folder;
  TmuxSession tmux(folder.path(),
                   termtest::RecordedRun(CINQUOTE_BINARY, {"--book=host=127.0.0.1 port=" +
                                                               std::to_string(ntohs(address.sin_port)) +
                                                               " dbname=office connect_timeout=120"}));
  ASSERT_TRUE(tmux.started()) << tmux.error();
  // The attempt is under way once its connection waits to be accepted.
  pollfd attempt{silent, POLLIN, 0};
  ASSERT_EQ(poll(&attempt, 1, 60000), 1) << tmux.Screen();
  ASSERT_TRUE(tmux.Signal("cinquote", SIGTERM));
  termtest::RunResult end = termtest::WaitForEnd(folder.path(), std::chrono::seconds(10));
  close(silent);
  ASSERT_TRUE(end.ended) << tmux.Screen();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.CookedMode()) << end.stty;
}

}  // namespace
