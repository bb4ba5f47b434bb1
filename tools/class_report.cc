/*
 * Runs seven SELECTs in one database snapshot, folds their rows into figures for each pupil and
 * for the class, and renders those as an aligned text table or as CSV. ClassReportStatements fixes
 * the order of the statements, and ComputeClassReport picks up each result by its position, so the
 * two have to change together. Pupils come first, since the rows of the other results are matched
 * to them by id. Rendering works from ClassFigures alone and needs no connection. ClassReport ties
 * it together: it connects, checks the schema version and the login, and writes the report once it
 * is complete.
 */
#include "class_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include "learning/class_cards.h"
#include "platform/clock.h"

namespace veska::tools {
namespace {

// Day d is taken as the seconds from d * 86400 up to, but not including, (d + 1) * 86400; day
// 20000 begins at 1728000000.
constexpr std::int64_t kSecondsPerDay = 86400;

// The period's reviews on a later day than the card's last, by pupil and affect: from
// reviews_later_day alone (an index-only scan).
constexpr const char* kRetentionSql =
    "SELECT pupil_id, affect, count(*), count(*) FILTER (WHERE grade > 1) FROM reviews "
    "WHERE reviewed_at >= $1 AND reviewed_at < $2 AND kind = 1 AND NOT retired "
    "GROUP BY 1, 2";

// Those of them that a device took back or retired after sending them (review_changes,
// few): taken off the counts above, so that the scan above stays on its index alone.
constexpr const char* kRetentionChangedSql =
    "SELECT r.pupil_id, r.affect, count(*), count(*) FILTER (WHERE r.grade > 1) "
    "FROM (SELECT DISTINCT pupil_id, of_device, of_seq FROM review_changes) c "
    "JOIN reviews r ON r.pupil_id = c.pupil_id AND r.device = c.of_device AND r.seq = c.of_seq "
    "WHERE r.reviewed_at >= $1 AND r.reviewed_at < $2 AND r.kind = 1 AND NOT r.retired "
    "GROUP BY 1, 2";

// The period's lapses by pupil and phrase, through reviews_lapses: each pupil's five
// phrases of the most lapses, then the class's ten that the most pupils lapsed on.
constexpr const char* kLapsesSql =
    "WITH lapsed AS MATERIALIZED ("
    "  SELECT pupil_id, english, russian, count(*) AS lapses FROM reviews "
    "  WHERE reviewed_at >= $1 AND reviewed_at < $2 AND grade = 1 AND kind < 2 AND NOT retired "
    "  AND NOT EXISTS (SELECT FROM review_changes c WHERE c.pupil_id = reviews.pupil_id "
    "                  AND c.of_device = reviews.device AND c.of_seq = reviews.seq) "
    "  GROUP BY 1, 2, 3) "
    "(SELECT pupil_id, english, russian, lapses, 1 FROM ("
    "  SELECT *, row_number() OVER (PARTITION BY pupil_id "
    "                               ORDER BY lapses DESC, english, russian) AS rank "
    "  FROM lapsed) ranked WHERE rank <= $3) "
    "UNION ALL "
    "(SELECT NULL, english, russian, sum(lapses), count(*) FROM lapsed GROUP BY 2, 3 "
    " ORDER BY 5 DESC, 4 DESC, 2, 3 LIMIT $4)";

// Recall now summed over each pupil's cards, on the curve of learning/fsrs.h:
// R(t) = (1 + f t / S)^decay with f = 0.9^(1 / decay) - 1.
constexpr const char* kMemorizedSql =
    "SELECT pupil_id, sum(power(1 + (power(0.9, 1 / decay) - 1) * greatest(0, $1 - last_day) "
    "/ stability, decay)) FROM class_cards WHERE stability > 0 GROUP BY 1";

// The days of the period with the goal reached, newest first, for the days in a row.
constexpr const char* kGoalDaysSql =
    "SELECT pupil_id, day FROM class_days WHERE day >= $1 AND day <= $2 AND answers >= $3 "
    "ORDER BY 1, 2 DESC";

// Both ends are included. A pupil without a row in these days gets no row here, and the figure
// stays at its default of 0.
constexpr const char* kRecentSql =
    "SELECT pupil_id, sum(answers) FROM class_days WHERE day >= $1 AND day <= $2 GROUP BY 1";

// This order is the order of the pupils in the report; the id settles it between two pupils of the
// same name.
constexpr const char* kPupilsSql = "SELECT id, name FROM pupils ORDER BY name, id";

// Statement parameters are passed as text, so numbers go through here on their way out and through
// Whole on their way back.
std::string Text(std::int64_t value) { return std::to_string(value); }

// NULL reads as 0, so a caller that has to tell NULL from a real 0 must test the value first, as
// the loop over the lapses does with its pupil id.
std::int64_t Whole(const postgres::Value& value) { return value ? std::stoll(*value) : 0; }

// The first day the streak may count: --since, else the whole log.
std::int64_t StreakFrom(const ClassReportOptions& options) { return options.since_day.value_or(0); }

// The statements and the figures both take their day from here, so the heading and the counted
// days agree.
std::int64_t Today(const ClassReportOptions& options) { return LocalDay(options.now); }

// Without a start day the period includes today, hence the + 1: with today 20000 it begins on
// 20000 - 30 + 1 = 19971, which makes 30 days.
std::int64_t FirstDay(const ClassReportOptions& options) {
  return options.since_day.value_or(Today(options) - kReportDays + 1);
}

}  // namespace

// The position of each entry is what ComputeClassReport goes by: results[4] is the retention and
// results[6] what to take off it. A statement added in the middle shifts every index after it.
std::vector<std::pair<std::string, std::vector<postgres::Value>>> ClassReportStatements(
    const ClassReportOptions& options) {
  const std::int64_t today = Today(options);
  const std::int64_t first = FirstDay(options);
  const std::string from = Text(first * kSecondsPerDay);
  // The start of tomorrow, an exclusive bound in the SQL, so that the whole of today counts.
  const std::string to = Text((today + 1) * kSecondsPerDay);
  // The recent days are cut to the period: with today 20000 they begin on 19994, but on 19998 if
  // the period does. The goal days reach back past the 30 days when no start was given, so a
  // streak may be longer than the period.
  return {
      {kPupilsSql, {}},
      {kRecentSql, {Text(std::max(first, today - kReportRecentDays + 1)), Text(today)}},
      {kGoalDaysSql, {Text(StreakFrom(options)), Text(today), Text(std::max(options.goal, 1))}},
      {kMemorizedSql, {Text(today)}},
      {kRetentionSql, {from, to}},
      {kLapsesSql, {from, to, Text(kReportHardest), Text(kReportClassPhrases)}},
      {kRetentionChangedSql, {from, to}},
  };
}

ClassFigures ComputeClassReport(postgres::Connection& db, const ClassReportOptions& options) {
  ClassFigures figures;
  figures.database = db.Database();
  figures.today = Today(options);
  figures.first_day = FirstDay(options);
  figures.goal = options.goal;
  const auto statements = ClassReportStatements(options);
  std::vector<postgres::Rows> results;
  // One snapshot for all of them: a push meanwhile shows in every figure or in none.
  db.ExecScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  // results[i] belongs to statements[i]; everything below relies on that.
  for (const auto& [sql, params] : statements) results.push_back(db.Exec(sql, params));
  db.ExecScript("COMMIT");

  std::map<std::int64_t, PupilFigures*> by_id;
  figures.pupils.reserve(results[0].rows.size());
  for (const auto& row : results[0].rows) {
    figures.pupils.push_back({});
    figures.pupils.back().name = row[1].value_or("");
  }
  // Pointers into the vector are taken only now that it has its final size, since growth could
  // move its elements. Nothing below may add or remove a pupil while by_id and `recalled` are in
  // use.
  for (std::size_t i = 0; i < results[0].rows.size(); ++i) {
    by_id[Whole(results[0].rows[i][0])] = &figures.pupils[i];
  }
  // Gives nullptr for an id that the pupils' statement did not return; the loops below skip such
  // rows.
  const auto pupil = [&](const postgres::Value& id) -> PupilFigures* {
    auto it = by_id.find(Whole(id));
    return it == by_id.end() ? nullptr : it->second;
  };
  for (const auto& row : results[1].rows) {
    if (PupilFigures* p = pupil(row[0])) p->answers_recent = static_cast<int>(Whole(row[1]));
  }
  // Newest first: the run that reaches today, or yesterday while today's goal is not yet.
  std::map<std::int64_t, std::int64_t> expected;  // pupil: the day the run goes on with
  // Each pupil's rows must come newest first. With today 100 and the days 99, 98 and 96, the first
  // row moves the expected day from 100 to 99; 99 and 98 match and leave 97 expected; 96 does not
  // match, nor can an older day, so the streak is 2.
  for (const auto& row : results[2].rows) {
    PupilFigures* p = pupil(row[0]);
    if (!p) continue;
    const std::int64_t day = Whole(row[1]);
    auto [next, first] = expected.emplace(Whole(row[0]), figures.today);
    // emplace inserts for a pupil's first row alone, so the one day of grace can apply only at the
    // start of the run and not to a gap inside it.
    if (first && day == figures.today - 1) next->second = day;
    if (day != next->second) continue;
    ++p->streak;
    next->second = day - 1;
  }
  // A pupil with no card of positive stability has no row and stays at 0.
  for (const auto& row : results[3].rows) {
    if (PupilFigures* p = pupil(row[0])) p->memorized = row[1] ? std::stod(*row[1]) : 0;
  }
  // The reviews taken back or retired after they were sent, by pupil and affect.
  std::map<std::pair<std::int64_t, std::string>, std::pair<int, int>> changed;
  // Run last but read before the retention rows, which need it for the subtraction. A NULL affect
  // becomes the empty text here and in the loop below, so that both give the same key.
  for (const auto& row : results[6].rows) {
    changed[{Whole(row[0]), row[1].value_or("")}] = {static_cast<int>(Whole(row[2])),
                                                     static_cast<int>(Whole(row[3]))};
  }
  std::map<PupilFigures*, int> recalled;
  for (const auto& row : results[4].rows) {
    PupilFigures* p = pupil(row[0]);
    if (!p) continue;
    int reviews = static_cast<int>(Whole(row[2]));
    int kept = static_cast<int>(Whole(row[3]));
    // For example, 40 reviews with 35 recalled, of which 3 reviews with 1 recalled were taken
    // back, leave 37 and 34, a retention of 0.919.
    if (const auto gone = changed.find({Whole(row[0]), row[1].value_or("")});
        gone != changed.end()) {
      reviews -= gone->second.first;
      kept -= gone->second.second;
    }
    // When every review of this affect was taken back nothing is left to rate, and the division
    // below would be by zero.
    if (reviews <= 0) continue;
    // The pupil's total is built from counts, not from the shares of the affects: 9 of 10 and 10
    // of 30 make 19 of 40, or 47.5 %, where the mean of the two shares would be 61.7 %.
    p->retention_reviews += reviews;
    recalled[p] += kept;
    p->weakest_affects.push_back(
        {row[1].value_or(""), reviews, static_cast<double>(kept) / reviews});
  }
  // A pupil without reviews keeps an empty retention, which is shown as "no reviews" or an empty
  // CSV field and not as 0 %.
  for (PupilFigures& p : figures.pupils) {
    if (p.retention_reviews > 0) {
      p.retention = static_cast<double>(recalled[&p]) / p.retention_reviews;
    }
    // GROUP BY promises no order, so equal shares are ordered by the affect's name to give the
    // same report on each run.
    std::stable_sort(p.weakest_affects.begin(), p.weakest_affects.end(),
                     [](const learning::AffectRetention& a, const learning::AffectRetention& b) {
                       return a.retention < b.retention ||
                              (a.retention == b.retention && a.affect < b.affect);
                     });
    // Cut after sorting, which leaves the lowest five; the pupil's retention above has already
    // counted all affects.
    if (p.weakest_affects.size() > kReportHardest) p.weakest_affects.resize(kReportHardest);
  }
  // Two kinds of rows share this result: a NULL pupil id marks a phrase of the class's list, any
  // other id one of that pupil's phrases. NULL has to be tested before the lookup, because Whole
  // would turn it into id 0. The class's phrases are kept in the order they arrive.
  for (const auto& row : results[5].rows) {
    PhraseLapses phrase{row[1].value_or(""), row[2].value_or(""), static_cast<int>(Whole(row[3])),
                        static_cast<int>(Whole(row[4]))};
    if (!row[0]) {
      figures.class_phrases.push_back(std::move(phrase));
    } else if (PupilFigures* p = pupil(row[0])) {
      phrase.pupils = 1;
      p->hardest.push_back(std::move(phrase));
    }
  }
  // The statement has already chosen the five; this only orders them. Ties go by the bytes of the
  // wordings, whatever collation the database uses.
  for (PupilFigures& p : figures.pupils) {
    std::stable_sort(p.hardest.begin(), p.hardest.end(),
                     [](const PhraseLapses& a, const PhraseLapses& b) {
                       return a.lapses > b.lapses ||
                              (a.lapses == b.lapses &&
                               std::tie(a.english, a.russian) < std::tie(b.english, b.russian));
                     });
  }
  return figures;
}

namespace {

// `text` with control characters (C0, DEL, C1), which would steer a terminal, as '?'.
std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  // C1 characters are two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F, and become a single '?':
  // U+0085, bytes C2 85, is one. Tabs and line breaks are replaced too, so a name cannot break a
  // row of the table. All other bytes pass unchanged.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      shown += '?';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      shown += '?';
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// Characters of UTF-8 text (each takes one column on the terminal).
std::size_t Width(const std::string& text) {
  // Counts each byte that is not a continuation byte (binary 10xxxxxx), so a three-letter Cyrillic
  // word of 6 bytes has width 3.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Pads by characters and not by bytes, or Cyrillic names would come out short. Text wider than the
// column is returned whole.
std::string PadRight(const std::string& text, std::size_t width) {
  const std::size_t have = Width(text);
  return text + std::string(have < width ? width - have : 0, ' ');
}

std::string PadLeft(const std::string& text, std::size_t width) {
  const std::size_t have = Width(text);
  return std::string(have < width ? width - have : 0, ' ') + text;
}

// snprintf keeps to the buffer's size, so a huge value would be cut short, not written past its
// end.
std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Percent(double share) { return Fixed(share * 100, 1) + " %"; }

// Adds a plain "s" for every count but 1, 0 included, so it suits only nouns with a regular
// plural.
std::string Plural(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string PhraseText(const PhraseLapses& phrase) {
  return Printable(phrase.english) + " — " + Printable(phrase.russian);
}

// An affect that is empty or was NULL in the database is shown as "(none)".
std::string AffectText(const learning::AffectRetention& affect) {
  return (affect.affect.empty() ? std::string("(none)") : Printable(affect.affect)) + " " +
         Percent(affect.retention) + " of " + std::to_string(affect.reviews);
}

// The number of reviews stands beside the share, so that 100 % of 2 is not read like 100 % of 200.
std::string RetentionText(const PupilFigures& pupil) {
  return pupil.retention
             ? Percent(*pupil.retention) + " of " + std::to_string(pupil.retention_reviews)
             : std::string("no reviews");
}

// The goal in the heading has the same floor of 1 as the statement's parameter, so it names the
// goal that was applied.
std::string TextReport(const ClassFigures& figures) {
  std::string out = "Class " + Printable(figures.database) + ", " + FormatLocalDay(figures.today) +
                    "; the period " + FormatLocalDay(figures.first_day) + " to " +
                    FormatLocalDay(figures.today) + "; the goal " +
                    Plural(std::max(figures.goal, 1), "answer") + " a day\n\n";
  // The widths of the first three headings are also the widths of their columns; the last column
  // is at the end of the line and needs no padding. The 7 is written out here and in the CSV
  // heading, so a change of kReportRecentDays has to reach both.
  static constexpr const char* kColumns[] = {"Last 7 days", "Days in a row", "Memorized",
                                             "Retention (later days)"};
  std::size_t name_width = Width("Pupil");
  for (const PupilFigures& pupil : figures.pupils) {
    name_width = std::max(name_width, Width(Printable(pupil.name)));
  }
  out += PadRight("Pupil", name_width);
  for (const char* column : kColumns) out += std::string("  ") + column;
  out += "\n";
  for (const PupilFigures& pupil : figures.pupils) {
    out += PadRight(Printable(pupil.name), name_width) + "  " +
           PadLeft(std::to_string(pupil.answers_recent), Width(kColumns[0])) + "  " +
           PadLeft(std::to_string(pupil.streak), Width(kColumns[1])) + "  " +
           PadLeft(Fixed(pupil.memorized, 1), Width(kColumns[2])) + "  " + RetentionText(pupil) +
           "\n";
  }
  for (const PupilFigures& pupil : figures.pupils) {
    if (pupil.hardest.empty() && pupil.weakest_affects.empty()) continue;
    out += '\n';
    out += Printable(pupil.name);
    out += '\n';
    // The label is printed with the first phrase and then replaced by 19 spaces, its own length,
    // to keep the phrases aligned. A pupil who has only weak affects gets no empty heading.
    const char* label = "  Hardest phrases: ";
    for (const PhraseLapses& phrase : pupil.hardest) {
      // Ten columns hold up to "999 lapses"; a larger count pushes the phrase to the right.
      out += label + PadLeft(Plural(phrase.lapses, "lapse"), 10) + "  " + PhraseText(phrase) + "\n";
      label = "                   ";
    }
    if (!pupil.weakest_affects.empty()) {
      out += "  Weakest affects: ";
      for (std::size_t i = 0; i < pupil.weakest_affects.size(); ++i) {
        out += (i == 0 ? "" : ", ") + AffectText(pupil.weakest_affects[i]);
      }
      out += "\n";
    }
  }
  out += "\nThe phrases most pupils lapsed on:\n";
  if (figures.class_phrases.empty()) out += "  none\n";
  for (const PhraseLapses& phrase : figures.class_phrases) {
    out += "  " + PadLeft(Plural(phrase.pupils, "pupil"), 10) + ", " +
           PadLeft(Plural(phrase.lapses, "lapse"), 10) + "  " + PhraseText(phrase) + "\n";
  }
  return out;
}

// A CSV field: quoted when it holds a separator, a quote, a line break or spaces at an
// end; a text a spreadsheet would compute (= + - @ first) is kept as text by a leading '.
std::string CsvText(const std::string& raw) {
  // The order matters: control characters go first, then the leading ' is added, and quoting looks
  // at the result. The text =A1,"x" becomes '=A1,"x" and ends as "'=A1,""x""".
  std::string text = Printable(raw);
  if (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos) {
    text = "'" + text;
  }
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Joins the fields as they are: free text must have been through CsvText, while numbers and the
// fixed headings need no quoting.
std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : ",") + fields[i];
  return line + "\r\n";
}

// Writes two tables with different columns into one output, the pupils and then the class's
// phrases, with an empty line between them.
std::string CsvReport(const ClassFigures& figures) {
  std::string out =
      CsvLine({"pupil", "answers_last_7_days", "days_in_a_row", "memorized", "retention_percent",
               "retention_reviews", "hardest_phrases", "weakest_affects"});
  for (const PupilFigures& pupil : figures.pupils) {
    // Each list is joined into one text first and quoted once as a whole, so commas or quotes
    // inside a phrase stay within the one field.
    std::string hardest, weakest;
    for (const PhraseLapses& phrase : pupil.hardest) {
      hardest += (hardest.empty() ? "" : "; ") + PhraseText(phrase) + " (" +
                 std::to_string(phrase.lapses) + ")";
    }
    for (const learning::AffectRetention& affect : pupil.weakest_affects) {
      weakest += (weakest.empty() ? "" : "; ") + AffectText(affect);
    }
    out += CsvLine({CsvText(pupil.name), std::to_string(pupil.answers_recent),
                    std::to_string(pupil.streak), Fixed(pupil.memorized, 1),
                    pupil.retention ? Fixed(*pupil.retention * 100, 1) : "",
                    std::to_string(pupil.retention_reviews), CsvText(hardest), CsvText(weakest)});
  }
  out += "\r\n" + CsvLine({"english", "russian", "pupils_lapsed", "lapses"});
  for (const PhraseLapses& phrase : figures.class_phrases) {
    out += CsvLine({CsvText(phrase.english), CsvText(phrase.russian), std::to_string(phrase.pupils),
                    std::to_string(phrase.lapses)});
  }
  return out;
}

}  // namespace

std::string FormatClassReport(const ClassFigures& figures, bool csv) {
  return csv ? CsvReport(figures) : TextReport(figures);
}

int ClassReport(const ClassServer& server, const ClassReportOptions& options, std::ostream& out,
                std::ostream& err) {
  // Connecting has its own try block so that its failure returns kBusy, while an error of the
  // server after that returns kProblems.
  std::unique_ptr<postgres::Connection> db;
  try {
    db = postgres::Connect(server.url, server.password_file);
  } catch (const postgres::PostgresError& error) {
    err << "veska-data class report: cannot connect to the class server: " << error.what() << "\n";
    return exit_code::kBusy;
  }
  try {
    // Checked before the figures are read, because the statements use tables that an older class
    // database may not have.
    const int version = ClassSchemaVersion(*db);
    if (version < learning::kClassCardsVersion) {
      err << "veska-data class report: the class database " << db->Database() << " is at version "
          << version << "; veska-data class init brings it up to date\n";
      return exit_code::kProblems;
    }
    // A value here means that the login belongs to a pupil; NULL lets the report go on.
    if (db->Exec("SELECT class_current_pupil()").rows.at(0).at(0)) {
      err << "veska-data class report: the login " << db->User()
          << " is a pupil's; the report is the teacher's\n";
      return exit_code::kProblems;
    }
    // The whole text is built before anything is written, so a statement that fails leaves no half
    // report on `out`.
    out << FormatClassReport(ComputeClassReport(*db, options), options.csv);
    return exit_code::kOk;
  } catch (const postgres::PostgresError& error) {
    err << "veska-data class report: the server refused: " << error.what() << "\n";
    return exit_code::kProblems;
  }
}

}  // namespace veska::tools
