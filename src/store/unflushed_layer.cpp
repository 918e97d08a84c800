// A file layer whose flushes do nothing, over another: for files that are
// flushed once when whole (a dump), or never (a benchmark's pass without
// flushing, data sets made only to be read).
#include <memory>

#include "store/store_hooks.h"

namespace store {
namespace {

// Apart from Flush, each call goes to the inner layer with its arguments unchanged, and the inner
// layer's result and output values come back as they are. Handles are therefore the inner layer's
// own, and this class keeps no state about them.
class UnflushedLayer final : public FileLayer {
 public:
  explicit UnflushedLayer(FileLayer& inner) : inner_(inner) {}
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
  // Reports success for whatever handle is given and does not reach the inner layer, so a caller
  // that counts on a flush to put its writes on disk, or in order, gets neither here.
  int Flush(int32_t) override { return 0; }
  int Close(int32_t handle) override { return inner_.Close(handle); }
  int Rename(const char* from, const char* to) override { return inner_.Rename(from, to); }
  int RenameNew(const char* from, const char* to) override { return inner_.RenameNew(from, to); }
  int ReadMapped(int32_t handle, int64_t offset, int32_t size, void* into) override {
    return inner_.ReadMapped(handle, offset, size, into);
  }
  void WillRead(int32_t handle, int64_t offset, int32_t size) override { inner_.WillRead(handle, offset, size); }
  int Identify(int32_t handle, FileIdentity& identity, bool settled) override {
    return inner_.Identify(handle, identity, settled);
  }
  int LockChanges(int32_t handle, bool take) override { return inner_.LockChanges(handle, take); }
  int SystemError() const override { return inner_.SystemError(); }

 private:
  // Borrowed, not owned: the inner layer must outlive this object.
  FileLayer& inner_;
};

}  // namespace

// Destroying the result closes no files and leaves `inner` alone. Since handles are shared, a
// caller that wants one real flush at the end can call Flush on `inner` with a handle opened
// through the result.
std::unique_ptr<FileLayer> NewUnflushedLayer(FileLayer& inner) { return std::make_unique<UnflushedLayer>(inner); }

}  // namespace store
