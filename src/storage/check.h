// A full consistency check of one data file and its key files, for tests, the crash
// test and tools: the header and descriptors (as OPEN checks them, counts against the
// slots and the free chain included), each key file's structure, and that every key
// holds exactly one entry per live record with a non-blank value, and nothing else.
// The files are opened read-only; the owner string never appears in a problem text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "storage/records.h"

namespace veska::storage {

// Returns one line per problem; empty when the files are consistent. `data_host_path`
// is the data file's host path; the key files are found beside it.
std::vector<std::string> CheckFile(FileSystem& fs, const FileDecl& decl,
                                   const std::string& data_host_path, std::string_view owner);

}  // namespace veska::storage
