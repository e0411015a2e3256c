// What an extraction of entries into a folder, their directories made as folders, decides for each
// entry before anything is made for it, and how it says an entry was not extracted: the same for the
// window's Extract Archive and the CLI's extract.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "decisions/output_folder.h"
#include "files/file.h"
#include "files/replace.h"

namespace decisions {

// The names on disk an entry becomes, as a person reads them: its directories and its file name,
// or with flat only the file name.
std::vector<std::string> DiskComponents(const archive::CatalogueEntry& e, bool flat);

// The path those names make inside folder, for messages.
std::string JoinedPath(const std::string& folder, const std::vector<std::string>& components);

// Why the entry is not extracted into folder, found before any folder is made for it: a name that
// would not be one file or folder inside it, or data that lie past the end of the archive (of
// archiveSize bytes). Nothing when it may be extracted.
std::optional<std::string> ExtractionRefusal(const archive::CatalogueEntry& e,
                                             const std::vector<std::string>& components, const std::string& folder,
                                             std::int64_t archiveSize);

// "not extracted: NAME: WHY", for an entry whose folder could not be made or whose data could not
// be read.
std::string NotExtracted(const archive::CatalogueEntry& e, const std::string& why);

// Why no file is made at shownPath, which is the archive being read: "Can't create PATH" with the
// reason on a line of its own for a box, after a colon for a line of the CLI or of a list.
std::string TheArchiveItself(const std::string& shownPath, bool oneLine);

// What is said when the archive changed during an extraction, after the entry named.
std::string ExtractionStopped(const archive::CatalogueEntry& e);

// The entries' bytes out of an archive held open, for an extraction or an export of many of them.
// Small entries that lie one after another in the archive, as a packer leaves them, come out of one
// read of a few megabytes rather than one read each; a larger entry goes by the system's own copy.
// Whether the archive is still the file loaded is looked at only once it has been read since the
// last look: every byte written has been read before a look that found the archive as loaded, and
// an entry served from bytes already read costs no call on the archive at all.
class ArchiveReader {
 public:
  // The entries that will be asked for, in the order planned: entries[order[k]] for k from 0. The
  // plan only says which entries' bytes are worth reading together; any of them may be left out.
  ArchiveReader(files::File& archive, const files::FileState& loaded,
                const std::vector<archive::CatalogueEntry>& entries, const std::vector<std::int32_t>& order);

  // Reads the bytes of the k-th entry of the plan together with those of the entries planned after
  // it that follow it closely, unless they are in memory already: the end of that run of the plan,
  // whose entries are then copied without a call on the archive. k + 1 for an entry that goes by
  // the system's copy or has no bytes to read.
  std::size_t ReadAhead(std::size_t k);

  enum class Copy { Done, ReadFailed, WriteFailed };
  // Appends the bytes of the k-th entry of the plan to out. ReadFailed when they do not all lie in
  // the archive or cannot be read.
  Copy CopyEntry(std::size_t k, files::File& out);

  // Whether the archive is still the file loaded. Without a read since the last look nothing could
  // have come into the extraction from a change, and it is not looked at; with always it is.
  bool StillLoaded(bool always = false);

  // Forgets the bytes read, for an archive that was closed and opened again (and looked at then).
  void Forget();

 private:
  // Reads the bytes of the k-th entry, with those of the entries planned after it that follow it
  // closely, into the window.
  void Fill(std::size_t k);
  bool InWindow(const archive::CatalogueEntry& e) const;
  // Whether e goes through the window (which is then had) rather than the system's copy.
  bool Windowed(const archive::CatalogueEntry& e);

  files::File& archive_;
  const files::FileState& loaded_;
  const std::vector<archive::CatalogueEntry>& entries_;
  const std::vector<std::int32_t>& order_;
  std::unique_ptr<char[]> window_;
  bool noWindow_ = false;  // the window's memory could not be had: every entry goes by the copy
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  std::size_t runEnd_ = 0;  // the plan's first entry after those the last read brought in
  bool readSinceLook_ = false;
};

// What an extraction of many entries comes to, told to whoever runs it.
class ExtractionListener {
 public:
  virtual ~ExtractionListener() = default;
  // Before the entries from the k-th of the plan on are made, done bytes of the plan's data having
  // been made before them: false stops the extraction there, as cancelled.
  virtual bool Going(std::int64_t done, std::string_view name) = 0;
  // The k-th entry of the plan was written whole, or was refused for why; told in the plan's order.
  virtual void Written(std::size_t k) = 0;
  virtual void Refused(std::size_t k, const std::string& why) = 0;
};

struct ExtractionOptions {
  bool flat = false;       // every file straight into the folder, without the entries' directories
  bool overwrite = false;  // an entry may replace the file an earlier entry of the run wrote
  // Said after the refusal of an entry for a file an earlier one wrote.
  std::string overwriteHint;
  // The first strip directories of each name are left out; a name of no more parts than that is
  // passed over, no file of its own (tar's --strip-components).
  std::size_t strip = 0;
  // What a file, folder or link already at an entry's path comes to: replaced as ever, kept with a
  // refusal (tar's -k), or kept and the entry passed over without a word (--skip-old-files).
  enum class Existing { Replace, Keep, Skip } existing = Existing::Replace;
  // Whether anything is at a path, a link to nothing included; asked only when existing is not
  // Replace.
  bool (*somethingAt)(const std::string& path) = nullptr;
};

// The names on disk an entry becomes with options' flat and strip: none when strip leaves nothing.
std::vector<std::string> DiskComponents(const archive::CatalogueEntry& e, const ExtractionOptions& options);

enum class ExtractionEnd {
  Done,
  Cancelled,  // Going said to stop
  Changed,    // the archive changed: the refusal ExtractionStopped gives was told last
  NotDurable  // every entry was told, but the files that replaced old ones may not be on the disk
};

// "The files were written, but the system could not confirm that they are on the disk."
extern const char kNotDurableMessage[];

// The extraction of entries[wanted[k]], k from 0, from the archive held open (as loaded) into
// folder, the entries' directories made as folders: the CLI's extract and the window's Extract
// Archive. What each entry comes to is decided in the plan's order, so the two agree: a name check
// refuses, as ExtractionRefusal says; the later of two entries for one file is refused (unless
// overwrite), and so is an entry for a file where an earlier entry made a folder, or for a folder
// where an earlier one made a file. The files are then made a run at a time, folder by folder, an
// old file in a name's place replaced only by a whole new one; those that replaced old files are
// flushed to the disk together once at the end.
ExtractionEnd ExtractPlanned(const std::vector<archive::CatalogueEntry>& entries,
                             const std::vector<std::int32_t>& wanted, files::File& archive,
                             const files::FileState& loaded, OutputFolder& folder, const ExtractionOptions& options,
                             ExtractionListener& listener);

}  // namespace decisions
