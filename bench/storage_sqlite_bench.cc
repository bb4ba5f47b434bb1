// The phrase file against SQLite on the same data, at 10 000 and 99 999 phrases: adding
// one phrase at a time, ordered scans by each key, direct and positioned lookups, deleting
// a tenth and adding it back, and rebuilding the three keys. Each figure is printed with
// its ratio VESKA/SQLite and the goal it is held to; the peak memory of the key rebuild is
// measured in a forked child, with the default sort budget and with one small enough to
// make the sort spill runs to the .KTP scratch file.
//
// SQLite runs with journal_mode=WAL and synchronous=OFF, since neither side syncs, and
// every insert and delete is its own transaction, as the trainer writes one phrase at a
// time. Its table has a unique index on the number and indexes on the English first half
// (COLLATE NOCASE, like the case-insensitive key) and on the affect code.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_util.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "platform/real_clock.h"
#include "storage/errors.h"
#include "storage/fileops.h"
#include "storage/keybuild.h"
#include "storage/records.h"
#include "tests/support/forwarding_file_system.h"

namespace {

using veska::bench::PrintVersus;
using veska::bench::SecondsOf;
using namespace veska::storage;

// Puts the same generated phrases through the VESKA engine and through SQLite, and compares the
// times step by step. RunSize does this for one file size: it adds, scans, looks up, deletes, adds
// back and rebuilds, each step relying on the contents the previous one left. The engine reaches
// its files through CountingFileSystem, whose counters are copied before and after a step to give
// the calls per operation. The memory runs come last, in child processes, after the engine has
// closed. main runs two sizes and compares their cost per add; a missed goal is printed, while a
// wrong result stops the bench through Fail.
constexpr char kOwner[] = "BENCHOWNER12";
// The same number of lookups at both sizes, so their lookup times cover equal work and can be
// compared directly.
constexpr int kProbes = 10000;
// Small enough that every key of 99 999 phrases is sorted in several runs on the scratch file.
constexpr std::size_t kSpillBudget = std::size_t{256} << 10;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "storage_sqlite_bench: %s\n", what.c_str());
  std::exit(1);
}

// --- I/O accounting ----------------------------------------------------------------------

// Counts the engine's host calls, and the largest extent written to a .KTP scratch file,
// so that the figures can say how many reads and writes each operation costs.
struct IoCounts {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  // A high-water mark, not a sum: writing the same stretch of the scratch file twice does not
  // raise it.
  std::uint64_t scratch_bytes = 0;
};

// Wraps an open file, owns it, and passes calls on with their status unchanged. The counters
// belong to the file system that opened it, so that file system must outlive the file.
class CountingFile : public veska::File {
 public:
  CountingFile(std::unique_ptr<veska::File> inner, IoCounts& counts, bool scratch)
      : inner_(std::move(inner)), counts_(counts), scratch_(scratch) {}
  veska::IoStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                         std::size_t* got) override {
    // Counts calls, not bytes, and counts before forwarding, so a failed read is included.
    ++counts_.reads;
    return inner_->ReadAt(offset, buffer, n, got);
  }
  veska::IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
    ++counts_.writes;
    if (scratch_)
      counts_.scratch_bytes = std::max<std::uint64_t>(counts_.scratch_bytes, offset + n);
    return inner_->WriteAt(offset, buffer, n);
  }
  // Truncate, Size and Sync pass through uncounted; the printed figures cover reads and writes
  // alone.
  veska::IoStatus Truncate(std::uint64_t size) override { return inner_->Truncate(size); }
  veska::IoStatus Size(std::uint64_t* size) override { return inner_->Size(size); }
  veska::IoStatus Sync() override { return inner_->Sync(); }

 private:
  std::unique_ptr<veska::File> inner_;
  IoCounts& counts_;
  bool scratch_;
};

