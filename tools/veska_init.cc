/*
 * Prepares a working directory in steps that can be repeated: folders, owner string, starter data.
 * RunInit gathers the environment and the candidate starter folders into an InitSetup, and Init
 * carries out the steps on it. The order matters, because the settings file needs the directory
 * and the import needs the owner string. The helpers share a `changed` flag, which they set when
 * they start to alter something, so that the last line can say whether anything was done. Existing
 * folders, owner strings and phrase files are left as they are.
 */
#include "veska_init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/file_system.h"
#include "storage/records.h"
#include "veska_data.h"
#include "veska_version.h"

namespace veska::tools {

const char* const kInitHelp =
    "Usage: veska-data init [--home DIR]\n"
    "Makes the working directory DIR ready for the trainer (default: $VESKA_HOME, else\n"
    "${XDG_DATA_HOME:-$HOME/.local/share}/veska): creates it with its DAT folder, writes\n"
    "veska.conf with a new random owner string (readable by its owner only; an existing\n"
    "file is kept, and none is needed while VESKA_OWNER is set), and imports the starter\n"
    "affects and phrases when there is no phrase file yet (from share/veska/ of the\n"
    "installation, or data/ of the source tree the program was built in). It says what it\n"
    "does, one line per step; run again, it changes nothing and says so. It never\n"
    "overwrites data, and it makes no owner string for data files that exist already.\n"
    "Exit status 1 when the starter data could not be imported (the trainer then starts\n"
    "with empty files) or data files exist without an owner string.\n";

namespace fs = std::filesystem;

namespace {

// Imported in this order, so the affects are in place before the phrases that carry their codes.
constexpr const char* kStarterFiles[] = {"affects.tsv", "phrases.tsv"};

void Step(std::ostream& out, const std::string& text) { out << "VESKA: " << text << "\n"; }

// Creates `dir` (and its parents); false after saying why it cannot.
bool MakeDirectory(const fs::path& dir, std::ostream& err) {
  std::error_code error;
  fs::create_directories(dir, error);
  // Without an error code the path can still fail to be a directory, and the message below then
  // blames a file of that name.
  if (!error && fs::is_directory(dir)) return true;
  err << "veska-data init: " << dir.string() << " cannot be created"
      << (error ? ": " + error.message() : std::string(": a file of that name is in the way"))
      << "\n";
  return false;
}

// The directory and its DAT folder. Returns kOk or the exit code after reporting.
int MakeFolders(const fs::path& home, bool* changed, std::ostream& out, std::ostream& err) {
  std::error_code error;
  if (fs::exists(home, error) && !fs::is_directory(home, error)) {
    err << "veska-data init: " << home.string() << " is a file, not a directory\n";
    return exit_code::kBusy;
  }
  const fs::path dat = home / "DAT";
  // An existing DAT ends the step here, so its permissions and those of the directory above it are
  // not touched on a later run.
  if (fs::is_directory(dat, error)) return exit_code::kOk;
  if (fs::is_directory(home, error)) {
    Step(out, "creating the DAT folder in " + home.string() + " ...");
  } else {
    Step(out, "creating the working directory " + home.string() + " with its DAT folder ...");
  }
  *changed = true;
  // Asked before MakeDirectory, which creates the missing parents of DAT too; afterwards the
  // answer would be true in either case.
  const bool home_existed = fs::is_directory(home, error);
  if (!MakeDirectory(dat, err)) return exit_code::kBusy;
  // Whatever the umask: no other user may plant files (or links) in DAT, and a working
  // directory made here is not writable by others either.
  fs::permissions(dat, fs::perms::owner_all, fs::perm_options::replace, error);
  // A directory that was there before keeps its permissions. The check of `error` keeps a failure
  // on DAT from being overwritten by the next call.
  if (!home_existed && !error) {
    // Only takes write permission away and leaves the other bits: 0775 becomes 0755.
    fs::permissions(home, fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, error);
  }
  if (error) {
    err << "veska-data init: the permissions of " << dat.string()
        << " cannot be set: " << error.message() << "\n";
    return exit_code::kBusy;
  }
  return exit_code::kOk;
}

// The owner string the data files are enciphered with, settled once: VESKA_OWNER, the
// owner line of veska.conf, or a new one written there. nullopt after reporting, with
// the exit code in `code`.
std::optional<std::string> SettleOwner(const InitSetup& setup, const Options& files, bool* changed,
                                       int* code, std::ostream& out, std::ostream& err) {
  std::string problem;
  // An owner string that is already settled is used as it is and nothing is written, which lets a
  // second run report that nothing changed.
  if (auto owner = settings::ReadOwner(setup.home, setup.env, &problem)) return owner;
  const std::string conf = setup.home + "/" + std::string(settings::kSettingsFileName);
  std::error_code unreadable;
  const bool conf_exists = fs::exists(conf, unreadable);
  std::string kept;  // the lines of an existing file, which stay
  if (conf_exists) {
    std::ifstream in(conf, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The file is about to be written again as a whole, so going on without its old text would
    // lose the lines in it.
    if (!in.is_open() || in.bad()) {
      err << "veska-data init: " << conf << " cannot be read; nothing was changed\n";
      *code = exit_code::kBusy;
      return std::nullopt;
    }
    kept = text.str();
    // Without this, a last line lacking its line end would run into the new one: "a=1" would
    // become "a=1owner=...".
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
  }
  // Either data file is enough to stop. A new owner string beside existing data would leave files
  // that it cannot open, so none is made up.
  for (const storage::FileDecl* decl : {&storage::PhraseDecl(), &storage::AffektDecl()}) {
    if (!files.files.Exists(LivePath(files, *decl))) continue;
    err << "veska-data init: " << LivePath(files, *decl)
        << " exists, but there is no owner string to open it with: set VESKA_OWNER to the "
           "one it was made with, or put it into "
        << conf << " as owner=...; a new one would not open it\n";
    *code = exit_code::kProblems;
    return std::nullopt;
  }
  std::string owner;
  // Making the random string can throw; it is reported here as a failed step with its exit code.
  try {
    owner = settings::RandomOwner();
  } catch (const std::exception& error) {
    err << "veska-data init: " << error.what() << "\n";
    *code = exit_code::kBusy;
    return std::nullopt;
  }
  if (conf_exists) {
    Step(out, "adding a new owner string to the settings file " + conf + " ...");
  } else {
    Step(out, "creating the settings file " + conf + " with a new owner string ...");
    kept = "# VESKA settings\n";
  }
  *changed = true;
  // Writes the kept lines and the new one together as the complete file.
  if (!settings::WritePrivateFile(conf, kept + "owner=" + owner + "\n", &problem)) {
    err << "veska-data init: " << problem << "\n";
    *code = exit_code::kBusy;
    return std::nullopt;
  }
  // The caller gets the normalised form, while the file holds the string as it was generated.
  return settings::NormalizeOwner(owner);
}

// The first of `dirs` that holds every starter file; empty when none does.
std::string StarterDir(const std::vector<std::string>& dirs) {
  // The order of `dirs` is the order of preference. A folder with only one of the two files is
  // passed over, so the starter files are not mixed from different places.
  for (const std::string& dir : dirs) {
    if (std::all_of(std::begin(kStarterFiles), std::end(kStarterFiles),
                    [&](const char* name) { return fs::is_regular_file(dir + "/" + name); })) {
      return dir;
    }
  }
  return "";
}

// Imports the starter affects (unless a catalogue exists) and phrases. Its one line is the
// step's; what the imports say is shown only when one fails.
int ImportStarter(const InitSetup& setup, const Options& options, bool* changed, std::ostream& out,
                  std::ostream& err) {
  const std::string dir = StarterDir(setup.starter_dirs);
  if (dir.empty()) {
    err << "veska-data init: no starter dictionary (affects.tsv and phrases.tsv) in";
    for (const std::string& candidate : setup.starter_dirs) err << " " << candidate;
    err << "; the trainer starts with empty files.\n";
    // Not fatal for init: the folders and the owner string stay, and only the exit status tells of
    // the lack.
    return exit_code::kProblems;
  }
  Step(out, "importing the starter dictionary ...");
  *changed = true;
  // An existing catalogue is kept. Importing the starter affects over it would run into codes it
  // already holds, and an import with such a line is refused as a whole.
  const bool has_catalogue = options.files.Exists(LivePath(options, storage::AffektDecl()));
  for (const char* name : kStarterFiles) {
    if (has_catalogue && std::string(name) == "affects.tsv") continue;
    // Fresh streams for each file, so a failure shows only the messages of the import that failed;
    // what a successful one says is dropped.
    std::ostringstream said, problems;
    // Called without card settings and without skipping, so the files are read as plain tables and
    // one bad line refuses the file.
    if (Import(options, dir + "/" + name, said, problems) != exit_code::kOk) {
      err << problems.str()
          << "The starter dictionary could not be imported; the trainer starts with empty "
             "files.\n";
      // Affects imported just before stay in place. The next run finds that catalogue, skips the
      // affects and tries the phrases again.
      return exit_code::kProblems;
    }
  }
  return exit_code::kOk;
}

// The path of the running program.
std::string ProgramPath() {
  std::error_code error;
  // The link under /proc names the running program on Linux, however it was started. Where it
  // cannot be read the path is empty.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
}

}  // namespace

// An empty `home` afterwards means that the option was not given, so an empty directory name is
// refused. `--home a --home b` fails as well, because the first value already fills the field.
bool ParseInitArgs(const std::vector<std::string>& args, InitRequest* request,
                   std::string* problem) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--home" && i + 1 < args.size() && !args[i + 1].empty() &&
        request->home.empty()) {
      request->home = args[++i];
    } else if (args[i] == "--home") {
      *problem = "--home takes one directory";
      return false;
    } else {
      *problem = "unexpected argument '" + args[i] + "'";
      return false;
    }
  }
  return true;
}

