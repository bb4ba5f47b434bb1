// veska-data's class commands: the class database on a PostgreSQL server, where the
// pupils' trainers send their answers and the teacher reads the whole class.
//
//   class init [--server URL]            create (or bring up to date) the schema
//   class add-pupil NAME [--server URL]  a login role for a pupil, its password kept in
//                                        the password file
//   class link --learner N --pupil NAME  learner N of this working directory is that
//                                        pupil, on a device id of its own
//   class push --learner N               the learner's new review rows to the server
//   class pull --learner N               the rows its pupil made on other devices, here
//   class status --learner N             how many of them wait to be sent
//   class report [--since DATE] [--goal N] [--csv]
//                                        the teacher's view of the class (class_report.h)
//   class publish FILE --deck NAME       a deck on the server (class_decks.h)
//   class pull-decks --learner N         the class's new decks into the dictionary
//
// The server is --server URL (a postgresql:// URL), else the class_server= line of
// veska.conf in the working directory. Passwords live only in libpq's password file:
// the class_password_file= line of veska.conf, else $PGPASSFILE, else ~/.pgpass (mode
// 0600; host and port are written as *, so the file can go to the pupil's machine as it
// is). No password is ever printed, put on a command line or into veska.conf.
//
// The schema (ClassMigrations) is numbered as the review database's: the table
// class_schema holds its version, and init applies the migrations after it in one
// transaction. Who may do what is the server's own business: the teacher (the role that
// ran init) owns the tables and reads everything; each pupil's role belongs to the group
// role <database>_pupils and by row-level security inserts and reads only its own
// pupil's devices and reviews, and reads the published decks. Reviews are only ever
// added: a trigger refuses UPDATE, DELETE and TRUNCATE of them, whoever asks.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "learning/class_sync_server.h"
#include "veska_data.h"

namespace veska::postgres {
class Connection;
}

namespace veska::tools {

// The schema's migrations, the first one version 1.
const std::vector<std::string_view>& ClassMigrations();

// Where the class commands connect, and where passwords are kept.
using ClassServer = learning::ClassServer;

// The schema version of the database; 0 when it holds no class schema.
int ClassSchemaVersion(postgres::Connection& db);

// Brings the database to `up_to` (default the newest version); refuses a database that
// holds other tables but no class schema, or a newer schema than this tool knows.
int ClassInit(const ClassServer& server, std::ostream& out, std::ostream& err, int up_to = 0);

// Adds the pupil NAME: its row, its login role with a password from /dev/urandom (the
// line of the password file appended), and the settings line for the pupil's machine
// printed on `out`.
int ClassAddPupil(const ClassServer& server, const std::string& name, std::ostream& out,
                  std::ostream& err);

// Links `learner` of the working directory to `pupil`, which must be the pupil the
// server's login is: the learner's settings class_pupil= and class_device= (a random id,
// kept when linked again to the same pupil) in the review database, the device on the
// server.
int ClassLink(const Options& options, const ClassServer& server, int learner,
              const std::string& pupil, std::ostream& out, std::ostream& err);

// Sends the review log rows of the linked `learner` that the server does not hold, and the
// changes of those it holds (learning/class_sync_server.h), in one transaction.
int ClassPush(const Options& options, const ClassServer& server, int learner, std::ostream& out,
              std::ostream& err);

// Brings the rows the learner's pupil made on its other devices into the review log and
// replays the card states from the union. The phrases of those rows that the dictionary
// lacks are imported into it first (a number of their own when theirs is taken here).
// `after_row` (tests) is called after each row stored.
int ClassPull(const Options& options, const ClassServer& server, int learner, std::ostream& out,
              std::ostream& err, const std::function<void(long)>& after_row = {});

// Says which pupil `learner` is linked to, and how many of its answers are here, on the
// server (from this device) and waiting to be sent.
int ClassStatus(const Options& options, const ClassServer& server, int learner, std::ostream& out,
                std::ostream& err);

// The help of `veska-data class` and its lines in the list of commands.
extern const std::string_view kClassHelp;
extern const std::string_view kClassSummary;

// Parses `class SUBCOMMAND ...` and runs it: the exit status.
int RunClassCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace veska::tools
