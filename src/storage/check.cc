/*
 * Checks one data file against its key files by working out every key's entries anew from the live
 * records and comparing them with what each key file holds. CheckFile opens the data file, lets
 * CheckSums report slots whose bytes no longer fit their checksums, then walks the slots once to
 * gather the expected entries of all keys. After that it takes the key files one by one. Findings
 * collect as text in one list, and a FatalError on the way ends the checking but keeps what was
 * found before it.
 */
#include "storage/check.h"

#include <algorithm>
#include <memory>

#include "storage/datafile.h"
#include "storage/errors.h"
#include "storage/keyfile.h"

namespace veska::storage {
namespace {

// A clock for a checker that never writes.
class StillClock : public Clock {
 public:
  std::int64_t NowHundredths() override { return 0; }
  LocalDateTime LocalNow() override { return {}; }
  void SleepHundredths(std::int64_t) override {}
};

// The quotes show where the value ends, so blanks inside it stay visible in the report.
std::string Describe(const KeyEntry& e) {
  return "record " + std::to_string(e.record) + " value \"" + e.value + "\"";
}

void Note(std::vector<std::string>* notes, std::string line) {
  if (notes != nullptr) notes->push_back(std::move(line));
}

void CheckSums(DataFile& data, std::vector<std::string>& problems,
               std::vector<std::string>* notes) {
  // Sums made during this very open describe the bytes as they are now, so comparing them would
  // find nothing. Just kKept goes on to the comparison; the other states leave a note and return.
  switch (data.sums_state()) {
    case DataFile::SumsState::kKept:
      break;
    case DataFile::SumsState::kCreated:
      Note(notes, data.sums_name() +
                      ": there were no record checksums (older data); they were made from " +
                      data.full_name() + " as it stands");
      return;
    case DataFile::SumsState::kRenewed:
      Note(notes, data.sums_name() + ": the record checksums did not belong to " +
                      data.full_name() + " (it was replaced or changed by another program);" +
                      " they were made anew from it as it stands");
      return;
    case DataFile::SumsState::kUnavailable:
      Note(notes, data.sums_name() +
                      ": the record checksums are missing or out of date and cannot be made" +
                      " while another program holds the file; damaged records cannot be found");
      return;
  }
  // Needs a declaration with at least one key, since front() of an empty list is undefined.
  const KeyDecl& first_key = data.decl().keys.front();
  std::vector<std::uint8_t> record(data.decl().data_length);
  for (std::uint32_t n : data.DamagedRecords()) {
    // The first key (the phrase number, the affect code) is how a user finds the record.
    std::string which = " (a deleted slot)";
    // Caught here, inside the loop, so that one slot with an unreadable header does not end the
    // list of damaged records.
    try {
      if (data.ReadRecord(n, record)) {
        which = " (" + std::string(first_key.name) + " \"" + KeyValue(first_key, record) + "\")";
      }
    } catch (const FatalError&) {
      which = " (its slot header cannot be read)";
    }
    problems.push_back(data.full_name() + ": record " + std::to_string(n) + which +
                       " is damaged: its bytes differ from those last written (checksum in " +
                       data.sums_name() + ")");
  }
}

}  // namespace

std::vector<std::string> CheckFile(FileSystem& fs, const FileDecl& decl,
                                   const std::string& data_host_path, std::string_view owner,
                                   std::vector<std::string>* notes) {
  std::vector<std::string> problems;
  // Opening and reading never ask for the time; in the data file code Create() and Stamp() do, and
  // neither is reached from here.
  StillClock clock;
  DataFile::Context ctx{fs, clock, nullptr};
  const std::string full_name = fs.FullName(data_host_path);
  try {
    std::unique_ptr<DataFile> data;
    // Trusting the counts makes Open check them against the slots and the free chain. With no
    // header_remade argument an unsound header is thrown as an error and not remade.
    int code = DataFile::Open(ctx, decl, data_host_path, full_name, owner, true, &data);
    // The pointer decides, not the code: a read-only open returns kFileOpenedReadOnly and still
    // hands over a usable file.
    if (!data) return {full_name + ": cannot be opened, error " + std::to_string(code)};

    // First, so that damage is named by record even when a damaged slot stops the walk.
    CheckSums(*data, problems, notes);

    // Expected entries of every key, from the live slots.
    std::vector<std::vector<KeyEntry>> expected(decl.keys.size());
    std::vector<std::uint8_t> record(decl.data_length);
    std::uint32_t live = 0;
    for (std::uint32_t n = 1; n <= data->header().record_count; ++n) {
      if (!data->ReadRecord(n, record)) continue;
      ++live;
      for (std::size_t i = 0; i < decl.keys.size(); ++i) {
        std::string value = KeyValue(decl.keys[i], record);
        // A blank value has an entry only in a key that declares kKeyBlanksStored.
        if (!IsBlankValue(value) || (decl.keys[i].flags & kKeyBlanksStored)) {
          expected[i].push_back({value, n});
        }
      }
    }
    // Open followed just the free chain, so a slot marked deleted but not on the chain shows up
    // here.
    if (live != data->live_count()) problems.push_back(full_name + ": live count differs");

    for (std::size_t i = 0; i < decl.keys.size(); ++i) {
      const KeyDecl& key = decl.keys[i];
      const std::string key_path =
          WithExtension(data_host_path, KeyFileDosName(".DAT", key.key_number));
      std::unique_ptr<KeyFile> file;
      int key_code = KeyFile::Open(fs, key_path, key, /*read_only=*/true, nullptr, &file);
      // A key file that cannot be opened is one problem; the remaining keys are still checked.
      if (key_code != 0) {
        problems.push_back(fs.FullName(key_path) + ": cannot be opened, error " +
                           std::to_string(key_code));
        continue;
      }
      for (const auto& problem : file->Verify()) {
        problems.push_back(file->full_name() + ": " + problem);
      }
      std::vector<KeyEntry> actual = file->AllEntries();
      // The walk gathered entries by record number, while the comparison needs key order: value
      // first, then record.
      std::sort(expected[i].begin(), expected[i].end(), [](const KeyEntry& a, const KeyEntry& b) {
        return CompareEntries(a.value, a.record, b.value, b.record) < 0;
      });
      if (actual != expected[i]) {
        std::string detail = file->full_name() + ": holds " + std::to_string(actual.size()) +
                             " entries, the records give " + std::to_string(expected[i].size());
        // Finds the first position where the lists part. With A, C held and A, B, C expected, it
        // reports C as the first stray and B as the first missing.
        auto mismatch =
            std::mismatch(actual.begin(), actual.end(), expected[i].begin(), expected[i].end());
        if (mismatch.first != actual.end()) detail += "; first stray " + Describe(*mismatch.first);
        if (mismatch.second != expected[i].end()) {
          detail += "; first missing " + Describe(*mismatch.second);
        }
        problems.push_back(detail);
      }
      file->Close();
    }
  } catch (const FatalError& e) {
    problems.push_back(e.subject() + ": error " + std::to_string(e.code()) + " " +
                       std::string(ErrorText(e.code())));
  }
  return problems;
}

}  // namespace veska::storage
