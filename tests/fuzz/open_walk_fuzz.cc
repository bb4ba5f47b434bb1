// Opens a data file and a key file built from the fuzzer's bytes and walks the key both
// ways. Damaged files must end in a returned code or a FatalError, never in a crash, a
// hang or a sanitizer report.
//
// Input: u16 length of the data file image, the image, then the PHR:KL key file image;
// the other two keys are created empty so that OPEN reaches the walk.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "storage/coding.h"
#include "storage/errors.h"
#include "storage/fileops.h"
#include "storage/keyfile.h"

namespace {

class StillClock : public veska::Clock {
 public:
  std::int64_t NowHundredths() override { return 0; }
  veska::LocalDateTime LocalNow() override { return {}; }
  void SleepHundredths(std::int64_t) override {}
};

const std::string& ScratchDirectory() {
  static const std::string dir = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("veska-fuzz-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(path + "/DAT");
    return path;
  }();
  return dir;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Walk(veska::storage::DataFileOps& file, int key) {
  for (bool forward : {true, false}) {
    file.SET(key);
    // Each step moves strictly along the key; the bound only guards against a fault.
    for (int steps = 0; steps < 100000; ++steps) {
      if ((forward ? file.NEXT() : file.PREVIOUS()) != 0) break;
    }
  }
  file.SKIP(-1);
  file.NEXT();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veska::storage;
  if (size < 2) return 0;
  const std::size_t data_size = std::min<std::size_t>(size - 2, Get16(data));
  const std::string& dir = ScratchDirectory();
  WriteFile(dir + "/DAT/PHRASE.DAT", data + 2, data_size);
  WriteFile(dir + "/DAT/PHRASE.K01", data + 2 + data_size, size - 2 - data_size);
  std::filesystem::remove(dir + "/DAT/PHRASE.UPD");
  for (int key : {2, 3}) {
    KeyFile::CreateEmpty(veska::HostFileSystem(),
                         dir + "/" + HostPath(KeyFileDosName(PhraseDecl().dos_name, key)),
                         PhraseDecl().keys[static_cast<std::size_t>(key - 1)], nullptr);
  }
  StillClock clock;
  Engine engine(veska::HostFileSystem(), clock, nullptr, "FuzzOwner123", dir);
  try {
    int code = engine.PHRASE.OPEN();
    if (code == err::kOk || code == err::kFileOpenedReadOnly) {
      Walk(engine.PHRASE, kPhrKL);
      engine.PHRASE.GET(1);
      engine.PHRASE.RECORDS();
    }
  } catch (const FatalError&) {
    // A stopping error is the right answer to a damaged file.
  }
  engine.CloseAll();
  return 0;
}
