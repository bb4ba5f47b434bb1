/*
 * Runs the keyed record operations on two data files, turning DOS names into host paths and
 * keeping each file's keys in step with its records. Opening fills data_ and keys_; the reading
 * calls then move seq_ along one key and copy the record into the shared buffer through ReadInto,
 * which also notes its slot and key values. PUT and DELETE depend on those notes, so a record must
 * have been read or added first. Writers check for duplicates, set the marker, change the data
 * file, then the keys, and clear the marker last. Ordinary outcomes are left as codes in the
 * engine's error state, while failures that cannot be handled throw.
 */
#include "storage/fileops.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "storage/block_io.h"
#include "storage/coding.h"
#include "storage/keybuild.h"

namespace veska::storage {
namespace {

// Expects upper-cased text of 1 to max characters. A dot is not in the set, so a second dot in a
// name fails here: "A.B.C" gives the extension "B.C", which is rejected.
bool ValidNamePart(std::string_view part, std::size_t max) {
  static constexpr std::string_view kSpecial = "!#$%&'()-@^_`{}~";
  if (part.empty() || part.size() > max) return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    // The cast matters: passing a negative char to isalnum is undefined behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kSpecial.find(c) != std::string_view::npos;
  });
}

// Expects upper case. The last digit may not be 0, so "K01" and "I29" are reserved while "K10" is
// not.
bool ReservedExtension(std::string_view ext) {
  if (ext == "MEM" || ext == "M00" || ext == "LOG" || ext == "T00") return true;
  return ext.size() == 3 && (ext[0] == 'K' || ext[0] == 'I') && ext[1] >= '0' && ext[1] <= '9' &&
         ext[2] >= '1' && ext[2] <= '9';
}

constexpr char kMarkerClear = '0';
constexpr char kMarkerInFlight = '1';

}  // namespace

// Walks the path part by part over an upper-cased copy and writes *normalized only on success. For
// example "dat\phrase" becomes "DAT\PHRASE.DAT".
int CheckDosName(std::string_view name, std::string* normalized) {
  std::string full(TrimRight(name));
  for (char& c : full) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = full;
  // A drive needs a letter before the colon. What follows may be absolute or relative, but "C:"
  // and "C:\" alone fail the empty check below.
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(rest[0]))) return err::kInvalidFilename;
    rest.remove_prefix(2);
  }
  if (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
  if (rest.empty()) return err::kInvalidFilename;
  std::string_view ext;
  while (true) {
    auto sep = rest.find('\\');
    std::string_view part = rest.substr(0, sep);
    const bool last = sep == std::string_view::npos;
    // Dot parts are accepted only as directories. As the last part, "." or ".." falls through and
    // fails because its base is empty.
    if (!last && (part == "." || part == "..")) {
      rest.remove_prefix(sep + 1);
      continue;
    }
    auto dot = part.find('.');
    std::string_view base = part.substr(0, dot);
    std::string_view part_ext = dot == std::string_view::npos ? "" : part.substr(dot + 1);
    if (!ValidNamePart(base, 8)) return err::kInvalidFilename;
    // A dot promises an extension, so "NAME." is refused, whereas "NAME" gets the default one.
    if (dot != std::string_view::npos && !ValidNamePart(part_ext, 3)) return err::kInvalidFilename;
    if (last) {
      // Appending may reallocate full and leave rest and part dangling. That is harmless only
      // because the loop ends here and part_ext is then an empty literal, not a view into full.
      if (dot == std::string_view::npos) full += ".DAT";
      ext = part_ext;
      break;
    }
    rest.remove_prefix(sep + 1);
    // A trailing backslash names a directory, not a file.
    if (rest.empty()) return err::kInvalidFilename;
  }
  if (ReservedExtension(ext)) return err::kInvalidFileExtension;
  *normalized = full;
  return err::kOk;
}

// ---------------------------------------------------------------------------------------

Engine::Engine(FileSystem& fs, Clock& clock, CriticalErrorHandler* prompt, std::string owner,
               std::string base_dir)
    : fs_(fs),
      clock_(clock),
      prompt_(prompt),
      owner_(std::move(owner)),
      base_dir_(std::move(base_dir)),
      PHRASE(*this, PhraseDecl(), PHR.data),
      AFFEKT(*this, AffektDecl(), AFF.data) {}

// Closing has to happen in the destructor body, while the error state and the record buffers the
// files refer to still exist.
Engine::~Engine() { CloseAll(); }

// Each file has its own try block, so a failure in the first does not keep the second from being
// closed.
void Engine::CloseAll() noexcept {
  for (DataFileOps* file : {&PHRASE, &AFFEKT}) {
    if (!file->is_open()) continue;
    try {
      file->CLOSE();
    } catch (...) {
      // On the way out nothing more can be done; the marker, if set, repairs next time.
    }
  }
}

