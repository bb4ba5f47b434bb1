/*
 * Holds the SQL that creates the class server's card and day tables, and the two steps that fill
 * the card table. CardsOfReviews picks the schedules of the cards just answered out of the local
 * history; StoreCardStates takes such a list, reduces it to one state a key, turns it into column
 * arrays and upserts them in one statement. The day counts take no part in this path, since the
 * triggers in the migration keep them on the server. The upsert's column names and casts have to
 * agree with the table the migration creates.
 */
#include "learning/class_cards.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "platform/cp866.h"
#include "platform/postgres.h"

namespace veska::learning {

// Version 5: the pupils' card states and answers by day, as the report reads them. The
// report reads the whole class at once, so its two indexes of the answers go by time:
// reviews_later_day (the answers on a later day than the card's last, with the pupil,
// affect and grade, for the retention) and reviews_lapses (the answers graded 1 that moved
// a card's memory, for the hardest phrases); class_days's key (pupil, day) gives the days
// in a row and the last 7 days, and class_cards is read whole for what is memorized.
const std::string_view kClassCardsMigration = R"sql(
CREATE TABLE class_cards (
  pupil_id integer NOT NULL REFERENCES pupils (id),
  english text NOT NULL,
  russian text NOT NULL,
  direction smallint NOT NULL,
  device text NOT NULL,
  stability double precision NOT NULL,
  difficulty double precision NOT NULL,
  decay double precision NOT NULL,
  last_day integer NOT NULL,
  due_day integer NOT NULL,
  lapses integer NOT NULL,
  PRIMARY KEY (pupil_id, english, russian, direction)
);
ALTER TABLE class_cards ENABLE ROW LEVEL SECURITY;
CREATE POLICY class_cards_read_own ON class_cards FOR SELECT
  USING (pupil_id = class_current_pupil());
CREATE POLICY class_cards_add_own ON class_cards FOR INSERT
  WITH CHECK (pupil_id = class_current_pupil());
CREATE POLICY class_cards_change_own ON class_cards FOR UPDATE
  USING (pupil_id = class_current_pupil()) WITH CHECK (pupil_id = class_current_pupil());

-- The answers of a pupil on a local day (reviewed_at is local seconds), kept by the
-- trigger below as the reviews come in; a retired answer does not count.
CREATE TABLE class_days (
  pupil_id integer NOT NULL REFERENCES pupils (id),
  day integer NOT NULL,
  answers integer NOT NULL,
  PRIMARY KEY (pupil_id, day)
);
ALTER TABLE class_days ENABLE ROW LEVEL SECURITY;
CREATE POLICY class_days_read_own ON class_days FOR SELECT
  USING (pupil_id = class_current_pupil());

-- Runs as the teacher, who owns class_days: a pupil's role cannot write the counts
-- itself, only add answers, whose rows row-level security has checked already.
CREATE FUNCTION class_count_answers() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
  INSERT INTO class_days AS d (pupil_id, day, answers)
    SELECT pupil_id, floor(reviewed_at / 86400.0)::integer, count(*)
    FROM added WHERE NOT retired GROUP BY 1, 2
  ON CONFLICT (pupil_id, day) DO UPDATE SET answers = d.answers + EXCLUDED.answers;
  RETURN NULL;
END $$;
REVOKE EXECUTE ON FUNCTION class_count_answers() FROM PUBLIC;
CREATE TRIGGER reviews_count_answers AFTER INSERT ON reviews
  REFERENCING NEW TABLE AS added FOR EACH STATEMENT EXECUTE FUNCTION class_count_answers();

-- An answer a device took back or retired after sending it (review_changes) no longer
-- counts: its day loses it, once, whichever change names it first.
CREATE FUNCTION class_uncount_changed() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER
SET search_path = public, pg_temp AS $$
BEGIN
  UPDATE class_days AS d SET answers = d.answers - gone.answers
  FROM (SELECT r.pupil_id, floor(r.reviewed_at / 86400.0)::integer AS day, count(*) AS answers
        FROM (SELECT DISTINCT pupil_id, of_device, of_seq FROM changed) c
        JOIN reviews r ON r.pupil_id = c.pupil_id AND r.device = c.of_device AND r.seq = c.of_seq
        WHERE NOT r.retired AND NOT EXISTS (
          SELECT FROM review_changes e
          WHERE e.pupil_id = c.pupil_id AND e.of_device = c.of_device AND e.of_seq = c.of_seq
            AND NOT EXISTS (SELECT FROM changed n WHERE n.pupil_id = e.pupil_id
                                                    AND n.device = e.device AND n.seq = e.seq))
        GROUP BY 1, 2) gone
  WHERE d.pupil_id = gone.pupil_id AND d.day = gone.day;
  RETURN NULL;
END $$;
REVOKE EXECUTE ON FUNCTION class_uncount_changed() FROM PUBLIC;
CREATE TRIGGER review_changes_uncount AFTER INSERT ON review_changes
  REFERENCING NEW TABLE AS changed FOR EACH STATEMENT EXECUTE FUNCTION class_uncount_changed();

INSERT INTO class_days (pupil_id, day, answers)
  SELECT pupil_id, floor(reviewed_at / 86400.0)::integer, count(*)
  FROM reviews r WHERE NOT retired AND NOT EXISTS (
    SELECT FROM review_changes c
    WHERE c.pupil_id = r.pupil_id AND c.of_device = r.device AND c.of_seq = r.seq)
  GROUP BY 1, 2;

CREATE INDEX reviews_later_day ON reviews (reviewed_at) INCLUDE (pupil_id, affect, grade)
  WHERE kind = 1 AND NOT retired;
CREATE INDEX reviews_lapses ON reviews (reviewed_at) WHERE grade = 1 AND kind < 2 AND NOT retired;

REVOKE ALL ON class_cards, class_days FROM PUBLIC;
DO $$
DECLARE
  pupils_role text := current_database() || '_pupils';
BEGIN
  EXECUTE format('GRANT SELECT, INSERT, UPDATE ON class_cards TO %I', pupils_role);
  EXECUTE format('GRANT SELECT ON class_days TO %I', pupils_role);
END $$;
)sql";

