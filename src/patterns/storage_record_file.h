// Binds the RecordFile interface of the lists, forms and reports to the storage engine:
// each call is the engine's operation on the same file and the same record buffer.
#pragma once

#include <memory>
#include <string>

#include "patterns/record_file.h"
#include "storage/fileops.h"

namespace veska {

// Forwards each call of the interface unchanged to one data file of the engine and keeps no state
// of its own, so buffer and position are those of the underlying file. The error code and text
// come from the engine instead, so both adapters of ProgramFiles report the same last error,
// whichever file caused it; read it before the next operation. Engine and file are held by
// reference and must outlive the adapter, which ProgramFiles ensures by owning all three.
class StorageRecordFile : public RecordFile {
 public:
  StorageRecordFile(storage::Engine& engine, storage::DataFileOps& file)
      : engine_(engine), file_(file) {}

  std::span<std::uint8_t> buffer() override { return file_.buffer(); }
  void ClearBuffer() override { file_.ClearBuffer(); }
  void ClearBufferHigh() override { file_.ClearBufferHigh(); }
  void ClearBufferLow() override { file_.ClearBufferLow(); }

  std::string Name() override { return file_.Name(); }
  int OPEN() override { return file_.OPEN(); }
  int CREATE() override { return file_.CREATE(); }
  int BUILD() override { return file_.BUILD(); }

  void SET(int key) override { file_.SET(key); }
  void SET_AT(int key) override { file_.SET_AT(key); }
  void SET_AT(int key, std::uint32_t ptr) override { file_.SET_AT(key, ptr); }
  int NEXT() override { return file_.NEXT(); }
  int PREVIOUS() override { return file_.PREVIOUS(); }
  void SKIP(std::int32_t count) override { file_.SKIP(count); }
  int GET(std::uint32_t ptr) override { return file_.GET(ptr); }
  int GET_BY_KEY(int key) override { return file_.GET_BY_KEY(key); }
  int ADD() override { return file_.ADD(); }
  int PUT() override { return file_.PUT(); }
  int DELETE() override { return file_.DELETE(); }
  bool DUPLICATE(int key) override { return file_.DUPLICATE(key); }
  std::uint32_t POINTER() override { return file_.POINTER(); }
  std::uint32_t RECORDS() override { return file_.RECORDS(); }
  bool EOF_() override { return file_.EOF_(); }
  bool BOF_() override { return file_.BOF_(); }
  void CACHE(int key, double share) override { file_.CACHE(key, share); }
  void FREE(int key) override { file_.FREE(key); }

  int ERRORCODE() override { return engine_.ERRORCODE(); }
  // Returns a text of the caller's own, which a later operation does not change.
  std::string ERROR() override { return std::string(engine_.ERROR()); }

  // Direct access to the same file: whatever is done through it also moves the position and buffer
  // seen through the interface.
  storage::DataFileOps& ops() { return file_; }

 private:
  storage::Engine& engine_;
  storage::DataFileOps& file_;
};

// The storage engine of one working directory with the two bound files.
struct ProgramFiles {
  ProgramFiles(FileSystem& fs, Clock& clock, CriticalErrorHandler* prompt, std::string owner,
               std::string base_dir = {})
      : engine(fs, clock, prompt, std::move(owner), std::move(base_dir)),
        PHRASE(engine, engine.PHRASE),
        AFFEKT(engine, engine.AFFEKT) {}

  // Declared first, because members are built in this order and both adapters bind to the engine
  // and its files; it is also destroyed last. A copy of the struct would have adapters still bound
  // to the source's engine.
  storage::Engine engine;
  StorageRecordFile PHRASE;
  StorageRecordFile AFFEKT;
};

}  // namespace veska
