// The horizon of a learner's gains (learning/review_gain.h): how many days ahead the
// recall a review adds is summed. A gain over H days rests on the model's predictions of
// recall up to H days after a review, so the horizon is the longest of kGainHorizons up
// to which the learner's own log bears those predictions out: in each band of elapsed
// days (1, 2-3, 4-7, 8-30) the model's mean predicted recall must agree with the recall
// the learner showed, within kHorizonTolerance plus one standard error of the observed
// share, on at least kHorizonMinReviews reviews. A band without enough reviews, or one
// where the model is off, ends the horizon there; the next morning is always taken.
//
// A learner whose memory the model describes well keeps a month's horizon, where a
// review that makes a memory last counts most; one it describes badly at longer spans
// gets a short one, which favours the cards about to be forgotten.
#pragma once

#include <array>
#include <vector>

#include "learning/fsrs_optimizer.h"
#include "learning/review_gain.h"

namespace veska::learning {

inline constexpr int kHorizonMinReviews = 40;
inline constexpr double kHorizonTolerance = 0.04;

struct HorizonBand {
  int from_days = 0;  // elapsed days since the card's previous review, both ends included
  int to_days = 0;
  int reviews = 0;
  double predicted = 0;  // mean predicted recall
  double observed = 0;   // share recalled
  bool borne_out = false;
};

struct HorizonChoice {
  int days = kGainHorizons.front();
  std::array<HorizonBand, kGainHorizons.size()> bands{};
};

// The horizon the predictions of a learner's log bear out (PredictRecalls with the
// learner's weights).
HorizonChoice ChooseHorizon(const std::vector<RecallPrediction>& predictions);

}  // namespace veska::learning