std::vector<std::string> Engine::OpenFileNames() const {
  std::vector<std::string> names = PHRASE.OpenFileNames();
  for (auto& name : AFFEKT.OpenFileNames()) names.push_back(name);
  return names;
}

// Compares resolved full names, so two declarations that lead to the same host file are caught.
// Closed files are skipped because Name() would give only their declared name.
bool Engine::FullNameOpenElsewhere(const std::string& full_name, const DataFileOps* except) const {
  for (const DataFileOps* file : {&PHRASE, &AFFEKT}) {
    if (file != except && file->is_open() && file->Name() == full_name) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------

DataFileOps::DataFileOps(Engine& engine, const FileDecl& decl, std::span<std::uint8_t> buffer)
    : engine_(engine), decl_(decl), buffer_(buffer) {}

DataFileOps::~DataFileOps() = default;

void DataFileOps::ClearBuffer() { std::fill(buffer_.begin(), buffer_.end(), ' '); }
void DataFileOps::ClearBufferHigh() { std::fill(buffer_.begin(), buffer_.end(), 0xFF); }
void DataFileOps::ClearBufferLow() { std::fill(buffer_.begin(), buffer_.end(), 0); }

std::string DataFileOps::Name() const {
  return is_open() ? full_name_ : std::string(decl_.dos_name);
}

// An absolute host path, or an empty base directory, leaves the converted name as it is; otherwise
// the base is put in front with exactly one added slash if it lacks one.
std::string DataFileOps::HostPathOf(std::string_view dos_name) const {
  std::string path = HostPath(dos_name);
  if (engine_.base_dir_.empty() || (!path.empty() && path[0] == '/')) return path;
  std::string base = engine_.base_dir_;
  if (base.back() != '/') base += '/';
  return base + path;
}

// Derived from host_path_, so that must be set first. Key files therefore sit beside the data file
// and differ from it only in extension.
std::string DataFileOps::KeyHostPath(const KeyDecl& key) const {
  return WithExtension(host_path_, KeyFileDosName(".DAT", key.key_number));
}

std::vector<std::string> DataFileOps::OpenFileNames() const {
  std::vector<std::string> names;
  if (!is_open()) return names;
  names.push_back(full_name_);
  for (const auto& key : keys_) {
    if (key) names.push_back(key->full_name());
  }
  return names;
}

// Sets the program-wide code and hands it back, so one statement can both record and return it.
// Operations call it with kOk first to wipe the result of the previous one.
int DataFileOps::Begin(int code) const {
  engine_.errors_.Set(code);
  return code;
}

void DataFileOps::RequireOpen(const char* subject) const {
  if (!is_open()) throw FatalError(err::kFileNotOpen, subject);
}

// Opens a closed file on first use. Read-only counts as success; a missing file or keys that need
// a rebuild become a FatalError, since the calling operation cannot go on without them.
void DataFileOps::EnsureOpen(const char* subject) {
  if (is_open()) return;
  int code = OPEN();
  if (code != err::kOk && code != err::kFileOpenedReadOnly) throw FatalError(code, subject);
}

// The file must be open, because only then does keys_ have one element per declared key. The range
// test comes before the lookup so that a bad number never indexes the vector.
KeyFile& DataFileOps::Key(int key, const char* subject) {
  if (key < 1 || static_cast<std::size_t>(key) > decl_.keys.size() || !keys_[key - 1]) {
    throw FatalError(err::kInvalidKeyDeclaration, subject);
  }
  return *keys_[static_cast<std::size_t>(key - 1)];
}

// Builds the key values from what the buffer holds now, which may differ from current_values_, the
// values of the record as last read or written.
std::vector<std::string> DataFileOps::KeyValues() const {
  std::vector<std::string> values;
  for (const KeyDecl& key : decl_.keys) values.push_back(KeyValue(key, buffer_));
  return values;
}

bool DataFileOps::ReadInto(std::uint32_t record) {
  // ReadRecord leaves the buffer alone for a deleted slot, so it can read into it directly.
  if (!data_->ReadRecord(record, buffer_)) return false;
  // Set only once a live record was read, so passing over a deleted slot leaves the previous
  // current record in place.
  current_ = record;
  // The values are rebuilt in place: a walk reads one record a step and should not
  // allocate for it.
  current_values_.resize(decl_.keys.size());
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    const KeyDecl& key = decl_.keys[i];
    std::string& value = current_values_[i];
    value.assign(reinterpret_cast<const char*>(buffer_.data()) + key.offset, key.length);
    // Folds ASCII letters only. The result has to equal what KeyValue builds for the same bytes,
    // because PUT compares the two to find changed keys.
    if (key.flags & kKeyCaseInsensitive) {
      for (char& c : value) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  return true;
}

bool DataFileOps::ReadEntry(KeyFile& key, std::uint32_t record) {
  // An entry for a slot the data file does not have is damage to the key file.
  if (record == 0 || record > data_->header().record_count) {
    // Slots count from 1, so with 10 slots the valid numbers are 1 to 10. Stopping here keeps a
    // damaged entry from being mistaken for a deleted record.
    throw FatalError(err::kInvalidKeyFile, key.full_name());
  }
  return ReadInto(record);
}

// --- the in-flight marker --------------------------------------------------------------

std::optional<std::uint32_t> DataFileOps::MarkerSet() {
  std::unique_ptr<File> file;
  // A marker that is absent or cannot be opened counts as clear.
  if (!engine_.fs_.Open(WithExtension(host_path_, ".UPD"), OpenMode::kReadOnly, &file).ok()) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 5> bytes{};
  std::size_t got = 0;
  if (!file->ReadAt(0, bytes.data(), bytes.size(), &got).ok() || got == 0 ||
      bytes[0] != static_cast<std::uint8_t>(kMarkerInFlight)) {
    return std::nullopt;
  }
  // A marker holding the '1' but not all four bytes of the number still counts as set, with slot 0
  // for none.
  return got == bytes.size() ? Get32(&bytes[1]) : 0;
}

void DataFileOps::SetMarker(bool in_flight, std::uint32_t slot) {
  const std::string path = WithExtension(host_path_, ".UPD");
  // The marker file is opened on the first write and the handle is kept in marker_ until
  // ForgetFiles, so later operations need no further open.
  if (!marker_) {
    // Opened without following a symbolic link: a link planted in its place must not
    // make the engine write into a file elsewhere.
    IoStatus status = engine_.fs_.Open(path, OpenMode::kReadWriteShared, &marker_);
    if (!status.ok()) {
      marker_.reset();
      throw HostIoFailure(engine_.fs_.FullName(path), status);
    }
  }
  // Set, the marker also names the slot the operation writes (0: none), so that a repair
  // knows which slot's checksum may lag behind its bytes. Clearing writes the first byte
  // only: one write, and the number left behind it means nothing after a '0'.
  std::array<std::uint8_t, 5> bytes{};
  bytes[0] = static_cast<std::uint8_t>(in_flight ? kMarkerInFlight : kMarkerClear);
  Put32(&bytes[1], slot);
  WriteBytes(*marker_, engine_.fs_.FullName(path), 0, bytes.data(), in_flight ? bytes.size() : 1,
             engine_.prompt_);
}

void DataFileOps::WriteKeyHeaders() {
  for (auto& key : keys_) {
    if (key) key->WriteHeader();
  }
}

// --- OPEN, CREATE, BUILD, CLOSE --------------------------------------------------------

void DataFileOps::ForgetFiles() {
  // Only drops the handles and the position; closing the key files properly is up to the caller
  // beforehand. failed_file_ is kept on purpose, so that a failing OPEN can still report which
  // file it was.
  keys_.clear();
  data_.reset();
  marker_.reset();
  current_ = 0;
  current_values_.clear();
  seq_ = Sequence{};
}

// Shared by OPEN and BUILD. Sets *keys_must_be_rebuilt when an interrupted update was repaired,
// and then leaves keys_ sized but empty. On an error code the file is left closed.
int DataFileOps::OpenFiles(bool with_keys, bool* keys_must_be_rebuilt) {
  failed_file_.clear();
  std::string dos_name;
  if (int code = CheckDosName(decl_.dos_name, &dos_name); code != err::kOk) return code;
  host_path_ = HostPathOf(dos_name);
  full_name_ = engine_.fs_.FullName(host_path_);
  if (engine_.FullNameOpenElsewhere(full_name_, this)) return err::kFileAlreadyOpen;

  // Read before the data file is opened, because a set marker means the header counts cannot be
  // relied on and Open must be told so.
  const std::optional<std::uint32_t> in_flight = MarkerSet();
  const bool interrupted = in_flight.has_value();
  DataFile::Context ctx{engine_.fs_, engine_.clock_, engine_.prompt_};
  std::unique_ptr<DataFile> data;
  int code = err::kOk;
  try {
    code = DataFile::Open(ctx, decl_, host_path_, full_name_, engine_.owner_, !interrupted, &data);
  } catch (const FatalError& e) {
    // Creation writes header and descriptors in one go after truncating; a file left
    // shorter than its header by an interrupted creation is as good as missing.
    std::unique_ptr<File> probe;
    // Looks at the real length to tell an unfinished creation from a damaged file. Only the former
    // is reported as missing, which lets the caller go on to CREATE; other errors are thrown on.
    std::uint64_t size = 0;
    if (interrupted && e.code() == err::kInvalidDataFile &&
        engine_.fs_.Open(host_path_, OpenMode::kReadOnly, &probe).ok() && probe->Size(&size).ok() &&
        size < kDataHeaderSize) {
      return err::kFileNotFound;
    }
    throw;
  }
  if (code != err::kOk && code != err::kFileOpenedReadOnly) {
    failed_file_ = full_name_;
    return code;
  }
  data_ = std::move(data);
  *keys_must_be_rebuilt = false;
  // The repair writes to the file, so it is left out when the host granted reading only.
  if (interrupted && !data_->read_only()) {
    data_->RepairFromSlots(*in_flight);
    *keys_must_be_rebuilt = true;
  }
  keys_.clear();
  keys_.resize(decl_.keys.size());
  if (with_keys && !*keys_must_be_rebuilt) {
    for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
      int key_code = KeyFile::Open(engine_.fs_, KeyHostPath(decl_.keys[i]), decl_.keys[i],
                                   data_->read_only(), engine_.prompt_, &keys_[i]);
      if (key_code != err::kOk) {
        failed_file_ = engine_.fs_.FullName(KeyHostPath(decl_.keys[i]));
        // Key files before the failing one are already open and must be closed before the handles
        // are dropped.
        for (auto& key : keys_) {
          if (key) key->Close();
        }
        ForgetFiles();
        return key_code;
      }
    }
  }
  current_ = 0;
  seq_ = Sequence{};
  return code;
}

int DataFileOps::OPEN() {
  Begin(err::kOk);
  if (is_open()) return Begin(err::kFileAlreadyOpen);
  bool rebuild = false;
  int code = OpenFiles(/*with_keys=*/true, &rebuild);
  // Returns with the file closed although the repair succeeded. The marker on disk is still set,
  // so another OPEN gives the same answer until BUILD clears it.
  if (rebuild) {
    // The data file is repaired; its keys are not trusted until BUILD has run.
    ForgetFiles();
    return Begin(err::kKeyFileMustBeRebuilt);
  }
  return Begin(code);
}

int DataFileOps::CREATE() {
  Begin(err::kOk);
  if (!(decl_.attributes & kAttrCreatable)) return Begin(err::kNoCreateAttribute);
  std::string dos_name;
  if (int code = CheckDosName(decl_.dos_name, &dos_name); code != err::kOk) return Begin(code);
  if (is_open()) CLOSE();
  host_path_ = HostPathOf(dos_name);
  full_name_ = engine_.fs_.FullName(host_path_);
  // An existing .LOG file blocks the creation before anything has been truncated.
  if (engine_.fs_.Exists(WithExtension(host_path_, ".LOG"))) {
    throw FatalError(err::kLogoutAlreadyActive, full_name_);
  }
  {
    // Opened here and not left to SetMarker, which would throw: a failure at this point, such as a
    // missing directory, is returned as a plain code. SetMarker then finds marker_ ready.
    std::unique_ptr<File> marker;
    IoStatus status =
        engine_.fs_.Open(WithExtension(host_path_, ".UPD"), OpenMode::kReadWriteShared, &marker);
    if (!status.ok()) return Begin(status.dos_code);
    marker_ = std::move(marker);
  }
  SetMarker(true);
  DataFile::Context ctx{engine_.fs_, engine_.clock_, engine_.prompt_};
  if (int code = DataFile::Create(ctx, decl_, host_path_, full_name_, engine_.owner_);
      code != err::kOk) {
    // Only the handle is dropped. The marker on disk stays set, so the next OPEN treats the file
    // as interrupted.
    marker_.reset();
    return Begin(code);
  }
  for (const KeyDecl& key : decl_.keys) {
    try {
      KeyFile::CreateEmpty(engine_.fs_, KeyHostPath(key), key, engine_.prompt_);
    } catch (const FatalError& e) {
      throw FatalError(err::kInvalidFilename, "ERROR IN CREATE", e.dos_code());
    }
  }
  // Must be cleared before OPEN, which would otherwise see a set marker and ask for a rebuild of
  // the keys just created.
  SetMarker(false);
  marker_.reset();
  return OPEN();
}

// Works on a closed or an open file and leaves it open. It throws on failures and returns only kOk
// or kDuplicateKey; the latter still means the keys were built and opened.
int DataFileOps::BUILD() {
  Begin(err::kOk);
  if (!is_open()) {
    bool rebuild = false;
    // Opened without keys, since the key files may be missing or damaged and are about to be
    // replaced. If the marker was set, the data file has been repaired by the time this returns.
    int code = OpenFiles(/*with_keys=*/false, &rebuild);
    if (code != err::kOk && code != err::kFileOpenedReadOnly) {
      ForgetFiles();
      throw FatalError(code, "ERROR IN BUILD");
    }
  } else {
    for (auto& key : keys_) {
      // The old key files must be closed before BuildKeys writes new ones at the same paths.
      if (key) key->Close();
      key.reset();
    }
  }
  if (data_->read_only()) throw FatalError(err::kExclusiveAccessRequired, full_name_);
  // The rebuild reads the file past the kept slots and needs the memory more.
  data_->SetSlotCacheBytes(kSlotCacheDefaultBytes);
  // Stays set until the new keys have been opened again, so a rebuild that stops halfway is asked
  // for again at the next OPEN.
  SetMarker(true);
  DuplicatesReport report(engine_.fs_, WithExtension(host_path_, ".BLD"), engine_.prompt_);
  const RecordSource source = [this](const RecordVisitor& visit) { data_->ScanRecords(visit); };
  std::vector<KeyTarget> targets;
  for (const KeyDecl& key : decl_.keys) targets.push_back({&key, KeyHostPath(key)});
  const bool duplicates = BuildKeys(engine_.fs_, targets, source, data_->header().record_count,
                                    WithExtension(host_path_, ".KTP"), report, engine_.prompt_);
  report.Close();
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    int code = KeyFile::Open(engine_.fs_, KeyHostPath(decl_.keys[i]), decl_.keys[i], false,
                             engine_.prompt_, &keys_[i]);
    if (code != err::kOk) throw FatalError(code, "ERROR IN BUILD");
  }
  SetMarker(false);
  // Forgets the current record, so PUT and DELETE refuse until another one is read or added.
  current_ = 0;
  current_values_.clear();
  seq_ = Sequence{};
  return Begin(duplicates ? err::kDuplicateKey : err::kOk);
}

// *sums and *repair are filled only once the file is open for writing. On an earlier return,
// including the read-only one, they are untouched and must not be read.
int DataFileOps::SALVAGE(DataFile::Repair* repair, DataFile::SumsState* sums) {
  Begin(err::kOk);
  if (is_open()) CLOSE();
  failed_file_.clear();
  std::string dos_name;
  if (int code = CheckDosName(decl_.dos_name, &dos_name); code != err::kOk) return Begin(code);
  host_path_ = HostPathOf(dos_name);
  full_name_ = engine_.fs_.FullName(host_path_);
  if (engine_.FullNameOpenElsewhere(full_name_, this)) return Begin(err::kFileAlreadyOpen);
  DataFile::Context ctx{engine_.fs_, engine_.clock_, engine_.prompt_};
  std::unique_ptr<DataFile> data;
  // The counts are not trusted: they are what is being repaired.
  bool header_remade = false;
  const int code = DataFile::Open(ctx, decl_, host_path_, full_name_, engine_.owner_,
                                  /*trust_counts=*/false, &data, &header_remade);
  if (code != err::kOk && code != err::kFileOpenedReadOnly) {
    failed_file_ = full_name_;
    return Begin(code);
  }
  data_ = std::move(data);
  keys_.clear();
  keys_.resize(decl_.keys.size());
  if (data_->read_only()) return Begin(err::kFileOpenedReadOnly);
  *sums = data_->sums_state();
  // Set before the repair writes anything. If the process dies between here and the end of BUILD,
  // the next OPEN repairs the file again.
  SetMarker(true);
  *repair = data_->RepairFromSlots();
  repair->header_remade = header_remade;
  // The file counts as open now, so BUILD skips OpenFiles and goes straight to making the keys.
  return BUILD();
}

int DataFileOps::CLOSE() {
  Begin(err::kOk);
  if (!is_open()) return Begin(err::kFileNotOpen);
  for (auto& key : keys_) {
    if (key) key->Close();
  }
  ForgetFiles();
  return err::kOk;
}

// --- positioning and reading -----------------------------------------------------------

void DataFileOps::SET(int key) {
  EnsureOpen("ERROR IN SET");
  Begin(err::kOk);
  KeyFile& k = Key(key, "ERROR IN SET");
  // Nothing is read yet. Being unpositioned, the sequence gives the first entry to NEXT and the
  // last one to PREVIOUS.
  seq_ = Sequence{};
  seq_.key = key;
  if (k.header().entry_count == 0) seq_.end = seq_.start = true;
}

// Places the sequence at the first entry not below the value in the buffer. With keys 10, 20, 30:
// for 20 both NEXT and PREVIOUS read 20; for 15 NEXT reads 20 and PREVIOUS 10; for 40 NEXT finds
// nothing and PREVIOUS reads 30.
void DataFileOps::SET_AT(int key) {
  EnsureOpen("ERROR IN SET");
  Begin(err::kOk);
  KeyFile& k = Key(key, "ERROR IN SET");
  const std::string value = KeyValue(decl_.keys[key - 1], buffer_);
  seq_ = Sequence{};
  seq_.key = key;
  std::optional<KeyEntry> found = k.LowerBound(value);
  if (found) {
    seq_.unpositioned = false;
    seq_.position = found;
    seq_.next_takes_position = true;
    seq_.previous_takes_position = found->value == value;
    seq_.start = found->value != value && k.IsFirst(*found);
  } else {
    seq_.position = k.Last();
    seq_.unpositioned = !seq_.position;
    seq_.end = true;
    seq_.start = !seq_.position;
    seq_.previous_takes_position = true;
  }
}

// As above, but the record number takes part in the search, which picks one entry among equal
// values. PREVIOUS takes the found entry itself only if both value and record match.
void DataFileOps::SET_AT(int key, std::uint32_t ptr) {
  EnsureOpen("ERROR IN SET");
  Begin(err::kOk);
  KeyFile& k = Key(key, "ERROR IN SET");
  const std::string value = KeyValue(decl_.keys[key - 1], buffer_);
  seq_ = Sequence{};
  seq_.key = key;
  std::optional<KeyEntry> found = k.LowerBound(value, ptr);
  if (found) {
    seq_.unpositioned = false;
    seq_.position = found;
    seq_.next_takes_position = true;
    seq_.previous_takes_position = found->value == value && found->record == ptr;
    seq_.start = found->value != value && k.IsFirst(*found);
  } else {
    seq_.position = k.Last();
    seq_.unpositioned = !seq_.position;
    seq_.end = true;
    seq_.start = !seq_.position;
    seq_.previous_takes_position = true;
  }
}

int DataFileOps::NEXT() {
  RequireOpen("ERROR IN NEXT");
  Begin(err::kOk);
  seq_.end = seq_.start = false;
  // Without a SET there is no key to follow, so the answer is the same as at the end.
  if (seq_.key == 0) return Begin(err::kRecordNotAvailable);
  KeyFile& k = Key(seq_.key, "ERROR IN NEXT");
  // The position is moved in place; when nothing is found it is set afresh below.
  std::optional<KeyEntry>& entry = seq_.position;
  bool found = false;
  if (seq_.unpositioned || !entry) {
    entry = k.First();
    found = entry.has_value();
  } else if (seq_.next_takes_position) {
    // Looked up again because the entry may have been removed since SET_AT; the search then lands
    // on the one after it.
    entry = k.LowerBound(entry->value, entry->record);
    found = entry.has_value();
  } else {
    found = k.StepForward(*entry);
  }
  // Entries of deleted slots are passed over; each step moves strictly on in key order.
  while (found && !ReadEntry(k, entry->record)) found = k.StepForward(*entry);
  if (!found) {
    // Stays on the last entry, so a following PREVIOUS reads the last record instead of skipping
    // it.
    seq_.end = true;
    seq_.position = k.Last();
    seq_.unpositioned = !seq_.position;
    seq_.next_takes_position = false;
    seq_.previous_takes_position = true;
    return Begin(err::kRecordNotAvailable);
  }
  seq_.unpositioned = false;
  seq_.next_takes_position = seq_.previous_takes_position = false;
  // True as soon as the last entry has been read, not one call later, so a loop testing EOF_
  // before each NEXT ends after handling it.
  seq_.end = k.IsLast(*entry);
  return err::kOk;
}

int DataFileOps::PREVIOUS() {
  RequireOpen("ERROR IN PREVIOUS");
  Begin(err::kOk);
  seq_.end = seq_.start = false;
  if (seq_.key == 0) return Begin(err::kRecordNotAvailable);
  KeyFile& k = Key(seq_.key, "ERROR IN PREVIOUS");
  std::optional<KeyEntry>& entry = seq_.position;
  bool found = false;
  if (seq_.unpositioned || !entry) {
    entry = k.Last();
    found = entry.has_value();
  } else if (seq_.previous_takes_position) {
    std::optional<KeyEntry> at = k.LowerBound(entry->value, entry->record);
    // The noted entry is taken only if it is still in the key. If it has gone, stepping back from
    // its old place gives the one before it.
    if (at == entry) {
      found = true;
    } else {
      found = k.StepBack(*entry);
    }
  } else {
    found = k.StepBack(*entry);
  }
  while (found && !ReadEntry(k, entry->record)) found = k.StepBack(*entry);
  if (!found) {
    seq_.start = true;
    seq_.position = k.First();
    seq_.unpositioned = !seq_.position;
    // The mirror of running off the end in NEXT: a following NEXT reads the first entry again.
    seq_.next_takes_position = true;
    seq_.previous_takes_position = false;
    return Begin(err::kRecordNotAvailable);
  }
  seq_.unpositioned = false;
  seq_.next_takes_position = seq_.previous_takes_position = false;
  seq_.start = k.IsFirst(*entry);
  return err::kOk;
}

// Moves over key entries without reading records, so entries of deleted slots count too, and the
// buffer and the current record stay as they are. With keys 10 to 50 and 10 just read, SKIP(2)
// moves to 30 and NEXT reads 40.
void DataFileOps::SKIP(std::int32_t count) {
  RequireOpen("ERROR IN SKIP");
  Begin(err::kOk);
  if (count == 0 || seq_.key == 0) return;
  KeyFile& k = Key(seq_.key, "ERROR IN SKIP");
  seq_.end = seq_.start = false;
  seq_.next_takes_position = seq_.previous_takes_position = false;
  const bool back = count < 0;
  if (seq_.unpositioned || !seq_.position) {
    seq_.position = back ? k.Last() : k.First();
    if (!seq_.position) return;
    seq_.unpositioned = false;
  }
  // Counted in 64 bits because negating the smallest 32-bit value would overflow.
  for (std::int64_t n = back ? -std::int64_t{count} : count; n > 0; --n) {
    if (!(back ? k.StepBack(*seq_.position) : k.StepForward(*seq_.position))) {
      seq_.unpositioned = true;  // the next NEXT (PREVIOUS) takes the first (last) entry
      break;
    }
  }
  if (back)
    seq_.start = k.IsFirst(*seq_.position);
  else
    seq_.end = k.IsLast(*seq_.position);
}

int DataFileOps::GET(std::uint32_t ptr) {
  EnsureOpen("ERROR FROM GET");
  Begin(err::kOk);
  // Cleared first, so after a failed GET POINTER gives 0 and PUT has nothing to overwrite. The key
  // sequence is not touched.
  current_ = 0;
  current_values_.clear();
  if (ptr == 0 || ptr > data_->header().record_count || !ReadInto(ptr)) {
    return Begin(err::kRecordNotFound);
  }
  return err::kOk;
}

int DataFileOps::GET_BY_KEY(int key) {
  EnsureOpen("ERROR FROM GET");
  Begin(err::kOk);
  KeyFile& k = Key(key, "ERROR FROM GET");
  current_ = 0;
  current_values_.clear();
  // Copied out before the loop, because a successful read overwrites the buffer the value comes
  // from.
  const std::string value = KeyValue(decl_.keys[key - 1], buffer_);
  std::optional<KeyEntry> entry = k.LowerBound(value);
  // Entries with the same value whose slots are deleted are passed over, so the first live match
  // wins.
  while (entry && entry->value == value) {
    if (ReadEntry(k, entry->record)) return err::kOk;
    entry = k.After(entry->value, entry->record);
  }
  return Begin(err::kRecordNotFound);
}

// --- writing ---------------------------------------------------------------------------

int DataFileOps::ADD() {
  EnsureOpen("ERROR IN ADD");
  Begin(err::kOk);
  if (data_->read_only()) throw HostIoFailure(full_name_, err::kAccessDenied, false);
  // Taken once and used for both the check and the key entries. All keys are checked before the
  // marker is set, so a duplicate leaves the files unchanged.
  const std::vector<std::string> values = KeyValues();
  for (std::size_t i = 0; i < decl_.keys.size(); ++i) {
    const KeyDecl& key = decl_.keys[i];
    // Blank values are exempt from uniqueness, so many records may leave such a key empty. The 0
    // means no record is excluded from the search.
    if (!(key.flags & kKeyDuplicates) && !IsBlankValue(values[i]) &&
        keys_[i]->HasValueOtherThan(values[i], 0)) {
      return Begin(err::kDuplicateKey);
    }
  }
  // The slot is asked for before AddRecord takes it, so the marker already names it when the first
  // byte is written.
  SetMarker(true, data_->SlotForAddition());
  const std::uint32_t record = data_->AddRecord(buffer_);
  for (std::size_t i = 0; i < keys_.size(); ++i) keys_[i]->Add(values[i], record);
  // The key headers must be on file before the marker is cleared; otherwise a crash just after
  // would leave stale headers that OPEN would accept.
  WriteKeyHeaders();
  SetMarker(false);
  current_ = record;
  current_values_ = values;
  return err::kOk;
}

int DataFileOps::PUT() {
  Begin(err::kOk);
  // The order of the tests matters: data_ is null for a closed file, and slot 0 does not exist.
  if (!is_open() || current_ == 0 || data_->ReadSlotHeader(current_).deleted()) {
    return Begin(err::kRecordNotAvailable);
  }
  if (data_->read_only()) throw HostIoFailure(full_name_, err::kAccessDenied, false);
  const std::vector<std::string> values = KeyValues();
  std::vector<bool> changed(keys_.size());
  bool any_changed = false;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    changed[i] = values[i] != current_values_[i];
    any_changed = any_changed || changed[i];
    // Only changed values are checked, and the record's own slot is left out of the search.
    if (changed[i] && !(decl_.keys[i].flags & kKeyDuplicates) && !IsBlankValue(values[i]) &&
        keys_[i]->HasValueOtherThan(values[i], current_)) {
      return Begin(err::kDuplicateKey);
    }
  }
  SetMarker(true, current_);
  data_->RewriteRecord(current_, buffer_);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (!changed[i]) continue;
    // The entry is filed under the value as it was read, so the old value is needed to find it;
    // the buffer already holds the new one.
    keys_[i]->Remove(current_values_[i], current_);
    keys_[i]->Add(values[i], current_);
    keys_[i]->WriteHeader();
  }
  if (any_changed) {
    data_->Stamp();
    data_->WriteHeader();
  }
  SetMarker(false);
  // Without this a second PUT of the same record would compare with values no longer in the keys
  // and try to remove entries that are gone.
  current_values_ = values;
  return err::kOk;
}

