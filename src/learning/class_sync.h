// The trainer's link to the class database (tools/class_commands.h): a learner seat linked
// to a pupil sends its new review rows to the PostgreSQL server and brings in the rows its
// pupil made on other devices. The trainer holds it through this interface, so that the
// screens can be tested with a fake and no keystroke ever waits for the network: Waiting
// reads only the local review database, and Send and Pull, which talk to the server, run
// on a worker thread. The real one is learning/class_sync_server.h (OpenClassSync); a
// seat is linked by its learner settings kClassPupilSetting and kClassDeviceSetting
// (learning/review_history.h), and its device is made known to the server by the first
// send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veska::learning {

// A phrase that rows from another device were made with and that this dictionary lacks:
// the caller adds it (the data files are not this module's business) and pulls again.
struct ClassPhrase {
  std::string english;  // code page 866
  std::string russian;
  std::string affect;  // the affect's code
  int number = 0;      // its number on the device the rows came from
};

// Why an exchange did not complete.
enum class ClassTrouble : std::uint8_t {
  kNone,
  kNotLinked,    // the learner is linked to no pupil
  kUnreachable,  // no connection (the server is down, or no libpq): the rows wait
  kRefused,      // the server answered but refused, or failed during the exchange
  kLocal,        // the local review database cannot be read or written
};

// What one exchange with the server did.
struct ClassExchange {
  bool reached = false;              // the server answered and the exchange completed
  long rows = 0;                     // rows sent, or rows received into the local log
  std::string problem;               // why not, when not reached (one line, for the notice line)
  std::vector<ClassPhrase> missing;  // Pull: phrases whose rows wait until they are added
  ClassTrouble trouble = ClassTrouble::kNone;
};

class ClassSync {
 public:
  virtual ~ClassSync() = default;
  // The learner's local rows not yet on the server; nullopt when the learner is linked to
  // no pupil. Reads only the local database: quick enough for every header.
  virtual std::optional<long> Waiting(int learner) = 0;
  // Sends the waiting rows in one transaction. Talks to the server: call it from a worker
  // thread. Never throws; a server that cannot be reached leaves the rows waiting.
  virtual ClassExchange Send(int learner) = 0;
  // Brings the pupil's rows from its other devices into the local log and replays the
  // card states from the union. Talks to the server, as Send.
  virtual ClassExchange Pull(int learner) = 0;
};

}  // namespace veska::learning
