// Another data set put in place of this one as one step (store.h).
//
// The marker is the decision. Before it is made, the new files are whole and
// flushed beside the data set and nothing of the data set has been touched,
// so a cut leaves it as it was, its log beside it to play. Made durably (the
// file layer flushes the folder after making a file), the marker commits the
// replacement; every step after it can be done again:
//   1. while a new file stands, the log beside the data file is set aside:
//      it belongs to the files being replaced (no run opens the data set
//      before the replacement is finished, so no run has logged a change of
//      the new files), and the new files could not be opened beside it;
//   2. each new file that still stands is renamed over its name, durably;
//   3. the marker is removed.
// A cut after step 2 leaves the marker and no new file: the next run only
// removes the marker, and leaves alone the log the new files have by then
// (step 1 runs only while a new file stands).
#include <cstring>

#include "store/log_internal.h"

namespace store {
namespace {

constexpr int kNoSuchFile = 2;

// Whatever stands under the name (a file, a link, a folder).
bool Stands(const char* name) {
  FileLayer& layer = CurrentFileLayer();
  int32_t handle = 0;
  const int code = layer.OpenForReading(name, handle);
  if (code == 0) layer.Close(handle);
  return code != kNoSuchFile;
}

bool AnyNewFileStands(const Replacement& r) {
  for (int i = 0; i < r.count; ++i)
    if (Stands(r.swaps[i].fresh)) return true;
  return false;
}

}  // namespace

int DecideReplacement(const Replacement& r) {
  FileLayer& layer = CurrentFileLayer();
  int32_t handle = 0;
  int code = layer.CreateNew(r.marker, handle);
  if (code == 0) code = layer.Close(handle);
  // Nothing was renamed yet: a marker that may not have reached the disk
  // whole is taken back, and the data set stays as it is.
  if (code != 0) layer.Remove(r.marker);
  return code;
}

bool ReplacementDecided(const Replacement& r) { return Stands(r.marker); }

int FinishReplacement(const Replacement& r, std::string& keptLogAs) {
  keptLogAs.clear();
  if (!ReplacementDecided(r)) return 0;
  FileLayer& layer = CurrentFileLayer();
  if (AnyNewFileStands(r)) {
    char logName[67];
    SiblingName(logName, r.dataName, kLogExtension);
    if (Stands(logName)) {
      char kept[67];
      if (int code = KeepLogAside(logName, kept); code != 0) return code;
      keptLogAs = kept;
    }
    for (int i = 0; i < r.count; ++i) {
      if (!Stands(r.swaps[i].fresh)) continue;
      if (int code = layer.Rename(r.swaps[i].fresh, r.swaps[i].name); code != 0) return code;
    }
  }
  const int code = layer.Remove(r.marker);
  return code == kNoSuchFile ? 0 : code;
}

}  // namespace store
