/*
 * Replaces a set of files in one directory so that an interrupted change can be completed or
 * dropped. Prepare() copies the live files into a staging directory, and Commit() syncs the staged
 * files, sets the marker, writes the journal and renames each file into place. The journal is the
 * commit point: without it Recover() drops the staging directory, with it Recover() reads the
 * marker to decide whether to finish the renames. The progress lives on disk, not in the object,
 * so a later run can pick it up.
 */
#include "staged_replace.h"

#include <algorithm>

#include "storage/errors.h"

namespace veska::tools {
namespace {

std::string Failure(const std::string& what, const std::string& path, const IoStatus& status) {
  return what + " " + path + ": error " + std::to_string(status.dos_code) + " " +
         std::string(storage::DosErrorText(status.dos_code));
}

// A file that cannot be opened gives its open error, so a staged file that is missing stops
// Commit() before any live file is touched.
IoStatus SyncFile(FileSystem& files, const std::string& path) {
  std::unique_ptr<File> file;
  const IoStatus opened = files.Open(path, OpenMode::kReadOnly, &file);
  return opened.ok() ? file->Sync() : opened;
}

// Children go first, because a directory must be empty to be removed. Results are ignored: a path
// that is not there is simply left, which lets Discard() run at any time.
void RemoveTree(FileSystem& files, const std::string& path) {
  std::vector<DirectoryEntry> entries;
  if (files.ListDirectory(path, &entries).ok()) {
    for (const DirectoryEntry& entry : entries) {
      const std::string child = path + "/" + entry.name;
      if (entry.directory) {
        RemoveTree(files, child);
      } else {
        files.Remove(child);
      }
    }
  }
  files.RemoveDirectory(path);
}

// The first byte of the marker file; '0' when it is missing or empty.
char MarkerByte(FileSystem& files, const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(files, path, &bytes) || bytes.empty()) return '0';
  return bytes[0];
}

}  // namespace

bool WriteFileSynced(FileSystem& files, const std::string& path, const std::string& bytes,
                     IoStatus* status) {
  IoStatus result;
  std::unique_ptr<File> file;
  result = files.Open(path, OpenMode::kReadWriteShared, &file);
  // Written over the old bytes before the rest is cut off, so that a failed write leaves
  // a one-byte marker as it was.
  if (result.ok()) result = file->WriteAt(0, bytes.data(), bytes.size());
  // Needed when the new content is shorter: 4 bytes over an old 10 would otherwise keep the last
  // 6.
  if (result.ok()) result = file->Truncate(bytes.size());
  if (result.ok()) result = file->Sync();
  if (status != nullptr) *status = result;
  return result.ok();
}

bool ReadWholeFile(FileSystem& files, const std::string& path, std::string* bytes,
                   IoStatus* status) {
  std::unique_ptr<File> file;
  IoStatus result = files.Open(path, OpenMode::kReadOnly, &file);
  std::uint64_t size = 0;
  if (result.ok()) result = file->Size(&size);
  bytes->assign(result.ok() ? size : 0, '\0');
  std::size_t got = 0;
  if (result.ok() && size > 0) result = file->ReadAt(0, bytes->data(), bytes->size(), &got);
  // Cut to what was really read, so a short read leaves no zero padding. An empty file is a
  // success with empty bytes; a failed open also leaves them empty, and only the result tells the
  // two apart.
  bytes->resize(got);
  if (status != nullptr) *status = result;
  return result.ok();
}

StagedReplace::StagedReplace(FileSystem& files, std::string dat_dir)
    : files_(files), dat_dir_(std::move(dat_dir)) {}

bool StagedReplace::Prepare(const std::vector<std::string>& names, std::string* problem) {
  Discard();
  for (const std::string& dir : {StagingRoot(), StagingRoot() + "/DAT"}) {
    if (const IoStatus made = files_.MakeDirectory(dir); !made.ok()) {
      *problem = Failure("cannot create", dir, made);
      return false;
    }
  }
  for (const std::string& name : names) {
    // A file with no live version gets no staged copy, yet Commit() needs one for each name, so it
    // has to be written to staging in between.
    if (!files_.Exists(LivePath(name))) continue;
    std::string bytes;
    IoStatus status;
    if (!ReadWholeFile(files_, LivePath(name), &bytes, &status)) {
      *problem = Failure("cannot read", LivePath(name), status);
      return false;
    }
    if (!WriteFileSynced(files_, StagedPath(name), bytes, &status)) {
      *problem = Failure("cannot write", StagedPath(name), status);
      return false;
    }
  }
  return true;
}

