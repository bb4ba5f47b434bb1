// The settings of the review: how many new cards and how many reviews a learner gets a
// day, and the recall the schedule aims at. An environment variable wins over the line
// of veska.conf in the working directory; a value that cannot be read, or lies outside
// its range, falls back to the default.
//
//   VESKA_REVIEW_NEW_PER_DAY / review_new_per_day=   new cards a day, 0 to 9999 (20)
//   VESKA_REVIEW_PER_DAY     / review_per_day=       reviews a day, 0 to 99999 (200)
//   VESKA_REVIEW_RETENTION   / review_retention=     desired recall, 0.70 to 0.99 (0.9)
#pragma once

#include <string>

#include "platform/settings.h"

namespace veska {

struct ReviewSettings {
  int new_per_day = 20;
  int reviews_per_day = 200;
  double retention = 0.9;
};

ReviewSettings ReadReviewSettings(const std::string& working_directory,
                                  const settings::EnvLookup& env);

}  // namespace veska
