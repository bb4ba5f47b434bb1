// The class link on a PostgreSQL server (learning/class_sync.h): each call opens its own
// connection to the review database and to the server, so that it may run on a worker
// thread while the trainer holds its own. The schema on the server is made by
// `veska-data class init` (tools/class_commands.h).
//
// Sending: the rows of the learner's device (its reviews made here and the changes of
// reviews made since: an undo, a retirement) after the highest sequence number the server
// holds of the device, in one transaction of batched inserts that skip a row stored
// already; so a send cut short at any moment stores nothing of itself and the next one
// sends everything once. The highest number confirmed is kept locally for Waiting.
//
// Pulling: the rows of the pupil's other devices after the highest number taken in of
// each, matched to the phrases here by their wordings (the same phrase may have another
// number here), stored in one local transaction with their device and sequence number,
// never sent back. Rows of a phrase this dictionary lacks wait on the server: Pull names
// the phrase in `missing`, and the next pull after it is added takes them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "learning/class_sync.h"
#include "learning/fsrs.h"
#include "learning/review_stats.h"
#include "platform/settings.h"

namespace veska::learning {

// Where the class link connects, and where passwords are kept (libpq's password file).
struct ClassServer {
  std::string url;
  std::string password_file;
};

// The server of veska.conf in `home` (class_server=, class_password_file=), `url`
// standing for class_server= when given; the password file, when not named there,
// $PGPASSFILE, else ~/.pgpass. nullopt with `problem` saying what is missing.
std::optional<ClassServer> FindClassServer(const std::string& home, const settings::EnvLookup& env,
                                           const std::optional<std::string>& url,
                                           std::string* problem);

// The phrases of the dictionary here (number, affect code, wordings in code page 866),
// read when an exchange needs them: the affect sent with a review, and the phrases pulled
// rows are matched to. Without it, or while it gives nullopt (not read yet), the cards'
// own wordings stand for the dictionary.
using PhraseBook = std::function<std::optional<std::vector<LivePhrase>>()>;

class ClassSyncServer : public ClassSync {
 public:
  // `parameters`: those the trainer opens the review database with, so that the card
  // states a pull replays are those it would compute.
  ClassSyncServer(std::string working_directory, ClassServer server, PhraseBook phrases = {},
                  FsrsParameters parameters = {});

  std::optional<long> Waiting(int learner) override;
  ClassExchange Send(int learner) override;
  ClassExchange Pull(int learner) override;
  // How many rows of the learner's device the server holds (in `rows`); the mark Waiting
  // counts from is brought up to the server's.
  ClassExchange Held(int learner);

  // Tests: called inside a pull's local transaction after each row stored.
  void set_after_pulled_row(std::function<void(long stored)> hook) {
    after_pulled_row_ = std::move(hook);
  }

 private:
  std::string history_path_;
  ClassServer server_;
  PhraseBook phrases_;
  FsrsParameters parameters_;
  std::function<void(long)> after_pulled_row_;
};

std::unique_ptr<ClassSync> OpenClassSync(std::string working_directory, ClassServer server,
                                         PhraseBook phrases = {}, FsrsParameters parameters = {});

}  // namespace veska::learning
