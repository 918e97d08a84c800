// The console side of the record store's fatal stop: its tone, its error
// window, the clock for CQSTORE.ERR, and the end of the program.
#pragma once

namespace shell {

void InstallStoreStopDisplay();

}  // namespace shell