// Lists the installed data folder first, relative to the program's own folder, so a moved
// installation still finds it. For /opt/v/bin/veska-data the second candidate is /opt/v/data.
std::vector<std::string> StarterDataDirs(const std::string& program_path) {
  const fs::path bin = fs::path(program_path).parent_path();
  std::vector<std::string> dirs{(bin / VESKA_STARTER_DATA_FROM_BINDIR).lexically_normal().string()};
  const fs::path source_tree = bin.parent_path();
  // The source tree counts only when the folder above the program holds a CMakeLists.txt, so an
  // unrelated data folder beside an installation is not picked up.
  if (fs::is_regular_file(source_tree / "CMakeLists.txt")) {
    dirs.push_back((source_tree / "data").lexically_normal().string());
  }
  return dirs;
}

// Works only from `setup_in`, apart from the host file system, so a caller can supply the
// environment and starter folders itself. Failing folders or a missing owner string end the call;
// a failed starter import does not, and its code is returned after the closing line.
int Init(const InitSetup& setup_in, std::ostream& out, std::ostream& err) {
  InitSetup setup = setup_in;
  if (setup.home.empty()) {
    err << "veska-data init: no working directory: HOME is not set; name one with --home DIR\n";
    return exit_code::kUsage;
  }
  // Shown and stored as an absolute path, without a trailing slash.
  fs::path home = fs::absolute(setup.home).lexically_normal();
  // A path that ends in a slash has no file name after normalising: "/a/b/" is cut to "/a/b".
  if (!home.has_filename()) home = home.parent_path();
  setup.home = home.string();

  bool changed = false;
  if (const int made = MakeFolders(home, &changed, out, err); made != exit_code::kOk) return made;
  Options options(HostFileSystem());
  options.working_directory = setup.home;
  int code = exit_code::kOk;
  const std::optional<std::string> owner = SettleOwner(setup, options, &changed, &code, out, err);
  if (!owner) return code;
  options.owner = *owner;
  // Only the absence of the phrase file starts the import, so a dictionary in use is never added
  // to.
  if (!options.files.Exists(LivePath(options, storage::PhraseDecl()))) {
    code = ImportStarter(setup, options, &changed, out, err);
  }
  Step(out, "your data is in " + setup.home + (changed ? "" : " (it was ready; nothing changed)"));
  return code;
}

int RunInit(const InitRequest& request, std::ostream& out, std::ostream& err) {
  InitSetup setup;
  setup.env = settings::ProcessEnvironment();
  // --home wins over the environment, which is asked only when the option was not given.
  setup.home = request.home.empty() ? settings::WorkingDirectory(setup.env) : request.home;
  setup.starter_dirs = StarterDataDirs(ProgramPath());
  return Init(setup, out, err);
}

}  // namespace veska::tools
