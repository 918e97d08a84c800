#include "book/progress.h"

#include <utility>

#include "store/store.h"

namespace book {
namespace {

struct ProgressState {
  ProgressOutput output;
  int64_t since = 0;              // when the work began, by output.Now
  bool lineStands = false;
  ProgressLine* current = nullptr;  // the step that lives last
};

ProgressState Progress;

bool Shown() { return Progress.output.Show != nullptr && Progress.output.Now != nullptr; }

void TakeLineAway() {
  if (Progress.lineStands && Progress.output.Clear != nullptr) Progress.output.Clear();
  Progress.lineStands = false;
}

void FromTheStore(void* context, int64_t done, int64_t total) {
  static_cast<ProgressLine*>(context)->Report(done, total);
}

}  // namespace

void SetProgressOutput(const ProgressOutput& output) {
  TakeLineAway();
  Progress.output = output;
  Progress.since = Shown() ? output.Now() : 0;
}

void ClearProgressOutput() {
  TakeLineAway();
  Progress.output = ProgressOutput{};
}

bool ProgressShown() { return Shown(); }

ProgressLine::ProgressLine(std::string what) : what_(std::move(what)), outer_(Progress.current) {
  Progress.current = this;
  store::SetProgressProc(&FromTheStore, this);
}

ProgressLine::~ProgressLine() {
  Progress.current = outer_;
  if (outer_ != nullptr) store::SetProgressProc(&FromTheStore, outer_);
  else store::SetProgressProc(nullptr, nullptr);
  if (shownPercent_ != -2) TakeLineAway();
}

void ProgressLine::Report(int64_t done, int64_t total) {
  if (!Shown() || total <= 0) return;
  if (shownPercent_ == -2 && Progress.output.Now() - Progress.since < kProgressAfterMs) return;
  const int percent = static_cast<int>(done >= total ? 100 : done * 100 / total);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  Progress.output.Show(what_, percent);
  Progress.lineStands = true;
}

void ProgressLine::ShowNow() {
  if (!Shown() || shownPercent_ == -1) return;
  shownPercent_ = -1;
  Progress.output.Show(what_, -1);
  Progress.lineStands = true;
}

}  // namespace book
