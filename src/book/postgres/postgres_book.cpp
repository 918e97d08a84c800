// The estimate book on a PostgreSQL server (postgres_book.h), as the screens
// use it: the pieces of postgres_book_internal.h put together behind the
// book's calls.
//
// Every read is one statement, and every change one statement in a
// transaction of its own: nothing is held between calls, so no lock waits
// on an operator who is typing. A connection that fails is made again by
// the next call; a change whose answer was lost is settled, never sent
// blind (change_run.cpp).
#include "book/postgres/postgres_book.h"

#include <functional>
#include <string>
#include <vector>

#include "book/postgres/postgres_book_internal.h"

namespace book {
namespace {

using estimate::EstimateRecord;

class PostgresBook final : public Book {
 public:
  PostgresBook(const std::string& conninfo, std::chrono::milliseconds answerTimeout,
               std::chrono::milliseconds idleLimit)
      : connection_(conninfo, answerTimeout, idleLimit) {}

  BookOpening OpenForScreens() override { return connection_.Open(); }
  void Close() override { connection_.Close(); }

  BookResult Find(std::string_view name, EstimateRecord& record, Version& version) override {
    return reads_.Find(name, record, version);
  }
  BookResult FindPartial(std::string& text, EstimateRecord& record, Version& version) override {
    return reads_.FindPartial(text, record, version);
  }
  BookResult Next(EstimateRecord& record, Version& version) override { return reads_.Next(record, version); }
  BookResult Previous(EstimateRecord& record, Version& version) override { return reads_.Previous(record, version); }
  void Rewind() override { at_.reset(); }
  BookResult NextNames(int most, std::vector<std::string>& names) override { return reads_.NextNames(most, names); }
  BookResult Walk(const std::function<void(const EstimateRecord&)>& each) override { return reads_.Walk(each); }

  BookResult File(const EstimateRecord& record) override { return changes_.File(record); }
  BookResult Replace(const EstimateRecord& record, Version& version) override {
    return changes_.Replace(record, version);
  }
  BookResult Delete(std::string_view name, const Version& version) override { return changes_.Delete(name, version); }
  BookResult MayChange(BookPart part) override { return changes_.MayChange(part); }

  BookResult ReadRateCard(std::string& bytes, Version& version) override { return card_.Read(bytes, version); }
  BookResult WriteRateCard(std::string_view bytes, Version& version) override { return card_.Write(bytes, version); }

 private:
  server::Connection connection_;
  server::Position at_;
  server::ChangeRunner runner_{connection_};
  server::EstimateReads reads_{connection_, at_};
  server::EstimateChanges changes_{connection_, runner_, at_};
  server::RateCardCalls card_{connection_, runner_};
};

}  // namespace

std::string CheckBookAddress(const std::string& conninfo) { return pg::CheckConnectionString(conninfo); }

std::unique_ptr<Book> NewPostgresBook(const std::string& conninfo, std::chrono::milliseconds answerTimeout,
                                      std::chrono::milliseconds idleLimit) {
  return std::make_unique<PostgresBook>(conninfo, answerTimeout, idleLimit);
}

}  // namespace book
