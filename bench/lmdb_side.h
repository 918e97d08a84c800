// The LMDB side of the benchmark.
#pragma once

#include "workload.h"

// Runs the workload on a fresh LMDB environment in the current directory:
// one write transaction per change, durable with LMDB's default sync (or
// none with `flush` off); the reads and the walk each in one read
// transaction, every value copied out.
Rates RunLmdb(const Workload& work, bool flush);