namespace {

// An array parameter of the texts: each in double quotes, its quotes and backslashes
// escaped with a backslash, as the server reads an array's text form.
std::string ArrayOf(const std::vector<std::string>& items) {
  // With no items the result is `{}`, which the server reads as an empty array; an empty string
  // would be a malformed one.
  std::string text = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Quoting every item keeps commas, braces, an empty text and the bare word NULL from being
    // read as array syntax.
    text += i == 0 ? "\"" : ",\"";
    for (const char c : items[i]) {
      // Going byte by byte is fine for UTF-8, whose multi-byte characters contain no byte equal to
      // a quote or backslash. The item a"b comes out as "a\"b".
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "}";
}

std::string Number(double value) {
  char text[32];
  // Seventeen significant digits are enough for a double to read back as exactly the same value.
  // The longest result, with sign, point and a three-digit exponent, is 24 characters, so the
  // buffer holds it.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::vector<ClassCard> CardsOfReviews(
    const learning::ReviewHistory& history, int learner,
    const std::vector<learning::ReviewEntry>& reviews,
    const std::map<learning::CardKey, learning::PhraseWording>& wordings) {
  // A set, because one card may be answered several times in `reviews` and must give one state.
  // Keys compare learner, phrase and direction together, so the two directions of a phrase stay
  // separate.
  std::set<learning::CardKey> moved;
  for (const learning::ReviewEntry& review : reviews) moved.insert(review.key);
  const double decay = history.FsrsFor(learner).decay();
  std::vector<ClassCard> cards;
  // The states come from the history as it stands now, not from the entries in `reviews`, which
  // only select the cards.
  history.ForEachCardSchedule(learner, [&](const learning::CardState& state) {
    if (!moved.contains(state.key)) return;
    const auto wording = wordings.find(state.key);
    if (wording == wordings.end()) return;
    // The wordings are part of the row's key on the server, so they are converted from CP866
    // before they are compared or stored there.
    cards.push_back(
        {Cp866ToUtf8(wording->second.english), Cp866ToUtf8(wording->second.russian), state, decay});
  });
  return cards;
}

void StoreCardStates(postgres::Connection& db, const std::string& pupil_id,
                     const std::string& device, const std::vector<ClassCard>& cards) {
  // One row a key: a statement may not update the same row twice.
  std::map<std::tuple<std::string, std::string, int>, const ClassCard*> latest;
  for (const ClassCard& card : cards) {
    // The phrase number is left out of the key: two numbers with the same wordings and direction
    // fall on one server row, and so must fall on one entry here.
    const auto key =
        std::make_tuple(card.english, card.russian, static_cast<int>(card.state.key.direction));
    auto [it, added] = latest.emplace(key, &card);
    // On equal days the card later in the list wins. Last days 100, 102, 101 for one key keep the
    // 102 state, whatever their order. The map holds pointers into `cards`, which stays unchanged
    // throughout.
    if (!added && it->second->state.last_day <= card.state.last_day) it->second = &card;
  }
  // One statement of column arrays, whatever the number of cards: the server plans it once.
  std::array<std::vector<std::string>, 9> columns;
  for (const auto& [key, card] : latest) {
    const learning::CardState& state = card->state;
    // The order here is the order of parameters $3 to $11 below. A new field needs a place in this
    // list, a larger `columns`, a cast in unnest, and its name in both the insert list and the
    // update.
    const std::string values[] = {card->english,
                                  card->russian,
                                  std::to_string(static_cast<int>(state.key.direction)),
                                  Number(state.memory.stability),
                                  Number(state.memory.difficulty),
                                  Number(card->decay),
                                  std::to_string(state.last_day),
                                  std::to_string(state.due_day),
                                  std::to_string(state.lapses)};
    // Every card adds one value to each column, so the arrays have equal length and position i in
    // all of them belongs to the same card.
    for (std::size_t c = 0; c < columns.size(); ++c) columns[c].push_back(values[c]);
  }
  // With no cards there is nothing to write, and the server is not called at all.
  if (latest.empty()) return;
  std::vector<postgres::Value> params{pupil_id, device};
  for (const auto& column : columns) params.push_back(ArrayOf(column));
  // unnest walks the nine arrays side by side and yields one row a card, its columns in the order
  // the insert list names them. The final WHERE applies to rows already stored: a stored last_day
  // of 105 survives an incoming 103 and that row is skipped without an error, while an equal day
  // is overwritten, so sending the same states again leaves the same values.
  db.Exec(
      "INSERT INTO class_cards AS c (pupil_id, device, english, russian, direction, stability, "
      "difficulty, decay, last_day, due_day, lapses) "
      "SELECT $1::integer, $2::text, * FROM unnest($3::text[], $4::text[], $5::smallint[], "
      "$6::float8[], $7::float8[], $8::float8[], $9::integer[], $10::integer[], $11::integer[]) "
      "ON CONFLICT (pupil_id, english, russian, direction) DO UPDATE SET "
      "device = EXCLUDED.device, stability = EXCLUDED.stability, "
      "difficulty = EXCLUDED.difficulty, decay = EXCLUDED.decay, last_day = EXCLUDED.last_day, "
      "due_day = EXCLUDED.due_day, lapses = EXCLUDED.lapses "
      "WHERE c.last_day <= EXCLUDED.last_day",
      params);
}

}  // namespace veska::learning
