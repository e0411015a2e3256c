// The parts of putting new contents in a file's place that are the same on every system: the
// copy of the whole new contents, and the way in place, for a file a rename would lose something of.
#include <algorithm>

#include "platform/file_services.h"
#include "platform/replace.h"

namespace platform {

RangeCopy CopyOnward(File& in, std::int64_t offset, std::int64_t length, File& out, std::int64_t& copied) {
  copied = 0;
  for (;;) {
    const std::int64_t piece = std::min(length - copied, kWriteOutPiece);
    std::int64_t done = 0;
    RangeCopy result = CopyFileRange(in, offset + copied, piece, out, done);
    copied += done;
    if (result != RangeCopy::Copied || copied == length) return result;
    out.StartWriteOut();
  }
}

bool CopyWholeFile(File& source, std::int64_t length, File& out) {
  std::int64_t copied = 0;
  return CopyOnward(source, 0, length, out, copied) == RangeCopy::Copied;
}

ReplaceResult ReplaceInPlace(File& source, const std::string& sourceFolder, std::int64_t length,
                             const std::string& target) {
  // Until the last byte is copied the target is neither old nor new: the one whole copy of the new
  // contents must be on the disk, under its name, before the first byte of the target changes.
  if (!source.Sync() || !SyncFolder(sourceFolder)) return ReplaceResult::Unchanged;
  File out(target, File::Mode::Update);
  if (!out.IsOpen()) return ReplaceResult::Unchanged;
  // A disk too full for the new size fails here, while the target is still whole.
  if (!out.Reserve(length)) return ReplaceResult::Unchanged;
  if (InjectedFailure(FileOp::Copy, target)) return ReplaceResult::KeptSource;
  bool ok = out.Seek(0) && CopyWholeFile(source, length, out) && out.Truncate(length) && out.Sync();
  ok = out.Close() && ok;
  return ok ? ReplaceResult::Replaced : ReplaceResult::KeptSource;
}

}  // namespace platform
