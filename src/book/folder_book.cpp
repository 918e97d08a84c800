// The folder's data set as the book: the store's data-set operations on
// ESTIMATE.DAT and ESTIMATE.IDX, and CQ-RATES.DAT beside them. One copy of
// the program holds the folder at a time (the data set's lock), so nothing
// can change between a read and the change that follows it: every version
// is 0 and a change is never refused as Changed. A change waits for
// commands copying the files beside the screens for a bounded time
// (kReadersWaitSeconds) and is refused as Unreachable past it, saying why.
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "book/book.h"
#include "book/estimate_set.h"
#include "ratecard/card_file.h"
#include "store/store.h"

namespace book {
namespace {

using estimate::EstimateRecord;

BookResult Found() { return {store::StoreOK() == 1 ? BookStatus::Done : BookStatus::NotFound, "", 0}; }

// While it lives, a change of the set may be made: commands copying its
// files were waited for, and none starts another copy (WaitForReadersToCopy).
class ReadersWaitedFor {
 public:
  ReadersWaitedFor() : why_(WaitForReadersToCopy()) {}
  ~ReadersWaitedFor() { LetReadersCopy(); }
  ReadersWaitedFor(const ReadersWaitedFor&) = delete;
  ReadersWaitedFor& operator=(const ReadersWaitedFor&) = delete;
  bool ok() const { return why_.empty(); }
  BookResult refusal() const { return {BookStatus::Unreachable, why_, 0}; }

 private:
  std::string why_;
};

class FolderBook final : public Book {
 public:
  BookOpening OpenForScreens() override { return OpenTakenSetForScreens(); }
  void Close() override { CloseTakenSet(); }

  BookResult Find(std::string_view name, EstimateRecord& record, Version& version) override {
    store::Key key = store::MakeKey(name);
    store::TARead(TakenDataSet(), &record, key, true);
    version = Version{};
    return Found();
  }

  BookResult FindPartial(std::string& text, EstimateRecord& record, Version& version) override {
    store::Key key = store::MakeKey(text);
    store::TARead(TakenDataSet(), &record, key, false);
    version = Version{};
    if (store::StoreOK() == 1) text = std::string(store::KeyView(key));
    return Found();
  }

  BookResult Next(EstimateRecord& record, Version& version) override {
    store::Key key;
    store::TANext(TakenDataSet(), &record, key);
    version = Version{};
    return Found();
  }

  BookResult Previous(EstimateRecord& record, Version& version) override {
    store::Key key;
    store::TAPrev(TakenDataSet(), &record, key);
    version = Version{};
    return Found();
  }

  void Rewind() override { store::TARewind(TakenDataSet()); }

  BookResult NextNames(int most, std::vector<std::string>& names) override {
    names.clear();
    while (static_cast<int>(names.size()) < most) {
      store::Key key;
      store::TANext(TakenDataSet(), &scratch_, key);
      if (store::StoreOK() == 0) break;
      names.push_back(scratch_.ProjectName.str());
    }
    return {};
  }

  // The lock lets no other copy change the set meanwhile: the steps are one moment.
  BookResult Walk(const std::function<void(const EstimateRecord&)>& each) override {
    store::TARewind(TakenDataSet());
    for (;;) {
      store::Key key;
      store::TANext(TakenDataSet(), &scratch_, key);
      if (store::StoreOK() == 0) return {};
      each(scratch_);
    }
  }

  BookResult File(const EstimateRecord& record) override {
    ReadersWaitedFor readers;
    if (!readers.ok()) return readers.refusal();
    store::Key key = store::MakeKey(record.ProjectName.str());
    store::TAInsert(TakenDataSet(), &record, key);
    return {store::StoreOK() == 1 ? BookStatus::Done : BookStatus::NameTaken, "", 0};
  }

  BookResult Replace(const EstimateRecord& record, Version& version) override {
    ReadersWaitedFor readers;
    if (!readers.ok()) return readers.refusal();
    store::Key key = store::MakeKey(record.ProjectName.str());
    store::TAUpdate(TakenDataSet(), &record, key);
    version = Version{};
    return Found();
  }

  BookResult Delete(std::string_view name, const Version&) override {
    ReadersWaitedFor readers;
    if (!readers.ok()) return readers.refusal();
    store::Key key = store::MakeKey(name);
    store::TADelete(TakenDataSet(), key);
    return Found();
  }

  // The folder's files are the operator's, to change as the system lets them.
  BookResult MayChange(BookPart) override { return {}; }

  BookResult ReadRateCard(std::string& bytes, Version& version) override {
    version = Version{};
    if (int error = ratecard::ReadRateFileBytes(bytes); error != 0)
      return {error == ENOENT || error == ENOTDIR ? BookStatus::NotFound : BookStatus::Unreachable, "", error};
    return {};
  }

  BookResult WriteRateCard(std::string_view bytes, Version& version) override {
    version = Version{};
    if (int error = ratecard::ReplaceRateFileBytes(bytes); error != 0)
      return {BookStatus::Unreachable, "", error};
    return {};
  }

 private:
  // The record of each step of a name page (which only its name is taken
  // from) and of a walk.
  EstimateRecord scratch_{};
};

}  // namespace

std::unique_ptr<Book> NewFolderBook() { return std::make_unique<FolderBook>(); }

}  // namespace book
