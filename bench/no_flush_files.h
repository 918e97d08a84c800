// The system's files with a flush that does nothing: the store's side of
// the benchmark's passes without flushing, and data sets made only to be
// read.
#pragma once

#include "store/store.h"

// Passes file operations straight on to another FileLayer, results and output arguments included,
// with Flush as the one exception. Code written against FileLayer can thus run unchanged while its
// flushes cost nothing. The wrapped layer is held by reference and must outlive this object.
class NoFlushFiles final : public store::FileLayer {
 public:
  explicit NoFlushFiles(store::FileLayer& inner) : inner_(inner) {}
  int Open(const char* name, int32_t& handle) override { return inner_.Open(name, handle); }
  int OpenForReading(const char* name, int32_t& handle) override { return inner_.OpenForReading(name, handle); }
  int Create(const char* name, int32_t& handle) override { return inner_.Create(name, handle); }
  int CreateNew(const char* name, int32_t& handle) override { return inner_.CreateNew(name, handle); }
  int Remove(const char* name) override { return inner_.Remove(name); }
  int Position(int32_t handle, int64_t offset) override { return inner_.Position(handle, offset); }
  int Read(int32_t handle, void* buffer, int32_t size, int32_t& transferred) override {
    return inner_.Read(handle, buffer, size, transferred);
  }
  int Write(int32_t handle, const void* buffer, int32_t size, int32_t& transferred) override {
    return inner_.Write(handle, buffer, size, transferred);
  }
  int Length(int32_t handle, int64_t& length) override { return inner_.Length(handle, length); }
  // Answers 0 without asking the inner layer, whatever the handle. Written data still reaches that
  // layer through Write, but nothing here forces it to the disk, so files made this way may not
  // survive a power cut.
  int Flush(int32_t) override { return 0; }
  int Close(int32_t handle) override { return inner_.Close(handle); }
  int Rename(const char* from, const char* to) override { return inner_.Rename(from, to); }
  int View(int32_t handle, int64_t offset, int32_t size, const uint8_t*& bytes) override {
    return inner_.View(handle, offset, size, bytes);
  }
  int Identify(int32_t handle, store::FileIdentity& identity, bool settled) override {
    return inner_.Identify(handle, identity, settled);
  }

 private:
  store::FileLayer& inner_;
};
