#include "staged_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veska::tools {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string Failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool SyncDir(const std::string& path) { return SyncPath(path, O_RDONLY | O_DIRECTORY); }

bool ReadFile(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes->append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return got == 0;
}

void RemoveTree(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st;
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

// The first byte of the marker file; '0' when it is missing or empty.
char MarkerByte(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, &bytes) || bytes.empty()) return '0';
  return bytes[0];
}

}  // namespace

bool WriteFileSynced(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

StagedReplace::StagedReplace(std::string dat_dir) : dat_dir_(std::move(dat_dir)) {}

bool StagedReplace::Prepare(const std::vector<std::string>& names, std::string* problem) {
  Discard();
  if (::mkdir(StagingRoot().c_str(), 0755) != 0) {
    *problem = Failure("cannot create", StagingRoot());
    return false;
  }
  if (::mkdir((StagingRoot() + "/DAT").c_str(), 0755) != 0) {
    *problem = Failure("cannot create", StagingRoot() + "/DAT");
    return false;
  }
  for (const std::string& name : names) {
    if (!Exists(LivePath(name))) continue;
    std::string bytes;
    if (!ReadFile(LivePath(name), &bytes)) {
      *problem = Failure("cannot read", LivePath(name));
      return false;
    }
    if (!WriteFileSynced(StagedPath(name), bytes)) {
      *problem = Failure("cannot write", StagedPath(name));
      return false;
    }
  }
  return true;
}

bool StagedReplace::Commit(const std::vector<std::string>& names, const CommitHook& hook,
                           std::string* problem) {
  std::string journal;
  for (const std::string& name : names) {
    if (!SyncPath(StagedPath(name), O_RDONLY)) {
      *problem = Failure("cannot sync", StagedPath(name));
      return false;
    }
    journal += name + "\n";
  }
  SyncDir(StagingRoot() + "/DAT");

  const std::string& marker = names.back();
  if (!WriteFileSynced(LivePath(marker), "1")) {
    *problem = Failure("cannot write", LivePath(marker));
    return false;
  }
  SyncDir(dat_dir_);
  if (hook) hook(CommitStep::kMarkerSet, 0);

  const std::string temporary = JournalPath() + ".NEW";
  if (!WriteFileSynced(temporary, journal) ||
      ::rename(temporary.c_str(), JournalPath().c_str()) != 0) {
    *problem = Failure("cannot write", JournalPath());
    ::unlink(temporary.c_str());
    return false;
  }
  SyncDir(dat_dir_);
  if (hook) hook(CommitStep::kJournalWritten, 0);

  // Past the commit point: whatever fails now is finished by Recover().
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (::rename(StagedPath(names[i]).c_str(), LivePath(names[i]).c_str()) != 0) {
      *problem = Failure("cannot rename", StagedPath(names[i])) +
                 " (the next run of veska-data completes the import)";
      return false;
    }
    if (hook) hook(CommitStep::kFileRenamed, static_cast<int>(i));
  }
  SyncDir(dat_dir_);
  ::unlink(JournalPath().c_str());
  SyncDir(dat_dir_);
  Discard();
  return true;
}

void StagedReplace::Discard() { RemoveTree(StagingRoot()); }

std::string StagedReplace::Recover() {
  std::string journal;
  if (!ReadFile(JournalPath(), &journal)) {
    ::unlink((JournalPath() + ".NEW").c_str());
    if (!Exists(StagingRoot())) return "";
    Discard();
    return "An unfinished import was found and dropped; the files are as they were before it.";
  }
  std::vector<std::string> names;
  for (std::size_t start = 0; start < journal.size();) {
    const std::size_t end = journal.find('\n', start);
    const std::string name = journal.substr(start, end - start);
    if (!name.empty() && name.find('/') == std::string::npos) names.push_back(name);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string message;
  if (!names.empty() && MarkerByte(LivePath(names.back())) == '1') {
    for (const std::string& name : names) {
      if (Exists(StagedPath(name))) ::rename(StagedPath(name).c_str(), LivePath(name).c_str());
    }
    SyncDir(dat_dir_);
    message = "An interrupted import was completed.";
  } else if (std::none_of(names.begin(), names.end(),
                          [this](const std::string& name) { return Exists(StagedPath(name)); })) {
    message = "An interrupted import was completed.";
  } else {
    message =
        "An interrupted import had been taken over by a repair of the files; kept the repaired "
        "files.";
  }
  ::unlink(JournalPath().c_str());
  SyncDir(dat_dir_);
  Discard();
  return message;
}

}  // namespace veska::tools