// Overrides Open, where each opened file gets its counting wrapper, and leaves other calls to the
// forwarding base. The files of one instance share one set of counters.
class CountingFileSystem : public veska::testing::ForwardingFileSystem {
 public:
  CountingFileSystem() : ForwardingFileSystem(veska::HostFileSystem()) {}
  veska::IoStatus Open(const std::string& path, veska::OpenMode mode,
                       std::unique_ptr<veska::File>* file) override {
    // Opens into a local first, so on failure the caller's pointer is left untouched and no
    // wrapper is built around a missing file.
    std::unique_ptr<veska::File> inner;
    veska::IoStatus status = ForwardingFileSystem::Open(path, mode, &inner);
    if (status.ok()) {
      // The length test has to come first: for a path shorter than four characters, path.size() -
      // 4 would wrap round to a huge position.
      const bool scratch = path.size() >= 4 && path.compare(path.size() - 4, 4, ".KTP") == 0;
      *file = std::make_unique<CountingFile>(std::move(inner), counts_, scratch);
    }
    return status;
  }

  // Gives a reference to the live counters. Callers that store the result in an IoCounts value
  // take a snapshot, which is what the before and after figures need.
  IoCounts& counts() { return counts_; }

 private:
  IoCounts counts_;
};

// Prints the engine's host calls per operation since `before`.
void PrintIo(const char* what, const IoCounts& before, const IoCounts& after, int operations) {
  // `operations` divides both differences, so it must not be zero.
  std::printf("  %-34s VESKA host calls/op: %.2f reads, %.2f writes\n", what,
              double(after.reads - before.reads) / operations,
              double(after.writes - before.writes) / operations);
}

// --- the data ------------------------------------------------------------------------------

struct Phrase {
  std::string number;  // five digits
  std::string english;
  std::string russian;  // code page 866
  std::string affect;   // 01 .. 80
};

// Joins random words with single spaces into a text of 12 to 70 bytes.
std::string PickWords(std::mt19937& rng, const std::vector<std::string>& words) {
  std::uniform_int_distribution<int> count(3, 9);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::string text;
  for (int n = count(rng); n > 0 || text.size() < 12; --n) {
    if (!text.empty()) text += ' ';
    text += words[pick(rng)];
  }
  // 70 bytes are two fields of 35. Nine long words can exceed that, so the cut may fall inside a
  // word or just after a space.
  return text.substr(0, 70);
}

std::vector<std::string> RussianWords(std::mt19937& rng) {
  // Lower-case Cyrillic in code page 866: а..п at 0xA0, р..я at 0xE0.
  std::uniform_int_distribution<int> letter(0, 31);
  std::uniform_int_distribution<int> length(2, 9);
  std::vector<std::string> words(300);
  for (std::string& word : words) {
    for (int n = length(rng); n > 0; --n) {
      // Code page 866 keeps other characters between the two runs of lower-case letters, hence the
      // jump: 15 gives 0xAF and 16 gives 0xE0.
      int l = letter(rng);
      word += static_cast<char>(l < 16 ? 0xA0 + l : 0xE0 + l - 16);
    }
  }
  return words;
}

std::vector<Phrase> MakePhrases(int count, std::uint32_t seed) {
  static const std::vector<std::string> kEnglish = {
      "I",        "you",     "we",    "they",   "would", "rather", "not",    "talk",    "about",
      "it",       "never",   "mind",  "what",   "a",     "lovely", "day",    "how",     "dare",
      "you",      "that",    "is",    "so",     "kind",  "of",     "me",     "thank",   "really",
      "do",       "believe", "this",  "could",  "be",    "worse",  "get",    "out",     "here",
      "well",     "done",    "sorry", "for",    "your",  "loss",   "cheer",  "up",      "don't",
      "worry",    "please",  "stop",  "Oh",     "my",    "God",    "Look",   "at",      "Come",
      "on",       "Who",     "cares", "Enough", "Great", "news",   "Watch",  "out",     "Help",
      "Honestly", "Nobody",  "knows", "the",    "truth", "anyway", "always", "perhaps", "tomorrow"};
  // Words, order, texts and affect codes come from this one generator in turn, so an extra draw
  // anywhere changes all the data after it.
  std::mt19937 rng(seed);
  const std::vector<std::string> russian = RussianWords(rng);
  std::vector<int> numbers(count);
  std::iota(numbers.begin(), numbers.end(), 1);
  // Each number from 1 to count occurs once, which the unique index needs, but in random order, so
  // adding does not simply append to the number key.
  std::shuffle(numbers.begin(), numbers.end(), rng);
  std::uniform_int_distribution<int> affect(1, 80);
  std::vector<Phrase> phrases(count);
  // Room for the five digits of the largest number, 99 999, and the terminating zero.
  char digits[8];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%05d", numbers[i]);
    phrases[i].number = digits;
    phrases[i].english = PickWords(rng, kEnglish);
    phrases[i].russian = PickWords(rng, russian);
    std::snprintf(digits, sizeof digits, "%02d", affect(rng));
    phrases[i].affect = digits;
  }
  return phrases;
}

