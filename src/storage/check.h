// A full consistency check of one data file and its key files, for tests, the crash
// test and tools: the header and descriptors (as OPEN checks them, counts against the
// slots and the free chain included), each key file's structure, that every key holds
// exactly one entry per live record with a non-blank value, and nothing else, and that
// every record slot still holds the bytes its checksum was taken of (a damaged record is
// named by its number and first key value, in a line holding " is damaged:").
// Nothing specified is written; the data file is taken for writing, when no other program
// holds it, only to make missing slot checksums. The owner string never appears in a
// problem text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "storage/records.h"

namespace veska::storage {

// Returns one line per problem; empty when the files are consistent. `data_host_path`
// is the data file's host path; the key files are found beside it. `notes`, when given,
// receives lines that are no problem but worth saying: the slot checksums were missing
// (older data) or did not belong to the data file and were made from it as it stands,
// or cannot be checked because another program holds the file.
std::vector<std::string> CheckFile(FileSystem& fs, const FileDecl& decl,
                                   const std::string& data_host_path, std::string_view owner,
                                   std::vector<std::string>* notes = nullptr);

}  // namespace veska::storage
