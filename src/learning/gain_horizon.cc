/*
 * Averages predicted and observed recall in each band of elapsed days, then walks on from the
 * second band, lengthening the horizon until a band fails.
 */
#include "learning/gain_horizon.h"

#include <cmath>

namespace veska::learning {

HorizonChoice ChooseHorizon(const std::vector<RecallPrediction>& predictions) {
  HorizonChoice choice;
  int from = 1;
  for (std::size_t k = 0; k < kGainHorizons.size(); ++k) {
    HorizonBand& band = choice.bands[k];
    band.from_days = from;
    band.to_days = kGainHorizons[k];
    from = band.to_days + 1;
    double predicted = 0;
    int recalled = 0;
    for (const RecallPrediction& prediction : predictions) {
      if (prediction.elapsed_days < band.from_days || prediction.elapsed_days > band.to_days) {
        continue;
      }
      ++band.reviews;
      predicted += prediction.recall;
      recalled += prediction.recalled;
    }
    // An empty band keeps borne_out false, so it ends the horizon, and leaving here avoids a
    // division by zero.
    if (band.reviews == 0) continue;
    band.predicted = predicted / band.reviews;
    band.observed = static_cast<double>(recalled) / band.reviews;
    // With 40 reviews and 0.9 observed this is about 0.047, so a gap up to about 0.087 passes.
    const double spread = std::sqrt(band.observed * (1 - band.observed) / band.reviews);
    band.borne_out = band.reviews >= kHorizonMinReviews &&
                     std::abs(band.predicted - band.observed) <= kHorizonTolerance + spread;
  }
  // The first band's result is not asked for, since choice.days already starts there.
  for (std::size_t k = 1; k < kGainHorizons.size() && choice.bands[k].borne_out; ++k) {
    choice.days = kGainHorizons[k];
  }
  return choice;
}

}  // namespace veska::learning
