// What the teacher's report reads on the class server besides the answers themselves:
// each pupil's current card states (class_cards), stored by every push in the push's own
// transaction, and the answers of each pupil and day (class_days), counted by a trigger
// on every insert into reviews. With them the report sums the model's recall and follows
// the days in a row without replaying 20,000 answers of each pupil.
//
// A card on the server is a pupil's card by its two wordings and direction (the phrase
// numbers of two machines may differ). A state stored never replaces one whose last day
// is later, so the device that reviewed a card last wins, whichever pushes first.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "learning/card.h"
#include "learning/review_history.h"

namespace veska::postgres {
class Connection;
}

namespace veska::learning {

// The class schema's version that makes these tables.
inline constexpr int kClassCardsVersion = 5;
extern const std::string_view kClassCardsMigration;

// One card state of a pupil, its wordings UTF-8. `decay` is the forgetting curve's decay
// of the model that scheduled it (learning::Fsrs::decay(), the pupil's own weights when
// fitted): the report's recall uses the same curve as the trainer.
struct ClassCard {
  std::string english;
  std::string russian;
  learning::CardState state;
  double decay = 0;
};

// Stores `cards` as the pupil's current states, the pupil's row `pupil_id`, sent from
// `device`; several cards with the same wordings and direction keep the latest. Runs in
// the caller's transaction (it opens none); throws postgres::PostgresError.
void StoreCardStates(postgres::Connection& db, const std::string& pupil_id,
                     const std::string& device, const std::vector<ClassCard>& cards);

// The current states of the cards that `reviews` of `learner` moved, with the wordings
// they were last asked with (`wordings`, as ReviewHistory::CardWordings gives them): what
// a push of those reviews stores. A card without wordings (reviewed before they were
// kept) cannot be told from another machine's and is left out.
std::vector<ClassCard> CardsOfReviews(
    const learning::ReviewHistory& history, int learner,
    const std::vector<learning::ReviewEntry>& reviews,
    const std::map<learning::CardKey, learning::PhraseWording>& wordings);

}  // namespace veska::learning