// Returns a view into `text`, which must outlive it. A text of 50 bytes gives halves of 35 and 15.
std::string_view Half(const std::string& text, int half) {
  std::string_view view(text);
  if (half == 0) return view.substr(0, 35);
  // substr throws when its start lies past the end, so a text too short for a second half gets an
  // empty view instead.
  return view.size() > 35 ? view.substr(35) : std::string_view{};
}

// The 35-character field as the key sees it, for SQLite: trailing spaces dropped.
std::string Field(const std::string& text, int half) {
  // A phrase whose 35th character is a space gives 34 characters here. The result is a string of
  // its own, as Statement::Bind takes.
  return std::string(TrimRight(Half(text, half)));
}

// --- VESKA side ----------------------------------------------------------------------------

void FillBuffer(Engine& engine, const Phrase& p) {
  // The buffer still holds the previous record, so it is emptied before the new fields go in.
  engine.PHR.Clear();
  AssignText(engine.PHR.NUMBER(), p.number);
  // Mind the names: the English text goes into the PHR_RUSS fields and the Russian into PHR_ENGL.
  // The SQLite columns russ1 to engl2 follow the same arrangement.
  AssignText(engine.PHR.PHR_RUSS1(), Half(p.english, 0));
  AssignText(engine.PHR.PHR_RUSS2(), Half(p.english, 1));
  AssignText(engine.PHR.PHR_ENGL1(), Half(p.russian, 0));
  AssignText(engine.PHR.PHR_ENGL2(), Half(p.russian, 1));
  AssignText(engine.PHR.R_PROKL(), p.affect);
}

// Stops the bench on an unexpected code, so that a failed operation never passes as a fast one.
void MustBe(int code, int expected, const char* what) {
  if (code != expected) {
    Fail(std::string(what) + " returned " + std::to_string(code) + ", expected " +
         std::to_string(expected));
  }
}

// Reads every phrase in the order of `key`; returns how many were read.
int VeskaScan(Engine& engine, int key, std::uint64_t* checksum) {
  // SET without a value starts the walk at the beginning of the key. Any non-zero code from NEXT
  // ends it, an error as much as the end of the file, so callers must compare the returned count
  // with the expected one.
  engine.PHRASE.SET(key);
  int count = 0;
  while (engine.PHRASE.NEXT() == 0) {
    *checksum += engine.PHR.data[0] + engine.PHR.data[146];
    ++count;
  }
  return count;
}

// --- SQLite side ---------------------------------------------------------------------------

class Sqlite {
 public:
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Fail("sqlite3_open " + path);
  }
  // The statements in RunSize are declared after their database and so are finalized before it
  // closes.
  ~Sqlite() { sqlite3_close_v2(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      // Copied before sqlite3_free, because Fail does not return and the message could not be
      // released after it.
      std::string text = message ? message : "?";
      sqlite3_free(message);
      Fail(std::string("sqlite: ") + sql + ": " + text);
    }
  }
  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Owns one prepared statement for repeated use, so parsing and planning are paid once, outside the
