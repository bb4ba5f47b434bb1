// The file operations that lists, forms and reports perform on one data file, with the
// file's record buffer. The program binds it to the storage engine; the calls keep the
// engine's semantics (error code set by every operation, stopping errors thrown).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace veska {

class RecordFile {
 public:
  virtual ~RecordFile() = default;

  // The record buffer shared by every procedure working on this file.
  virtual std::span<std::uint8_t> buffer() = 0;
  // Fills the buffer with spaces (the cleared record), or with 0xFF ("highest values").
  virtual void ClearBuffer() = 0;
  virtual void ClearBufferHigh() = 0;
  virtual void ClearBufferLow() = 0;

  // The declared name ("DAT\\PHRASE.DAT") for a closed file, else its full name.
  virtual std::string Name() = 0;
  virtual int OPEN() = 0;
  virtual int CREATE() = 0;
  virtual int BUILD() = 0;

  // Keys are numbered from 1 in declaration order (PHR:KL 1, PHR:ALPH 2, PHR:AFFECT 3).
  virtual void SET(int key) = 0;                        // start of the key
  virtual void SET_AT(int key) = 0;                     // at the buffer's key value
  virtual void SET_AT(int key, std::uint32_t ptr) = 0;  // at (value, record number)
  virtual int NEXT() = 0;
  virtual int PREVIOUS() = 0;
  virtual void SKIP(std::int32_t count) = 0;
  virtual int GET(std::uint32_t ptr) = 0;
  virtual int GET_BY_KEY(int key) = 0;
  virtual int ADD() = 0;
  virtual int PUT() = 0;
  virtual int DELETE() = 0;
  virtual bool DUPLICATE(int key) = 0;
  virtual std::uint32_t POINTER() = 0;
  virtual std::uint32_t RECORDS() = 0;
  virtual bool EOF_() = 0;
  virtual bool BOF_() = 0;
  virtual void CACHE(int key, double share) = 0;
  virtual void FREE(int key) = 0;

  // The program-wide error code and its text, as left by the last operation.
  virtual int ERRORCODE() = 0;
  virtual std::string ERROR() = 0;
};

}  // namespace veska