// The names must not be empty, and their order matters: Recover() takes the first as the data file
// and the last as the marker.
bool StagedReplace::Commit(const std::vector<std::string>& names, const std::string& pending,
                           const CommitHook& hook, std::string* problem) {
  std::string journal;
  for (const std::string& name : names) {
    // A replaced file keeps its permissions (a private 0600 dictionary stays private).
    FileFacts live;
    if (files_.Inspect(LivePath(name), &live).ok() && live.exists) {
      if (const IoStatus set = files_.SetPermissions(StagedPath(name), live.permissions);
          !set.ok()) {
        *problem = Failure("cannot set the permissions of", StagedPath(name), set);
        return false;
      }
    }
    if (const IoStatus synced = SyncFile(files_, StagedPath(name)); !synced.ok()) {
      *problem = Failure("cannot sync", StagedPath(name), synced);
      return false;
    }
    journal += name + "\n";
  }
  // The empty line parts the names from the pending work: names X and Y with work P give X, Y, an
  // empty line, P.
  if (!pending.empty()) journal += "\n" + pending;
  files_.SyncDirectory(StagingRoot() + "/DAT");

  // Being last, the marker is also renamed last, so the live one reads '1' until the other files
  // are in place.
  const std::string& marker = names.back();
  IoStatus status;
  if (!WriteFileSynced(files_, LivePath(marker), "1", &status)) {
    *problem = Failure("cannot write", LivePath(marker), status);
    return false;
  }
  files_.SyncDirectory(dat_dir_);
  if (hook) hook(CommitStep::kMarkerSet, 0);

  // Written under another name and then renamed, so a journal under its real name is a complete
  // one.
  const std::string temporary = JournalPath() + ".NEW";
  if (!WriteFileSynced(files_, temporary, journal, &status) ||
      !(status = files_.Rename(temporary, JournalPath())).ok()) {
    *problem = Failure("cannot write", JournalPath(), status);
    files_.Remove(temporary);
    return false;
  }
  files_.SyncDirectory(dat_dir_);
  if (hook) hook(CommitStep::kJournalWritten, 0);

  // Past the commit point: whatever fails now is finished by Recover().
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const IoStatus renamed = files_.Rename(StagedPath(names[i]), LivePath(names[i]));
        !renamed.ok()) {
      *problem = Failure("cannot rename", StagedPath(names[i]), renamed) +
                 " (the next run of veska-data completes the import)";
      return false;
    }
    if (hook) hook(CommitStep::kFileRenamed, static_cast<int>(i));
  }
  files_.SyncDirectory(dat_dir_);
  Discard();
  // With pending work the journal stays after a successful commit, so that Recover() can still
  // hand the work back; Finish() removes it.
  if (pending.empty()) Finish();
  return true;
}

void StagedReplace::Finish() {
  files_.Remove(JournalPath());
  files_.SyncDirectory(dat_dir_);
}

void StagedReplace::Discard() { RemoveTree(files_, StagingRoot()); }

StagedReplace::Recovery StagedReplace::Recover() {
  std::string journal;
  if (!ReadWholeFile(files_, JournalPath(), &journal)) {
    files_.Remove(JournalPath() + ".NEW");
    if (!files_.Exists(StagingRoot())) return {};
    Discard();
    return {"An unfinished import was found and dropped; the files are as they were before it.",
            ""};
  }
  // The file names, one a line, then after an empty line the pending work.
  const std::size_t blank = journal.find("\n\n");
  const std::string pending = blank == std::string::npos ? "" : journal.substr(blank + 2);
  // In the example of X, Y and P the empty line is found at 3, the work starts at 5, and the names
  // are cut to X, newline, Y. Without an empty line, blank is npos and min() keeps the whole text.
  journal.resize(std::min(journal.size(), blank));
  std::vector<std::string> names;
  for (std::size_t start = 0; start < journal.size();) {
    const std::size_t end = journal.find('\n', start);
    const std::string name = journal.substr(start, end - start);
    // Only plain names are taken, so the renames below stay within the two directories.
    if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Recovery recovery;
  // The new data file is live once it left the staging directory (or is about to).
  bool data_file_live = !names.empty() && !files_.Exists(StagedPath(names.front()));
  if (!names.empty() && MarkerByte(files_, LivePath(names.back())) == '1') {
    for (const std::string& name : names) {
      // Files already moved have left staging and are skipped, so a recovery that was itself
      // interrupted can run again.
      if (files_.Exists(StagedPath(name))) files_.Rename(StagedPath(name), LivePath(name));
    }
    files_.SyncDirectory(dat_dir_);
    data_file_live = true;
    recovery.message = "An interrupted import was completed.";
  } else if (std::none_of(names.begin(), names.end(), [this](const std::string& name) {
               // The marker is not '1' here. If nothing is left in staging, the last rename, that
               // of the marker, had been done and only the tidying was missing.
               return files_.Exists(StagedPath(name));
             })) {
    recovery.message = "An interrupted import was completed.";
  } else {
    recovery.message =
        "An interrupted import had been taken over by a repair of the files; kept the repaired "
        "files.";
  }
  Discard();
  // Work is handed back only when the new data file is in place, and the journal then stays until
  // Finish() is called; otherwise it is removed here.
  if (data_file_live && !pending.empty()) {
    recovery.pending = pending;
  } else {
    Finish();
  }
  return recovery;
}

}  // namespace veska::tools