// timed loops. Bind the parameters, then call Run, which leaves the statement ready for the next
// round.
class Statement {
 public:
  Statement(Sqlite& db, const char* sql) {
    // The persistent flag tells SQLite that the statement will be kept and reused many times.
    if (sqlite3_prepare_v3(db.db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
        SQLITE_OK) {
      Fail(std::string("prepare: ") + sql + ": " + sqlite3_errmsg(db.db()));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not live until Run.
    // Indexes start at 1.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Steps to the end; returns the rows seen, folding a byte of each into `checksum`.
  int Run(std::uint64_t* checksum = nullptr) {
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
      ++rows;
      if (checksum) {
        // Touch the columns as the trainer would read a whole record.
        for (int c = 0; c < sqlite3_column_count(stmt_); ++c) {
          // A NULL column gives a null pointer. An empty text gives a pointer to its terminating
          // zero, which adds nothing to the sum.
          const unsigned char* text = sqlite3_column_text(stmt_, c);
          if (text) *checksum += text[0];
        }
      }
    }
    // The loop ends on any code but SQLITE_ROW; only SQLITE_DONE means that the statement
    // completed.
    if (rc != SQLITE_DONE) Fail(std::string("step: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    sqlite3_reset(stmt_);
    // A reset alone keeps the old bindings. Clearing them sets the parameters to NULL, so each
    // round has to bind its values again.
    sqlite3_clear_bindings(stmt_);
    return rows;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Shared by the set-up and the rebuild, so both make the same three indexes. The names must match
// the DROP statements in SqliteRebuild.
constexpr const char* kCreateIndexes[] = {
    "CREATE UNIQUE INDEX phrase_kl ON phrase(number)",
    "CREATE INDEX phrase_alph ON phrase(russ1)",
    "CREATE INDEX phrase_affect ON phrase(prokl)",
};

void SqliteSetUp(Sqlite& db) {
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec("PRAGMA synchronous=OFF");
  db.Exec(
      "CREATE TABLE phrase(number TEXT NOT NULL, russ1 TEXT COLLATE NOCASE, russ2 TEXT, "
      "engl1 TEXT, engl2 TEXT, prokl TEXT COLLATE NOCASE)");
  // The indexes exist before the first row, so each insert pays for keeping all three up to date.
  for (const char* sql : kCreateIndexes) db.Exec(sql);
}

void SqliteRebuild(Sqlite& db) {
  db.Exec("DROP INDEX phrase_kl");
  db.Exec("DROP INDEX phrase_alph");
  db.Exec("DROP INDEX phrase_affect");
  for (const char* sql : kCreateIndexes) db.Exec(sql);
}

void SqliteInsert(Statement& insert, const Phrase& p) {
  // The numbers follow the order of the columns in CREATE TABLE, since the INSERT names none.
  insert.Bind(1, p.number)
      .Bind(2, Field(p.english, 0))
      .Bind(3, Field(p.english, 1))
      .Bind(4, Field(p.russian, 0))
      .Bind(5, Field(p.russian, 1))
      .Bind(6, p.affect)
      .Run();
}

// --- one size ------------------------------------------------------------------------------

struct SizeResult {
  // The cost of one add in microseconds, kept so that main can set the two sizes against each
  // other.
  double veska_add_us = 0;
  double sqlite_add_us = 0;
  bool goals_met = true;
};

SizeResult RunSize(int count, bool check_memory) {
  SizeResult result;
  // The seed depends on the count alone, so a size gets the same phrases each time on the same
  // library. The probes below use a second generator and do not disturb them.
  const std::vector<Phrase> phrases = MakePhrases(count, 20240u + count);
  std::mt19937 rng(7u + count);
  std::vector<int> probes(kProbes);
  std::uniform_int_distribution<int> any(0, count - 1);
  // Indexes into `phrases`, drawn with repetition, so a phrase may be looked up more than once.
  for (int& p : probes) p = any(rng);
  std::vector<int> doomed(count);
  std::iota(doomed.begin(), doomed.end(), 0);
  std::shuffle(doomed.begin(), doomed.end(), rng);
  // Shuffling all the indexes and keeping the first tenth gives distinct ones, so no phrase is
  // deleted twice. For 99 999 phrases that is 9999.
  doomed.resize(count / 10);

  // Declared ahead of the database and the engine, so both are destroyed, and their files closed,
  // before the directory object goes.
  veska::bench::TempDir dir("veska-bench-");
  std::filesystem::create_directory(dir.path() + "/DAT");
  CountingFileSystem fs;
  veska::RealClock clock;
  veska::AbortingCriticalErrorHandler prompt;
  Sqlite db(dir.path() + "/phrase.sqlite");
  SqliteSetUp(db);
  Statement insert(db, "INSERT INTO phrase VALUES(?1, ?2, ?3, ?4, ?5, ?6)");

  std::printf("\n%d phrases\n", count);
  bool& met = result.goals_met;
  {
    Engine engine(fs, clock, &prompt, kOwner, dir.path());
    // Finding no file shows that the directory starts empty, so the adds below are not made on top
    // of older records.
    MustBe(engine.PHRASE.OPEN(), err::kFileNotFound, "OPEN of a missing file");
    MustBe(engine.PHRASE.CREATE(), err::kOk, "CREATE");

    // Adding, one phrase (one transaction) at a time.
    IoCounts io = fs.counts();
    double veska_add = SecondsOf([&] {
      for (const Phrase& p : phrases) {
        FillBuffer(engine, p);
        MustBe(engine.PHRASE.ADD(), err::kOk, "ADD");
      }
    });
    // SQLite does its own file access outside `fs`, so the counters hold the engine's calls alone.
    IoCounts io_after = fs.counts();
    double sqlite_add = SecondsOf([&] {
      for (const Phrase& p : phrases) SqliteInsert(insert, p);
    });
    result.veska_add_us = veska_add * 1e6 / count;
    result.sqlite_add_us = sqlite_add * 1e6 / count;
    // &= evaluates its right side even when a goal has already been missed, so the line is still
    // printed; && would skip it.
    met &= PrintVersus("add all, one at a time", veska_add, sqlite_add, 1.0, count);
    PrintIo("add", io, io_after, count);

    // Ordered scans by each key.
    struct ScanCase {
      const char* what;
      int key;
      const char* sql;
    };
    // Both `sql` orders that end in rowid settle ties by insertion. Ties are common by affect: 80
    // codes over 99 999 phrases leave about 1250 to a code.
    const ScanCase scans[] = {
        {"scan by number (PHR:KL)", kPhrKL, "SELECT * FROM phrase ORDER BY number"},
        {"scan by English (PHR:ALPH)", kPhrALPH, "SELECT * FROM phrase ORDER BY russ1, rowid"},
        {"scan by affect (PHR:AFFECT)", kPhrAFFECT, "SELECT * FROM phrase ORDER BY prokl, rowid"},
    };
    for (const ScanCase& scan : scans) {
      std::uint64_t veska_sum = 0, sqlite_sum = 0;
      int veska_rows = 0, sqlite_rows = 0;
      io = fs.counts();
      double veska_s = SecondsOf([&] { veska_rows = VeskaScan(engine, scan.key, &veska_sum); });
      io_after = fs.counts();
      // Prepared before the clock starts, so the SQLite figure covers stepping through the rows
      // only.
      Statement select(db, scan.sql);
      double sqlite_s = SecondsOf([&] { sqlite_rows = select.Run(&sqlite_sum); });
      // The times are comparable only if both sides read the whole file.
      if (veska_rows != count || sqlite_rows != count) {
        Fail(std::string(scan.what) + ": " + std::to_string(veska_rows) + " / " +
             std::to_string(sqlite_rows) + " rows");
      }
      met &= PrintVersus(scan.what, veska_s, sqlite_s, 0.5, count);
      PrintIo("  per NEXT", io, io_after, count);
    }

    // Lookups by number.
    Statement by_number(db, "SELECT * FROM phrase WHERE number = ?1");
    std::uint64_t sum = 0;
    io = fs.counts();
    double veska_get = SecondsOf([&] {
      for (int i : probes) {
        // Only the number is set, so whatever else the buffer holds after the lookup came from the
        // file.
        engine.PHR.Clear();
        AssignText(engine.PHR.NUMBER(), phrases[i].number);
        MustBe(engine.PHRASE.GET_BY_KEY(kPhrKL), err::kOk, "GET by PHR:KL");
        sum += engine.PHR.data[146];
      }
    });
    io_after = fs.counts();
    double sqlite_get = SecondsOf([&] {
      for (int i : probes) {
        if (by_number.Bind(1, phrases[i].number).Run(&sum) != 1) Fail("SELECT by number");
      }
    });
    met &= PrintVersus("lookup by number (GET by PHR:KL)", veska_get, sqlite_get, 1.0, kProbes);
    PrintIo("  per lookup", io, io_after, kProbes);

    // Positioned lookups: SET(key, key) on a value, then one NEXT, as a locator does.
    struct SeekCase {
      const char* what;
      int key;
      const char* sql;
    };
    const SeekCase seeks[] = {
        {"SET_AT+NEXT by English (ALPH)", kPhrALPH,
         "SELECT * FROM phrase WHERE russ1 >= ?1 ORDER BY russ1, rowid LIMIT 1"},
        {"SET_AT+NEXT by affect (AFFECT)", kPhrAFFECT,
         "SELECT * FROM phrase WHERE prokl >= ?1 ORDER BY prokl, rowid LIMIT 1"},
    };
    for (const SeekCase& seek : seeks) {
      Statement select(db, seek.sql);
      io = fs.counts();
      double veska_s = SecondsOf([&] {
        for (int i : probes) {
          // Filled anew for each probe, since NEXT loads a record into this same buffer. SET_AT
          // then takes its key value from it.
          FillBuffer(engine, phrases[i]);
          engine.PHRASE.SET_AT(seek.key);
          MustBe(engine.PHRASE.NEXT(), err::kOk, "NEXT after SET_AT");
          sum += engine.PHR.data[0];
        }
      });
      io_after = fs.counts();
      double sqlite_s = SecondsOf([&] {
        for (int i : probes) {
          // The value must belong to the column the query compares: the first half of the English
          // for ALPH, otherwise the affect code. The probed phrase is in the table, so at least
          // one row qualifies.
          const std::string value =
              seek.key == kPhrALPH ? Field(phrases[i].english, 0) : phrases[i].affect;
          if (select.Bind(1, value).Run(&sum) != 1) Fail(seek.sql);
        }
      });
      met &= PrintVersus(seek.what, veska_s, sqlite_s, 1.0, kProbes);
      PrintIo("  per probe", io, io_after, kProbes);
    }

    // The trainer's browses ask the engine to cache key nodes; the same walks with it.
    for (int key : {kPhrKL, kPhrALPH, kPhrAFFECT}) engine.PHRASE.CACHE(key, 0.25);
    {
      io = fs.counts();
      int rows = 0;
      double veska_s = SecondsOf([&] { rows = VeskaScan(engine, kPhrALPH, &sum); });
      io_after = fs.counts();
      if (rows != count) Fail("cached scan");
      std::printf("  %-34s VESKA %9.1f ms\n", "scan by English, CACHE(0.25)", veska_s * 1e3);
      PrintIo("  per NEXT", io, io_after, count);
      io = fs.counts();
      veska_s = SecondsOf([&] {
        for (int i : probes) {
          engine.PHR.Clear();
          AssignText(engine.PHR.NUMBER(), phrases[i].number);
          MustBe(engine.PHRASE.GET_BY_KEY(kPhrKL), err::kOk, "GET by PHR:KL");
        }
      });
      io_after = fs.counts();
      std::printf("  %-34s VESKA %9.1f ms\n", "lookup by number, CACHE(0.25)", veska_s * 1e3);
      PrintIo("  per lookup", io, io_after, kProbes);
    }
    // Covers the same three keys as the CACHE calls, ahead of the delete and add figures.
    for (int key : {kPhrKL, kPhrALPH, kPhrAFFECT}) engine.PHRASE.FREE(key);

    // Deleting a tenth, one at a time, and adding the same phrases back.
    Statement remove(db, "DELETE FROM phrase WHERE number = ?1");
    const int tenth = static_cast<int>(doomed.size());
    io = fs.counts();
    double veska_delete = SecondsOf([&] {
      for (int i : doomed) {
        engine.PHR.Clear();
        AssignText(engine.PHR.NUMBER(), phrases[i].number);
        // DELETE acts on the record last read, so a lookup by number has to come first. It is part
        // of the timed figure, as SQLite's DELETE also has to find its row.
        MustBe(engine.PHRASE.GET_BY_KEY(kPhrKL), err::kOk, "GET before DELETE");
        MustBe(engine.PHRASE.DELETE(), err::kOk, "DELETE");
      }
    });
    io_after = fs.counts();
    double sqlite_delete = SecondsOf([&] {
      for (int i : doomed) remove.Bind(1, phrases[i].number).Run();
    });
    // No goal of its own: deleting is measured to show what the re-adding pays for.
    PrintVersus("delete 10 % (lookup + DELETE)", veska_delete, sqlite_delete, 0, tenth);
    PrintIo("  per delete", io, io_after, tenth);
    io = fs.counts();
    double veska_readd = SecondsOf([&] {
      // The numbers were freed by the deletes above, so neither side meets a duplicate. Afterwards
      // the file holds `count` records again, which is checked below.
      for (int i : doomed) {
        FillBuffer(engine, phrases[i]);
        MustBe(engine.PHRASE.ADD(), err::kOk, "ADD into a freed slot");
      }
    });
    io_after = fs.counts();
    double sqlite_readd = SecondsOf([&] {
      for (int i : doomed) SqliteInsert(insert, phrases[i]);
    });
    met &= PrintVersus("add the 10 % back", veska_readd, sqlite_readd, 1.0, tenth);
    PrintIo("  per add", io, io_after, tenth);
    if (engine.PHRASE.RECORDS() != static_cast<std::uint32_t>(count)) Fail("RECORDS after re-add");

    // Rebuilding all three keys.
    io = fs.counts();
    double veska_build = SecondsOf([&] { MustBe(engine.PHRASE.BUILD(), err::kOk, "BUILD"); });
    io_after = fs.counts();
    double sqlite_build = SecondsOf([&] { SqliteRebuild(db); });
    met &= PrintVersus("rebuild 3 keys (BUILD / reindex)", veska_build, sqlite_build, 0.5);
    std::printf("  %-34s VESKA host calls: %llu reads, %llu writes\n", "  BUILD",
                static_cast<unsigned long long>(io_after.reads - io.reads),
                static_cast<unsigned long long>(io_after.writes - io.writes));
    engine.CloseAll();
  }

  if (check_memory) {
    // Peak memory of the rebuild alone, each in a child of its own. The parent's engine is
    // closed: the child's open takes the write lock afresh.
    auto veska_build = [&](std::size_t budget) {
      return veska::bench::PeakInChild([&] {
        // Fresh counters for each child, so scratch_bytes reflects this build alone.
        CountingFileSystem child_fs;
        Engine engine(child_fs, clock, &prompt, kOwner, dir.path());
        if (budget == kDefaultBuildMemory) return engine.PHRASE.BUILD() == err::kOk;
        // BUILD always sorts within the default budget; a smaller one means building the
        // keys directly from the records as BUILD does, beside the engine's own key files.
        if (engine.PHRASE.OPEN() != err::kOk) return false;
        DataFile& data = *engine.PHRASE.data_file();
        const FileDecl& decl = PhraseDecl();
        // Hands the records to a visitor as they are scanned. Collecting them in a container first
        // would add to the peak being measured.
        const RecordSource source = [&](const RecordVisitor& visit) { data.ScanRecords(visit); };
        const std::string base = dir.path() + "/DAT/SPILL";
        std::vector<KeyTarget> targets;
        for (const KeyDecl& key : decl.keys) {
          // Keeps pointers to the key declarations, so `decl` must stay alive until BuildKeys
          // returns. Key number 1 is written to SPILL.K01.
          targets.push_back({&key, base + ".K0" + std::to_string(key.key_number)});
        }
        DuplicatesReport report(child_fs, base + ".BLD", &prompt);
        // The scratch file's name has to end in .KTP, or CountingFileSystem would not track its
        // size.
        BuildKeys(child_fs, targets, source, data.header().record_count,
                  dir.path() + "/DAT/PHRASE.KTP", report, &prompt, budget);
        report.Close();
        std::printf("  small budget: runs spilled, largest .KTP scratch file %.2f MiB\n",
                    child_fs.counts().scratch_bytes / 1048576.0);
        // Empties the child's stdio buffer while it still runs; a process that ends through _exit
        // would lose the line.
        std::fflush(stdout);
        // If nothing reached the scratch file, the small budget did not force a spill and the
        // figure would be mislabelled, so the child reports failure.
        return child_fs.counts().scratch_bytes > 0;
      });
    };
    const double goal_mib = 16;
    for (std::size_t budget : {kDefaultBuildMemory, kSpillBudget}) {
      veska::bench::ChildPeak peak = veska_build(budget);
      if (!peak.ok) Fail("rebuild in the child failed");
      const double mib = peak.peak_kib / 1024.0;
      // The limit itself passes: 16 384 KiB is exactly 16 MiB and meets the goal.
      const bool within = mib <= goal_mib;
      met &= within;
      std::printf(
          "  rebuild peak, budget %6zu KiB       VESKA %7.2f MiB (%.1f ms)  goal <= %.0f MiB %s\n",
          budget >> 10, mib, peak.seconds * 1e3, goal_mib, within ? "met" : "MISSED");
    }
    // The child opens a connection of its own, because a SQLite connection must not be carried
    // across a fork. The result is printed for comparison and does not touch `met`.
    veska::bench::ChildPeak sqlite_peak = veska::bench::PeakInChild([&] {
      Sqlite child_db(dir.path() + "/phrase.sqlite");
      SqliteRebuild(child_db);
      return true;
    });
    if (!sqlite_peak.ok) Fail("SQLite reindex in the child failed");
    std::printf("  reindex peak (for comparison)      SQLite %6.2f MiB (%.1f ms)\n",
                sqlite_peak.peak_kib / 1024.0, sqlite_peak.seconds * 1e3);
  }
  return result;
}

}  // namespace

int main() {
  std::printf(
      "VESKA phrase file against SQLite %s (WAL, synchronous=OFF, one transaction per write)\n",
      sqlite3_libversion());
  std::printf(
      "goals: adds and lookups <= 1.00 x SQLite; scans and rebuild <= 0.50 x SQLite;\n"
      "       rebuild of 99 999 within 16 MiB peak; cost per add at 99 999 <= 2 x that at 10 "
      "000\n");
  bool met = true;
  try {
    SizeResult small = RunSize(10000, false);
    SizeResult large = RunSize(99999, true);
    met = small.goals_met && large.goals_met;
    // Shows how the cost of an add grows with the file: 3 us at the small size and 4.5 us at the
    // large one would give 1.5. SQLite's ratio is only printed; VESKA's alone is held to 2.
    const double veska_growth = large.veska_add_us / small.veska_add_us;
    const double sqlite_growth = large.sqlite_add_us / small.sqlite_add_us;
    const bool growth_met = veska_growth <= 2.0;
    met &= growth_met;
    std::printf(
        "\ncost per add, 99 999 over 10 000:   VESKA %.2f (%.2f -> %.2f us)  "
        "SQLite %.2f  goal <= 2.00 %s\n",
        veska_growth, small.veska_add_us, large.veska_add_us, sqlite_growth,
        growth_met ? "met" : "MISSED");
  } catch (const FatalError& e) {
    // An exception from the engine ends in the same message and exit code 1 as a failed check.
    Fail(std::string("engine stopped: ") + e.what());
  }
  std::printf("%s\n", met ? "all goals met" : "some goals MISSED");
  // Zero even when a goal was missed; the line printed just above carries the verdict.
  return 0;
}
