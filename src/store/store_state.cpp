// The store-wide state, start-up, operation name tracking and keys.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "store/store_internal.h"

namespace store {
namespace {

StoreState state;

// What survives InitStore: installed by the program around the store.
struct Seams {
  StopDisplay display;
  FileLayer* layer = nullptr;
  StoreAllocator allocate = &std::malloc;
  int64_t logCapacity = kDefaultLogCapacity;
};
Seams seams;

void ReleaseMemory() {
  std::free(state.PageStack);
  std::free(state.PageUseOrder);
  std::free(state.WorkRecord);
  std::free(state.BatchMemory);
  std::free(state.Touched);
  state.PageStack = nullptr;
  state.PageUseOrder = nullptr;
  state.WorkRecord = nullptr;
  state.BatchMemory = nullptr;
  state.Batch = nullptr;
  state.SealedBatch = nullptr;
  state.Touched = nullptr;
}

}  // namespace

StoreState& State() { return state; }
const StopDisplay& CurrentStopDisplay() { return seams.display; }

uint8_t StoreOK() { return state.StoreOK; }
int16_t StoreError() { return state.StoreError; }
int32_t CurrentRecNo() { return state.CurrentRecNo; }
uint8_t InFatalStop() { return state.InFatalStop; }
const StopReport& LastStop() { return state.LastStop; }

void SetStopDisplay(const StopDisplay& display) { seams.display = display; }
void SetStopHook(StopProc hook) { state.StopHook = hook; }
void SetFileLayer(FileLayer* layer) { seams.layer = layer; }
FileLayer& CurrentFileLayer() { return seams.layer != nullptr ? *seams.layer : SystemFileLayer(); }
void SetStoreAllocator(StoreAllocator allocate) { seams.allocate = allocate != nullptr ? allocate : &std::malloc; }
void SetLogCapacity(int64_t bytes) { seams.logCapacity = bytes; }
int64_t LogCapacity() { return seams.logCapacity; }

void InitStore() {
  ReleaseMemory();
  state = StoreState{};
  // The five allocations are all the memory the store ever takes for its
  // operations; they are made here, together, or not at all. The batch is
  // sized for the largest change; a change touches only the part it fills.
  // The table of touched records serves the readings of a log.
  constexpr size_t kImages = (sizeof(PageBuffer) * BufferCount + 63) / 64 * 64;
  void* pages = seams.allocate(kImages + size_t{kPageImageSize} * BufferCount);
  void* order = seams.allocate(sizeof(uint16_t) * BufferCount);
  void* work = seams.allocate(MaxDataRecSize);
  // The batch, and the same room after it for the batch as the log takes
  // it, start on a block boundary and have room to their last block's end,
  // so that the sealed one can be written past the system's cache as it
  // stands.
  void* batch = seams.allocate(2 * size_t{kBatchBlocksBytes} + kLogBlock);
  void* touched = seams.allocate(sizeof(StoreState::Touch) * kMaxLogEntries);
  if (pages == nullptr || order == nullptr || work == nullptr || batch == nullptr || touched == nullptr) {
    std::free(pages);
    std::free(order);
    std::free(work);
    std::free(batch);
    std::free(touched);
    state.StoreError = kErrNoMemory;
    FatalStoreError("", 0);
  }
  state.PageStack = static_cast<PageBuffer*>(pages);
  state.PageUseOrder = static_cast<uint16_t*>(order);
  state.WorkRecord = static_cast<uint8_t*>(work);
  state.BatchMemory = batch;
  const uintptr_t batchAt = reinterpret_cast<uintptr_t>(batch);
  state.Batch = static_cast<uint8_t*>(batch) + (kLogBlock - batchAt % kLogBlock) % kLogBlock;
  state.SealedBatch = state.Batch + kBatchBlocksBytes;
  state.Touched = static_cast<StoreState::Touch*>(touched);
  std::memset(pages, 0, kImages + size_t{kPageImageSize} * BufferCount);
  for (int i = 0; i < BufferCount; ++i) {
    state.PageStack[i].Owner = nullptr;
    state.PageStack[i].Image = static_cast<uint8_t*>(pages) + kImages + size_t{kPageImageSize} * i;
    state.PageUseOrder[i] = static_cast<uint16_t>(i + 1);
  }
  std::memset(state.WorkRecord, 0, MaxDataRecSize);
}

NamedOperation::NamedOperation(const char* name) {
  ++state.ProcDepth;
  if (state.ProcDepth == 1)
    state.OuterProcName = name;
  else
    state.InnerProcName = name;
}

NamedOperation::~NamedOperation() { --state.ProcDepth; }

Key MakeKey(std::string_view text) {
  Key key;
  SetKey(key, text);
  return key;
}

void SetKey(Key& key, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), sizeof key.text);
  key.length = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(key.text, text.data(), n);
}

std::string_view KeyView(const Key& key) {
  return std::string_view(reinterpret_cast<const char*>(key.text), key.length);
}

void CutName(char (&to)[67], const char* from) {
  size_t n = 0;
  while (n < 66 && from[n] != '\0') ++n;
  std::memcpy(to, from, n);
  to[n] = '\0';
}

ChangeGuard::ChangeGuard(const DataFile& data) { Take(data.Handle, false); }

ChangeGuard::ChangeGuard(const char* dataName) {
  if (state.ChangeDepth > 0) {
    ++state.ChangeDepth;
    return;
  }
  // A data file that cannot be opened for writing is not written either.
  int32_t handle = 0;
  if (CurrentFileLayer().Open(dataName, handle) != 0) handle = 0;
  Take(handle, handle != 0);
}

void ChangeGuard::Take(int32_t handle, bool owned) {
  if (state.ChangeDepth++ > 0) {
    if (owned) CurrentFileLayer().Close(handle);
    return;
  }
  state.ChangeLockHandle = handle;
  state.ChangeLockOwned = owned;
  if (handle != 0) CurrentFileLayer().LockChanges(handle, true);
}

ChangeGuard::~ChangeGuard() {
  if (--state.ChangeDepth > 0) return;
  FileLayer& layer = CurrentFileLayer();
  if (state.ChangeLockHandle != 0) {
    layer.LockChanges(state.ChangeLockHandle, false);
    if (state.ChangeLockOwned) layer.Close(state.ChangeLockHandle);
  }
  state.ChangeLockHandle = 0;
  state.ChangeLockOwned = false;
}

void SiblingName(char (&to)[67], const char* dataName, const char* extension) {
  CutName(to, dataName);
  char* dot = std::strrchr(to, '.');
  char* slash = std::strrchr(to, '/');
  size_t base = dot != nullptr && (slash == nullptr || dot > slash) ? static_cast<size_t>(dot - to) : std::strlen(to);
  size_t room = 66 - std::strlen(extension) - 1;
  if (base > room) base = room;
  to[base] = '.';
  std::strcpy(to + base + 1, extension);
}

}  // namespace store