int DataFileOps::DELETE() {
  Begin(err::kOk);
  if (!is_open() || current_ == 0 || data_->ReadSlotHeader(current_).deleted()) {
    return Begin(err::kRecordNotAvailable);
  }
  if (data_->read_only()) throw HostIoFailure(full_name_, err::kAccessDenied, false);
  SetMarker(true, current_);
  data_->DeleteRecord(current_);
  // Uses the values noted at reading time, since the program may have changed the buffer since
  // then.
  for (std::size_t i = 0; i < keys_.size(); ++i) keys_[i]->Remove(current_values_[i], current_);
  WriteKeyHeaders();
  SetMarker(false);
  // The number of the deleted record stays current, but a further PUT or DELETE is refused by the
  // deleted() test.
  return err::kOk;
}

// --- queries ---------------------------------------------------------------------------

bool DataFileOps::DUPLICATE(int key) {
  Begin(err::kOk);
  if (!is_open()) return false;
  KeyFile& k = Key(key, "ERROR IN DUPLICATE");
  if (decl_.keys[key - 1].flags & kKeyDuplicates) return false;
  const std::string value = KeyValue(decl_.keys[key - 1], buffer_);
  // Answers for the buffer as it stands, without writing. The current record is left out, so an
  // unchanged record is no duplicate of itself; with none current the number is 0.
  return !IsBlankValue(value) && k.HasValueOtherThan(value, current_);
}

