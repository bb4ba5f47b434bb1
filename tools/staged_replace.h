// Replacing the files of one data file (DAT/X.DAT, its key files and its in-flight
// marker DAT/X.UPD) by new versions prepared elsewhere, so that the files are either all
// the old ones or all the new ones, even when the process is killed at any moment.
//
// The new versions are written in the staging directory DAT/IMPORT.TMP/DAT/ (inside DAT,
// so that rename(2) never crosses a file system) and checked there. Commit then:
//
//   1. gives each staged file the permissions of the live file it replaces, and syncs it;
//   2. sets the live marker DAT/X.UPD to '1' ("update in flight"), so that a program
//      opening the live files before the commit is over distrusts their keys: it repairs
//      the data header from the slots and rebuilds the keys from the data file;
//   3. writes the journal DAT/IMPORT.JNL (to a temporary name, synced, renamed): this
//      rename is the commit point. Besides the file names the journal holds the work that
//      belongs to the same change outside these files (the decks of an import), which
//      the caller does once the files are in place and then ends with Finish();
//   4. renames the staged files over the live ones, the data file first, the key files,
//      and the staged marker (holding '0') last;
//   5. removes the staging directory, and the journal unless work is pending in it.
//
// Recover() finishes what a kill left. Its caller holds the exclusive import lock
// (veska_data.h: LockData), so no import is running while it works:
//   - no journal: the commit point was never reached; the staging directory is removed
//     and the live files are the old ones (at worst with the marker set by step 2, which
//     only costs a key rebuild at the next open);
//   - journal and live marker '1': nothing has opened the live files since; the staged
//     files still there are renamed over the live ones (rolled forward);
//   - journal and live marker '0' (or missing): the marker has been cleared since, so the
//     trainer has repaired the live files from whichever data file was in place; that
//     state is consistent and is kept, and the remaining staged files are dropped.
// The pending work of the journal is handed back when the new data file is live (rolled
// forward, or renamed before the repair); the journal stays until Finish().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace veska::tools {

// Points at which a test may stop the process (see ImportHooks in veska_data.h).
enum class CommitStep { kMarkerSet, kJournalWritten, kFileRenamed };
using CommitHook = std::function<void(CommitStep step, int index)>;

class StagedReplace {
 public:
  // `dat_dir` is the host path of the DAT directory, reached through `files`.
  StagedReplace(FileSystem& files, std::string dat_dir);

  // The directory the engine uses as its working directory for the staged copy: staged
  // files are StagingRoot()/DAT/<name>.
  std::string StagingRoot() const { return dat_dir_ + "/IMPORT.TMP"; }
  std::string StagedPath(const std::string& name) const { return StagingRoot() + "/DAT/" + name; }
  std::string LivePath(const std::string& name) const { return dat_dir_ + "/" + name; }

  // Removes an old staging directory and creates a fresh one holding copies of those of
  // `names` that exist live. False with `problem` on failure.
  bool Prepare(const std::vector<std::string>& names, std::string* problem);
  // Steps 1-5 above. `names` are the data file, its key files and, last, its marker; all
  // must exist staged. `pending`: the work to do once the files are in place (lines of
  // text, empty for none); when there is any, the journal stays until Finish(). False with
  // `problem` when a step fails before the commit point (the live files are then
  // untouched); after it, failures are left to Recover().
  bool Commit(const std::vector<std::string>& names, const std::string& pending,
              const CommitHook& hook, std::string* problem);
  // Removes the journal once its pending work is done.
  void Finish();
  // Removes the staging directory (an import that is given up).
  void Discard();

  struct Recovery {
    std::string message;  // a sentence for the user when there was something to do, else ""
    std::string pending;  // the journal's work left to do (Finish() after it), else ""
  };
  // Finishes an interrupted commit as described above.
  Recovery Recover();

 private:
  std::string JournalPath() const { return dat_dir_ + "/IMPORT.JNL"; }

  FileSystem& files_;
  std::string dat_dir_;
};

// Makes `bytes` the content of `path` (created when missing, without holding other
// openers off) and syncs it. False with `status` on failure.
bool WriteFileSynced(FileSystem& files, const std::string& path, const std::string& bytes,
                     IoStatus* status = nullptr);
// The whole file; false with `status` when it cannot be read.
bool ReadWholeFile(FileSystem& files, const std::string& path, std::string* bytes,
                   IoStatus* status = nullptr);

}  // namespace veska::tools
