/*
 * Exchanges a learner's review rows with the class's PostgreSQL server. Send, Held and Pull run
 * inside WithLinkedServer, which opens the local review database, reads the seat's link, connects,
 * checks that the login is the linked pupil, and turns failures into a ClassExchange. Progress is
 * kept as one sequence mark per device, covering reviews and changes together: Send asks the
 * server for its mark and sends what lies beyond it, while Pull gives the server the locally
 * stored marks. Pulled rows are matched to this dictionary's phrases before ReviewHistory takes
 * them in. Waiting uses the local database alone.
 */
#include "learning/class_sync_server.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "learning/class_cards.h"
#include "learning/review_history.h"
#include "platform/cp866.h"
#include "platform/postgres.h"

namespace veska::learning {
namespace {

using postgres::Connection;
using postgres::PostgresError;
using postgres::Value;

// The server's schema version whose tables the link uses (review_changes came with 4).
constexpr int kNeededClassVersion = 4;
// Rows go to the server in statements of this many.
constexpr std::size_t kSendBatch = 1000;

// reached keeps its default of false and rows its 0, so a caller can test reached alone and look
// at trouble for the reason.
ClassExchange Failed(ClassTrouble trouble, std::string problem) {
  ClassExchange exchange;
  exchange.trouble = trouble;
  exchange.problem = std::move(problem);
  return exchange;
}

// Both values come from the learner's settings. The pupil is only compared with the name the
// server gives for the login; the device goes into each row sent and keeps Pull from fetching this
// seat's own rows.
struct Link {
  std::string pupil;
  std::string device;
};

// Both settings must be present: a seat with a pupil but no device counts as unlinked, since its
// rows could not be numbered per device.
std::optional<Link> LinkOf(const ReviewHistory& history, int learner) {
  std::map<std::string, std::string> settings = history.LearnerSettings(learner);
  if (!settings.contains(kClassPupilSetting) || !settings.contains(kClassDeviceSetting)) {
    return std::nullopt;
  }
  return Link{settings[kClassPupilSetting], settings[kClassDeviceSetting]};
}

std::string NotLinked(int learner) {
  const std::string n = std::to_string(learner);
  return "learner " + n + " is linked to no pupil (veska-data class link --learner " + n +
         " --pupil NAME)";
}

// The id of the pupil the connection's login is, when it is the pupil `link` names and
// the schema is one this link knows; nullopt with `problem` saying why not.
std::optional<std::string> LinkedPupilId(Connection& db, const Link& link, int learner,
                                         std::string* problem) {
  // to_regclass gives null for an unknown table instead of raising an error, so a database without
  // a class ends in this message and not in a PostgresError.
  if (db.Exec("SELECT to_regclass('class_schema') IS NOT NULL").rows.at(0).at(0) != "t") {
    *problem = "the database " + db.Database() + " holds no class";
    return std::nullopt;
  }
  const std::string version = *db.Exec("SELECT version FROM class_schema").rows.at(0).at(0);
  // Only an older schema is refused; a newer one passes, so later versions must keep the tables
  // and columns used here.
  if (std::stoi(version) < kNeededClassVersion) {
    *problem = "the class database is at version " + version +
               "; veska-data class init (the teacher) brings it up to date";
    return std::nullopt;
  }
  // The pupil is found by the role the server itself reports for the connection, so the id used in
  // all later statements does not depend on what the seat's settings say.
  const postgres::Rows pupil = db.Exec("SELECT id, name FROM pupils WHERE role = current_user");
  if (pupil.rows.empty()) {
    *problem = "the login " + db.User() +
               " is no pupil of the class (the class_server= line add-pupil printed names one)";
    return std::nullopt;
  }
  // Without this comparison, a class_server line belonging to another pupil would store this
  // learner's answers under that pupil's id.
  if (*pupil.rows[0][1] != link.pupil) {
    *problem = "learner " + std::to_string(learner) + " is linked to the pupil " + link.pupil +
               ", but the login " + db.User() + " is " + *pupil.rows[0][1];
    return std::nullopt;
  }
  return *pupil.rows[0][0];
}

// The highest sequence number the server holds of the device, of its reviews and changes.
std::int64_t HeldOnServer(Connection& db, const std::string& pupil_id, const std::string& device) {
  // One mark has to cover both tables: with reviews up to 120 and changes up to 123 the result is
  // 123. A device with no rows yet gives 0, so its first send starts from the beginning.
  const postgres::Rows held = db.Exec(
      "SELECT greatest((SELECT coalesce(max(seq), 0) FROM reviews WHERE pupil_id = $1 AND "
      "device = $2), (SELECT coalesce(max(seq), 0) FROM review_changes WHERE pupil_id = $1 AND "
      "device = $2))",
      {pupil_id, device});
  return std::stoll(*held.rows.at(0).at(0));
}

// A PostgreSQL array of texts, every element quoted.
std::string TextArray(const std::vector<std::string>& items) {
  // Quoting keeps a comma, a brace or the word NULL in a device name plain text, and keeps an
  // empty name an element. Quotes and backslashes get a backslash before them. An empty list gives
  // {}, which unnest turns into no rows.
  std::string array = "{";
  for (const std::string& item : items) {
    if (array.size() > 1) array += ',';
    array += '"';
    for (const char c : item) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  return array + "}";
}

// Only trailing spaces are dropped; a leading space or a difference in case still makes two
// wordings differ.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The phrases here, found by their wordings and by their numbers.
class Dictionary {
 public:
  // When a number occurs twice the later phrase wins in by_number_, while phrases with equal
  // wordings are all kept, in list order.
  explicit Dictionary(std::vector<LivePhrase> phrases) : phrases_(std::move(phrases)) {
    for (const LivePhrase& phrase : phrases_) {
      by_number_[phrase.number] = &phrase;
      by_wordings_[{TrimRight(phrase.english), TrimRight(phrase.russian)}].push_back(&phrase);
      by_english_[TrimRight(phrase.english)].insert(&phrase);
      by_russian_[TrimRight(phrase.russian)].insert(&phrase);
    }
  }
  const LivePhrase* Number(int number) const {
    const auto it = by_number_.find(number);
    return it == by_number_.end() ? nullptr : it->second;
  }
  // The phrase here that a phrase of another device is: one of both its wordings (the one
  // of its number when several are); else one that shares a wording with it (a wording
  // corrected on one of the devices): the one of its number, else the only such phrase;
  // else none. Rows sent without wordings go by the number.
  const LivePhrase* Match(int number, const std::string& english,
                          const std::string& russian) const {
    const std::string e = TrimRight(english), r = TrimRight(russian);
    const LivePhrase* same_number = Number(number);
    // Tested first, because empty wordings would otherwise be looked up like real ones and could
    // find a phrase whose own wordings are blank.
    if (e.empty() && r.empty()) return same_number;
    if (const auto it = by_wordings_.find({e, r}); it != by_wordings_.end()) {
      for (const LivePhrase* phrase : it->second) {
        if (phrase == same_number) return phrase;
      }
      // Several phrases have both wordings but none has the row's number, so the first in list
      // order is taken; the choice is the same on each pull as long as the list is.
      return it->second.front();
    }
    // Example: 40 is "cat" / "kot" here and the row says 40, "cat" / "koshka". No phrase has both
    // wordings, but the English of 40 agrees, so 40 is taken. The number alone is not enough,
    // because another device may have given it to a different phrase.
    if (same_number != nullptr &&
        (TrimRight(same_number->english) == e || TrimRight(same_number->russian) == r)) {
      return same_number;
    }
    std::set<const LivePhrase*> sharing;
    if (const auto it = by_english_.find(e); it != by_english_.end()) sharing = it->second;
    if (const auto it = by_russian_.find(r); it != by_russian_.end()) {
      sharing.insert(it->second.begin(), it->second.end());
    }
    // If one phrase shares the English and another the Russian, the set holds two and there is no
    // way to choose, so the result is none and Pull treats the wording as missing.
    return sharing.size() == 1 ? *sharing.begin() : nullptr;
  }

 private:
  // The maps point into this vector, so it must not change after the constructor, and a copied
  // Dictionary would still point into the original's phrases. DictionaryOf returns it directly
  // from a constructor call, which builds it in place without a copy.
  std::vector<LivePhrase> phrases_;
  std::map<int, const LivePhrase*> by_number_;
  std::map<std::pair<std::string, std::string>, std::vector<const LivePhrase*>> by_wordings_;
  std::map<std::string, std::set<const LivePhrase*>> by_english_, by_russian_;
};

// The dictionary from the phrase book; without one, the wordings the learner's cards were
// last asked with.
Dictionary DictionaryOf(const PhraseBook& phrases, const ReviewHistory& history, int learner) {
  // An empty PhraseBook and one that returns nullopt both fall through to the card wordings.
  if (phrases) {
    if (std::optional<std::vector<LivePhrase>> list = phrases())
      return Dictionary(std::move(*list));
  }
  std::map<int, LivePhrase> known;
  // Cards of one phrase that differ in direction fall together under its number, the last one read
  // giving the wordings. The affect stays empty, so a send made with this dictionary stores an
  // empty affect.
  for (const auto& [key, wording] : history.CardWordings(learner)) {
    known[key.phrase] = {key.phrase, "", wording.english, wording.russian};
  }
  std::vector<LivePhrase> list;
  for (auto& [number, phrase] : known) list.push_back(std::move(phrase));
  return Dictionary(std::move(list));
}

// PostgreSQL accepts these words as boolean input but writes booleans back as t and f, which is
// why Pull compares with "t".
std::string Bool(bool value) { return value ? "true" : "false"; }

// The class schema's version (tools/class_commands.h makes it).
int ClassSchemaVersionOf(Connection& db) {
  const postgres::Rows version = db.Exec("SELECT version FROM class_schema");
  return version.rows.empty() || !version.rows[0][0] ? 0 : std::stoi(*version.rows[0][0]);
}

// Inserts `count` rows of `columns` values each (besides the pupil and the device, $1 and
// $2) in statements of kSendBatch rows; a row stored already is skipped. Rows stored.
long InsertRows(Connection& db, const std::string& head, std::size_t count, int columns,
                const std::string& pupil_id, const std::string& device,
                const std::function<void(std::size_t, std::vector<Value>&)>& values) {
  long stored = 0;
  // 2500 rows go as 1000, 1000 and 500; no rows means no statement at all. The batch also keeps a
  // statement under the protocol's limit of 65535 parameters: reviews need at most 2 + 1000 * 13 =
  // 13002.
  for (std::size_t first = 0; first < count; first += kSendBatch) {
    const std::size_t rows = std::min(kSendBatch, count - first);
    std::string sql = head + " VALUES ";
    std::vector<Value> params{pupil_id, device};
    params.reserve(2 + rows * columns);
    for (std::size_t i = 0; i < rows; ++i) {
      sql += i == 0 ? "($1, $2" : ", ($1, $2";
      // The numbers follow from the values already in params. With 13 columns the first row uses
      // $3 to $15 and the second starts at $16, so `values` must append exactly `columns` values
      // per row or the later placeholders point at the wrong ones.
      for (int c = 0; c < columns; ++c) sql += ", $" + std::to_string(params.size() + 1 + c);
      sql += ")";
      values(first + i, params);
    }
    sql += " ON CONFLICT (pupil_id, device, seq) DO NOTHING";
    // Rows skipped by the conflict clause are not in affected, so the sum counts newly stored
    // rows, not rows offered.
    stored += db.Exec(sql, params).affected;
  }
  return stored;
}

std::unique_ptr<Connection> Connect(const ClassServer& server, std::string* problem) {
  if (!postgres::Available()) {
    *problem = "this program was built without libpq (libpq-dev): no class server";
    return nullptr;
  }
  // A failure to connect is caught here so that it becomes kUnreachable; a PostgresError raised
  // later, on an open connection, becomes kRefused.
  try {
    return postgres::Connect(server.url, server.password_file);
  } catch (const PostgresError& error) {
    *problem = std::string("cannot connect to the class server: ") + error.what();
    return nullptr;
  }
}

// One exchange of `learner`'s seat: its review database, its link, the server and the
// pupil the login is, opened for `exchange`; a failure on either side is the exchange's
// trouble, a refusal of the server said through `refused`.
ClassExchange WithLinkedServer(
    const std::string& history_path, const FsrsParameters& parameters, const ClassServer& server,
    int learner, const std::function<std::string(const char*)>& refused,
    const std::function<ClassExchange(ReviewHistory&, const Link&, Connection&,
                                      const std::string&)>& exchange) {
  std::error_code exists_error;
  // The overload with an error code does not throw; a path that cannot be examined gives false and
  // is reported as not linked, like a seat that has no review database yet.
  if (!std::filesystem::exists(history_path, exists_error)) {
    return Failed(ClassTrouble::kNotLinked, NotLinked(learner));
  }
  try {
    ReviewHistory history(history_path, parameters);
    const std::optional<Link> link = LinkOf(history, learner);
    // The link is checked before connecting, so an unlinked learner costs no network wait.
    if (!link) return Failed(ClassTrouble::kNotLinked, NotLinked(learner));
    std::string problem;
    const std::unique_ptr<Connection> db = Connect(server, &problem);
    if (!db) return Failed(ClassTrouble::kUnreachable, problem);
    // The inner handler takes only the server's errors. A HistoryError thrown inside `exchange`
    // passes through it to the outer one and is reported as kLocal, even though the server was in
    // use at the time.
    try {
      const std::optional<std::string> pupil_id = LinkedPupilId(*db, *link, learner, &problem);
      if (!pupil_id) return Failed(ClassTrouble::kRefused, problem);
      return exchange(history, *link, *db, *pupil_id);
    } catch (const PostgresError& error) {
      return Failed(ClassTrouble::kRefused, refused(error.what()));
    }
  } catch (const HistoryError& error) {
    return Failed(ClassTrouble::kLocal, error.what());
  } catch (const std::exception& error) {
    // Catches, among others, what std::stoi and std::stoll throw when a value from the server is
    // no number or does not fit, so a malformed row ends the exchange instead of the worker
    // thread.
    return Failed(ClassTrouble::kRefused, error.what());
  }
}

}  // namespace

std::optional<ClassServer> FindClassServer(const std::string& home, const settings::EnvLookup& env,
                                           const std::optional<std::string>& url,
                                           std::string* problem) {
  ClassServer server;
  if (!home.empty()) {
    for (const auto& [name, value] : settings::ReadSettingsLines(home)) {
      if (name == "class_server") server.url = value;
      if (name == "class_password_file") server.password_file = value;
    }
  }
  // An address given by the caller replaces the one from the settings file, but the file's
  // class_password_file still applies to it.
  if (url) server.url = *url;
  if (server.url.empty()) {
    *problem = "no class server (give --server URL or put class_server=... into " +
               (home.empty() ? std::string("veska.conf") : home + "/veska.conf") + ")";
    return std::nullopt;
  }
  // The order is class_password_file, then PGPASSFILE, then .pgpass in HOME; a variable set to an
  // empty string counts as unset. Only the path is chosen here, the file is not opened.
  if (server.password_file.empty()) {
    const char* pgpassfile = env("PGPASSFILE");
    const char* user_home = env("HOME");
    if (pgpassfile != nullptr && *pgpassfile != '\0') {
      server.password_file = pgpassfile;
    } else if (user_home != nullptr && *user_home != '\0') {
      server.password_file = std::string(user_home) + "/.pgpass";
    }
  }
  if (server.password_file.empty()) {
    *problem = "no password file (set HOME, PGPASSFILE or class_password_file=)";
    return std::nullopt;
  }
  return server;
}

// Nothing is opened here. Each call opens its own ReviewHistory and, where needed, its own
// connection, so a Waiting on the caller's thread shares neither with a Send or Pull on the
// worker.
ClassSyncServer::ClassSyncServer(std::string working_directory, ClassServer server,
                                 PhraseBook phrases, FsrsParameters parameters)
    : history_path_(HistoryPath(working_directory)),
      server_(std::move(server)),
      phrases_(std::move(phrases)),
      parameters_(parameters) {}

// A missing database, an unlinked learner and a HistoryError all give nullopt, so the caller
// cannot tell a read failure from a seat without a link.
std::optional<long> ClassSyncServer::Waiting(int learner) {
  std::error_code error;
  if (!std::filesystem::exists(history_path_, error)) return std::nullopt;
  try {
    const ReviewHistory history(history_path_, parameters_, HistoryAccess::kReadOnly);
    const std::optional<Link> link = LinkOf(history, learner);
    if (!link) return std::nullopt;
    // ClassSent is the local record of the server's mark, not a question to the server: rows that
    // were committed there but not yet recorded here still count as waiting until the next Send or
    // Held.
    return history.ClassWaiting(learner, history.ClassSent(learner, link->device));
  } catch (const HistoryError&) {
    return std::nullopt;
  }
}

ClassExchange ClassSyncServer::Send(int learner) {
  const auto refused = [](const char* why) {
    return std::string("nothing sent: ") + why +
           " (the answers stay here and go with the next send)";
  };
  return WithLinkedServer(
      history_path_, parameters_, server_, learner, refused,
      [&](ReviewHistory& history, const Link& link, Connection& db, const std::string& pupil_id) {
        db.ExecScript("BEGIN");
        // Runs with each send; for a device the server knows already it does nothing, where a
        // plain insert would fail and abort the transaction.
        db.Exec("INSERT INTO devices (pupil_id, device) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                {pupil_id, link.device});
        // What a send cut short stored, it stored whole (one transaction); the rows after the
        // newest the server holds go now.
        const std::int64_t held = HeldOnServer(db, pupil_id, link.device);
        // Starts from the server's mark, not the local one. If a send was committed up to 120 but
        // the program ended before recording it locally, the rows from 121 on go now.
        const ClassOutbox outbox = history.ClassOutgoing(learner, held);
        const std::map<CardKey, PhraseWording> wordings = history.CardWordings(learner);
        const Dictionary dictionary = DictionaryOf(phrases_, history, learner);
        long stored = InsertRows(
            db,
            "INSERT INTO reviews (pupil_id, device, seq, phrase, english, russian, direction, "
            "reviewed_at, grade, answer, duration_ms, kind, retired, spoken, affect)",
            outbox.reviews.size(), 13, pupil_id, link.device,
            [&](std::size_t i, std::vector<Value>& params) {
              const ReviewEntry& row = outbox.reviews[i];
              const LivePhrase* phrase = dictionary.Number(row.key.phrase);
              std::string english, russian;
              // The wording the card was asked with goes before the dictionary's present one,
              // which may have been corrected since. When neither is known both texts stay empty,
              // and the receiving device matches the row by number alone.
              if (const auto it = wordings.find(row.key); it != wordings.end()) {
                english = it->second.english;
                russian = it->second.russian;
              } else if (phrase != nullptr) {
                english = phrase->english;
                russian = phrase->russian;
              }
              // The thirteen values must stay in the order of the column list above, seq to
              // affect; the statement binds them by position only.
              params.push_back(std::to_string(row.id));
              params.push_back(std::to_string(row.key.phrase));
              params.push_back(Cp866ToUtf8(english));
              params.push_back(Cp866ToUtf8(russian));
              params.push_back(std::to_string(static_cast<int>(row.key.direction)));
              params.push_back(std::to_string(row.time));
              params.push_back(std::to_string(static_cast<int>(row.grade)));
              params.push_back(Cp866ToUtf8(row.answer));
              params.push_back(std::to_string(row.duration_ms));
              params.push_back(std::to_string(static_cast<int>(row.kind)));
              params.push_back(Bool(row.retired));
              params.push_back(Bool(row.spoken));
              params.push_back(phrase != nullptr ? phrase->affect : "");
            });
        // Added to the same count, so the rows reported to the caller are reviews and changes
        // together.
        stored += InsertRows(
            db,
            "INSERT INTO review_changes (pupil_id, device, seq, change, of_device, "
            "of_seq, changed_at)",
            outbox.changes.size(), 5, pupil_id, link.device,
            [&](std::size_t i, std::vector<Value>& params) {
              const ClassChange& change = outbox.changes[i];
              params.push_back(std::to_string(change.seq));
              params.push_back(std::to_string(static_cast<int>(change.change)));
              // An empty of_device means this device. It is written out by name, since on the
              // server the row is read by other devices, for which an empty name would not say
              // whose review it concerns.
              params.push_back(change.of_device.empty() ? link.device : change.of_device);
              params.push_back(std::to_string(change.of_seq));
              params.push_back(std::to_string(change.time));
            });
        // The teacher's report reads the cards' states, stored with the reviews that moved
        // them by a class database that keeps them.
        if (ClassSchemaVersionOf(db) >= kClassCardsVersion) {
          // Done before the COMMIT, so the card states and the reviews that moved them become
          // visible together or not at all.
          StoreCardStates(db, pupil_id, link.device,
                          CardsOfReviews(history, learner, outbox.reviews, wordings));
        }
        // The commit comes before SetClassSent: in the other order a failed commit would leave
        // rows marked as sent that the server lacks, and Waiting would no longer count them.
        db.ExecScript("COMMIT");
        std::int64_t newest = held;
        // back() is the newest row only while the outbox lists are in ascending order. With 120
        // held, reviews up to 130 and changes up to 128, the new mark is 130; with nothing to send
        // it stays at 120.
        if (!outbox.reviews.empty()) newest = std::max(newest, outbox.reviews.back().id);
        if (!outbox.changes.empty()) newest = std::max(newest, outbox.changes.back().seq);
        history.SetClassSent(learner, link.device, newest);
        ClassExchange exchange;
        exchange.reached = true;
        exchange.rows = stored;
        return exchange;
      });
}

// Sends nothing: it counts the device's reviews on the server and sets the local mark to what the
// server holds. The count leaves out changes, while the mark takes them into account.
ClassExchange ClassSyncServer::Held(int learner) {
  const auto refused = [](const char* why) { return std::string("the server refused: ") + why; };
  return WithLinkedServer(
      history_path_, parameters_, server_, learner, refused,
      [&](ReviewHistory& history, const Link& link, Connection& db, const std::string& pupil_id) {
        const postgres::Rows count =
            db.Exec("SELECT count(*) FROM reviews WHERE pupil_id = $1 AND device = $2",
                    {pupil_id, link.device});
        history.SetClassSent(learner, link.device, HeldOnServer(db, pupil_id, link.device));
        ClassExchange exchange;
        exchange.reached = true;
        exchange.rows = std::stol(*count.rows.at(0).at(0));
        return exchange;
      });
}

ClassExchange ClassSyncServer::Pull(int learner) {
  const auto refused = [](const char* why) { return std::string("nothing received: ") + why; };
  return WithLinkedServer(
      history_path_, parameters_, server_, learner, refused,
      [&](ReviewHistory& history, const Link& link, Connection& db, const std::string& pupil_id) {
        postgres::Rows reviews, changes;
        const std::map<std::string, std::int64_t> marks = history.ClassReceived(learner);
        {
          // The two lists run in parallel, one device and its mark at the same index; the query's
          // unnest pairs them up again.
          std::vector<std::string> devices, seqs;
          for (const auto& [device, seq] : marks) {
            devices.push_back(device);
            seqs.push_back(std::to_string(seq));
          }
          const std::vector<Value> params{pupil_id, link.device, TextArray(devices),
                                          TextArray(seqs)};
          // One snapshot for both, so that no row of a device is passed over by a mark taken
          // from a change sent after it.
          db.ExecScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
          // With a mark of 50 for one device its rows from 51 on come; a device without a mark
          // falls back to 0 and sends everything. This seat's own device is left out. The order by
          // seq matters below, where the first row met with a missing phrase must be the device's
          // lowest.
          const std::string after =
              " WHERE pupil_id = $1 AND device <> $2 AND seq > coalesce((SELECT m.seq FROM "
              "unnest($3::text[], $4::bigint[]) AS m(device, seq) WHERE m.device = t.device), 0) "
              "ORDER BY device, seq";
          reviews = db.Exec(
              "SELECT device, seq, phrase, english, russian, direction, reviewed_at, grade, "
              "answer, "
              "duration_ms, kind, retired, spoken, affect FROM reviews AS t" +
                  after,
              params);
          changes = db.Exec(
              "SELECT device, seq, change, of_device, of_seq, changed_at FROM review_changes AS t" +
                  after,
              params);
          // The read transaction ends before the rows are worked through, so the server does not
          // hold the snapshot open during the local work.
          db.ExecScript("COMMIT");
        }
        const Dictionary dictionary = DictionaryOf(phrases_, history, learner);
        ClassIntake intake;
        std::map<std::string, std::int64_t> first_missing;
        std::set<std::pair<std::string, std::string>> named;
        ClassExchange exchange;
        const auto text = [](const Value& value) { return value.value_or(""); };
        for (const std::vector<Value>& row : reviews.rows) {
          const std::string device = text(row[0]);
          const std::int64_t seq = std::stoll(text(row[1]));
          // The mark is raised before any test, so a row passed over below does not by itself come
          // back with the next pull.
          std::int64_t& mark = intake.received[device];
          mark = std::max(mark, seq);
          const int number = std::stoi(text(row[2]));
          const int direction = std::stoi(text(row[5]));
          const int grade = std::stoi(text(row[7]));
          const int kind = std::stoi(text(row[10]));
          // A row no trainer makes (written by hand on the server) is passed over.
          if (direction < 0 || direction > 1 || grade < 1 || grade > 4 || kind < 0 || kind > 2) {
            continue;
          }
          // A wording that code page 866 cannot express becomes empty; when both do, Match goes by
          // the number alone.
          const std::string english = Utf8ToCp866(text(row[3])).value_or("");
          const std::string russian = Utf8ToCp866(text(row[4])).value_or("");
          const bool retired = text(row[11]) == "t";
          const LivePhrase* phrase = dictionary.Match(number, english, russian);
          if (phrase == nullptr) {
            // A retired row counts nowhere, and a row without wordings names no phrase to add.
            if (retired || (english.empty() && russian.empty())) continue;
            // Only the first such row counts, and the rows arrive in seq order, so this is the
            // lowest number that must be fetched again.
            if (!first_missing.contains(device)) first_missing[device] = seq;
            // A wording missing from many rows, or from several devices, is listed once, with the
            // affect and number of the first row that named it.
            if (named.insert({english, russian}).second) {
              exchange.missing.push_back({english, russian, text(row[13]), number});
            }
            continue;
          }
          PulledReview pulled;
          ReviewEntry& entry = pulled.entry;
          // The card is filed under this dictionary's number, which may differ from the row's: a
          // phrase numbered 57 on the other device can be 12 here.
          entry.key = {learner, phrase->number, static_cast<Direction>(direction)};
          entry.time = std::stoll(text(row[6]));
          entry.grade = static_cast<Grade>(grade);
          // An answer that does not convert becomes one question mark per UTF-8 byte, so it is not
          // taken for an empty answer.
          entry.answer = Utf8ToCp866(text(row[8])).value_or(std::string(text(row[8]).size(), '?'));
          entry.duration_ms = std::stoi(text(row[9]));
          entry.kind = static_cast<ReviewKind>(kind);
          entry.retired = retired;
          entry.spoken = text(row[12]) == "t";
          // Device and sequence number together name the row as the server knows it, the same pair
          // by which a change refers to a review.
          entry.origin = device;
          entry.origin_seq = seq;
          pulled.wording = {phrase->number, phrase->english, phrase->russian};
          intake.reviews.push_back(std::move(pulled));
        }
        for (const std::vector<Value>& row : changes.rows) {
          ClassChange change;
          change.device = text(row[0]);
          change.seq = std::stoll(text(row[1]));
          const int kind = std::stoi(text(row[2]));
          if (kind != 1 && kind != 2) continue;
          change.change = static_cast<ClassChangeKind>(kind);
          change.of_device = text(row[3]);
          change.of_seq = std::stoll(text(row[4]));
          change.time = std::stoll(text(row[5]));
          // Changes raise the same mark as the reviews of their device, whichever of the two is
          // newer.
          std::int64_t& mark = intake.received[change.device];
          mark = std::max(mark, change.seq);
          intake.changes.push_back(std::move(change));
        }
        // A device's rows after its first one of a missing phrase come again with the next
        // pull; those taken now are not taken twice.
        for (const auto& [device, seq] : first_missing) intake.received[device] = seq - 1;
        // With a mark of 50, rows 51 to 60 and the first missing phrase at 55, the mark becomes 54
        // and the next pull reads 55 to 60 again. The maximum with the old mark keeps it from ever
        // moving back.
        for (auto& [device, seq] : intake.received) {
          if (const auto had = marks.find(device); had != marks.end())
            seq = std::max(seq, had->second);
        }
        exchange.rows = history.TakeIn(learner, link.device, intake, after_pulled_row_);
        // reached is true even when phrases are missing, so a caller has to look at `missing` too,
        // add those phrases and pull again for the rows held back.
        exchange.reached = true;
        return exchange;
      });
}

// Makes no connection, so a wrong address or password shows only at the first exchange. Held is
// not part of the ClassSync interface returned here; using it takes a ClassSyncServer.
std::unique_ptr<ClassSync> OpenClassSync(std::string working_directory, ClassServer server,
                                         PhraseBook phrases, FsrsParameters parameters) {
  return std::make_unique<ClassSyncServer>(std::move(working_directory), std::move(server),
                                           std::move(phrases), parameters);
}

}  // namespace veska::learning