std::uint32_t DataFileOps::POINTER() const { return is_open() ? current_ : 0; }

std::uint32_t DataFileOps::RECORDS() {
  if (!is_open()) {
    // A count is only a query, so the error code from before the implicit open is put back. If
    // opening fails, the exception leaves first.
    const int saved = engine_.errors_.ERRORCODE();
    EnsureOpen("ERROR IN OPEN");
    engine_.errors_.Set(saved);
  }
  return data_->live_count();
}

// A closed file and one without live records count as being at both ends, so loops testing either
// flag do not start.
bool DataFileOps::EOF_() const { return !is_open() || seq_.end || data_->live_count() == 0; }
bool DataFileOps::BOF_() const { return !is_open() || seq_.start || data_->live_count() == 0; }

void DataFileOps::CACHE(int key, double share) {
  Begin(err::kOk);
  if (!is_open()) return;
  // The share is of the key's nodes; the cache never shrinks below the key's default,
  // which already holds the upper levels and the pages a browse revisits.
  KeyFile& file = Key(key, "ERROR IN CACHE");
  // A share outside 0 to 1 is clamped. With 1000 nodes, 0.5 asks for 500, and a result below the
  // default is raised to it.
  const double nodes = std::clamp(share, 0.0, 1.0) * file.header().node_count;
  file.SetCacheNodes(std::max<std::size_t>(kKeyCacheDefaultNodes, static_cast<std::size_t>(nodes)));
}

// Takes back what CACHE granted by returning to the default size; on a closed file it only resets
// the error code.
void DataFileOps::FREE(int key) {
  Begin(err::kOk);
  if (is_open()) Key(key, "ERROR IN CACHE").SetCacheNodes(kKeyCacheDefaultNodes);
}

}  // namespace veska::storage
