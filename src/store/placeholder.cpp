// Placeholder until the record store is built.
#include "store/store.h"

namespace store {

void SetStopDisplay(const StopDisplay&) {}
void SetStopHook(StopProc) {}
void InitStore() {}

}  // namespace store
