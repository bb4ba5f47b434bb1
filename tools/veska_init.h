// veska-data init: makes a working directory ready for the trainer. It creates the
// directory with its DAT folder, the settings file veska.conf holding a new random owner
// string (mode 0600), and imports the starter affects and phrases when there is no phrase
// file yet. Each step it takes is one line on standard output; a directory that is ready
// is left exactly as it is, and the run says so.
//
// It never overwrites what it finds: an existing veska.conf is kept (one without an owner
// line only gets one added, its other lines stay), VESKA_OWNER stands in for the file,
// and no owner string is invented for data files that exist already, since only the one
// they were made with opens them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace veska::tools {

extern const char* const kInitHelp;

struct InitRequest {
  std::string home;  // --home DIR; empty: $VESKA_HOME, else the XDG data directory
};

// `[--home DIR]`; false with `problem` set when they do not parse.
bool ParseInitArgs(const std::vector<std::string>& args, InitRequest* request,
                   std::string* problem);

// The folders that may hold the starter data (affects.tsv, phrases.tsv) for the program at
// `program_path`, in the order they are tried: share/veska of the install tree the program
// stands in, then data/ of the source tree when the program was built in a folder of it.
std::vector<std::string> StarterDataDirs(const std::string& program_path);

struct InitSetup {
  std::string home;                       // the working directory to make ready
  settings::EnvLookup env;                // VESKA_OWNER
  std::vector<std::string> starter_dirs;  // the first that holds both files is used
};

// Exit codes: kOk when the directory is ready; kProblems when the starter data could not
// be found or imported (the directory is usable, with empty files), or when data files
// exist without an owner string; kUsage without any directory to prepare; kBusy when the
// directory, DAT or veska.conf cannot be made.
int Init(const InitSetup& setup, std::ostream& out, std::ostream& err);

// The command: the directory from the request or the environment, the starter data beside
// the running program.
int RunInit(const InitRequest& request, std::ostream& out, std::ostream& err);

}  // namespace veska::tools
