// `veska-data class report`: the teacher's view of the class, read from the class server
// in a handful of statements whatever the size of the log (learning/class_cards.h keeps the
// tables that make this possible).
//
// The figures use the trainer's own definitions (learning/review_stats.h), over the
// period from --since DATE (else the trainer's 30 days: today and the 29 before) to
// today. For each pupil: the answers of the last 7 days (all of them, every grade); the
// days in a row up to today with the day's goal reached (up to yesterday while today's is
// not), the goal being --goal N answers (default the trainer's reviews_per_day, 80),
// since none is kept on the server; what is memorized now, the model's recall summed over
// the pupil's cards with the forgetting curve of the model that scheduled each; the
// retention of the reviews on a later day than the card's last (graded 2 or better); the
// five phrases with the most lapses (answers graded 1 that moved a card's memory); the
// five affects of the lowest retention. For the class: the ten phrases that most pupils
// lapsed on. Answers of retired phrases count in none.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "class_commands.h"
#include "learning/review_stats.h"
#include "platform/postgres.h"

namespace veska::tools {

inline constexpr int kReportDays = 30;       // the period without --since
inline constexpr int kReportRecentDays = 7;  // "the last 7 days"
inline constexpr std::size_t kReportHardest = 5;
inline constexpr std::size_t kReportClassPhrases = 10;

struct ClassReportOptions {
  std::int64_t now = 0;                   // local seconds
  std::optional<std::int64_t> since_day;  // the period's first local day
  int goal = 80;                          // answers a day (0 counts as 1)
  bool csv = false;
};

// A phrase by its wordings (UTF-8) and its lapses in the period; `pupils`: how many
// pupils lapsed on it (the class's list).
struct PhraseLapses {
  std::string english;
  std::string russian;
  int lapses = 0;
  int pupils = 0;
  bool operator==(const PhraseLapses&) const = default;
};

struct PupilFigures {
  std::string name;
  int answers_recent = 0;  // the last 7 days (not before the period)
  int streak = 0;
  double memorized = 0;
  int retention_reviews = 0;
  std::optional<double> retention;
  std::vector<PhraseLapses> hardest;                       // most lapses first
  std::vector<learning::AffectRetention> weakest_affects;  // lowest retention first
};

struct ClassFigures {
  std::string database;
  std::int64_t today = 0;      // local day
  std::int64_t first_day = 0;  // the period's first day
  int goal = 0;
  std::vector<PupilFigures> pupils;         // by name
  std::vector<PhraseLapses> class_phrases;  // most pupils first
};

// The report's statements with their parameters, in the order ComputeClassReport runs
// them (the bench shows their plans).
std::vector<std::pair<std::string, std::vector<postgres::Value>>> ClassReportStatements(
    const ClassReportOptions& options);

// Reads the figures; throws postgres::PostgresError.
ClassFigures ComputeClassReport(postgres::Connection& db, const ClassReportOptions& options);

// The figures as a text table, or as CSV (RFC 4180 quoting; a text that a spreadsheet
// would take for a formula starts with '). Control characters in the texts, which a
// pupil's role could have stored, are shown as '?'.
std::string FormatClassReport(const ClassFigures& figures, bool csv);

// Connects as the teacher and writes the report on `out`.
int ClassReport(const ClassServer& server, const ClassReportOptions& options, std::ostream& out,
                std::ostream& err);

}  // namespace veska::tools
