// Whether a record of a data file is free or live: the rule of file_check_internal.h.
#include "store/file_check_internal.h"
#include "store/store_internal.h"

namespace store {

ChainWalk WalkFreeChain(const FileHeader& header, int32_t records,
                        const std::function<bool(int32_t record, int32_t& link)>& linkOf) {
  ChainWalk walk;
  walk.onChain.Assign(records);
  // Marks made before the trouble stay in onChain, so a caller still learns which records were
  // reached.
  auto stop = [&walk](const std::string& problem) {
    walk.whole = false;
    walk.problem = problem;
    return walk;
  };
  // Record 0 is the header, so a file of 5 records can have at most 4 free ones.
  if (header.FreeCount < 0 || header.FreeCount >= records)
    return stop("free count " + std::to_string(header.FreeCount) + " does not fit the file");
  int32_t n = header.FreeHead;
  int32_t count = 0;
  while (n != -1) {
    if (n < 1 || n >= records) return stop("free chain leaves the file at " + std::to_string(n));
    if (walk.onChain[n]) return stop("free chain loops at record " + std::to_string(n));
    // Tested before the link is read: with a count of 2, the third record on the chain ends the
    // walk.
    if (count == header.FreeCount)
      return stop("free chain longer than its count " + std::to_string(header.FreeCount));
    int32_t link = 0;
    if (!linkOf(n, link)) {
      walk.unread = true;
      return stop("record " + std::to_string(n) + " cannot be read");
    }
    // The chain ends with -1; a link of 0 is what live records carry, so this record is not
    // marked.
    if (link == 0) return stop("free chain reaches record " + std::to_string(n) + ", whose link is 0");
    walk.onChain.Set(n);
    n = link;
    ++count;
  }
  if (count != header.FreeCount)
    return stop("free chain of " + std::to_string(count) + " records, count says " +
                std::to_string(header.FreeCount));
  return walk;
}

RecordVerdict JudgeRecord(const uint8_t* record, int size, bool onChain, int32_t freeHead, KeyFunction keyOf) {
  RecordVerdict v;
  for (int i = kLinkSize; i < size && !v.holdsData; ++i) v.holdsData = record[i] != 0;
  const int32_t link = RecordLink(record);
  if (onChain) {
    v.free = true;
    // With head 7, a record off the chain whose link is 7 is free even if it holds data. An empty
    // chain has head -1, which a link of -1 matches.
    v.why = "on the free chain";
  } else if (link != 0 && link == freeHead) {
    v.free = true;
    v.why = "its link is the head of the free chain (a change cut short)";
  } else if (link != 0) {
    v.free = !v.holdsData;
    v.linkDamaged = v.holdsData;
    v.why = v.free ? "a freed record" : "its link is damaged";
  } else {
    Key key;
    keyOf(record, key);
    // A record with an empty key but other data still counts as live.
    v.free = key.length == 0 && !v.holdsData;
    v.why = v.free ? "never written" : "live";
  }
  return v;
}

}  // namespace store
