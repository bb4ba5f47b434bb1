#include "learning/fsrs_optimizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace veska::learning {
namespace {

constexpr double kMinStability = 0.001;
constexpr double kMaxStability = 36500;
constexpr double kMinInitialStability = 0.1;  // the scheduler's floor for w0-w3
// Predictions are kept this far from 0 and 1 in the log loss, so that one confident miss
// cannot make it infinite.
constexpr double kRecallMargin = 1e-9;

// The fit works on 18 slots: w0-w16 in their own places and w20 in the last one.
constexpr int kSlots = 18;
constexpr int kDecaySlot = 17;
constexpr std::array<int, kSlots> kSlotWeight = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                                 9, 10, 11, 12, 13, 14, 15, 16, 20};
using Tangent = std::array<double, kSlots>;  // derivatives by the weight of each slot

void AddScaled(Tangent& out, double a, const Tangent& x) {
  for (int i = 0; i < kSlots; ++i) out[i] += a * x[i];
}
void SetScaled(Tangent& out, double a, const Tangent& x) {
  for (int i = 0; i < kSlots; ++i) out[i] = a * x[i];
}

bool Valid(Grade grade) {
  const int g = static_cast<int>(grade);
  return g >= 1 && g <= 4;
}

// What the weights give every card alike, computed once per set of weights.
struct Model {
  explicit Model(const FsrsWeights& weights) : w(weights) {
    decay = w[20];
    factor = std::exp(-std::log(0.9) / decay) - 1;
    factor_by_decay = (factor + 1) * std::log(0.9) / (decay * decay);
    growth = std::exp(w[8]);
    easy_difficulty = w[4] - std::exp(3 * w[5]) + 1;
    easy_difficulty_by_w5 = -3 * std::exp(3 * w[5]);
  }
  FsrsWeights w;
  double decay;            // c = w20; recall (1 + factor t / S)^-c
  double factor;           // 0.9^(-1/c) - 1, so that recall is 0.9 at t = S
  double factor_by_decay;  // d factor / d c
  double growth;           // e^w8
  double easy_difficulty;  // the initial difficulty of grade 4, unclamped
  double easy_difficulty_by_w5;
};

// A card's memory while its reviews are replayed, and (with tangents) its derivatives.
struct Memory {
  double s = 0;
  double d = 0;
  Tangent ds;
  Tangent dd;
};

// Replays each card's reviews and hands every prediction to `sink`:
//   sink.Predict(recall, recalled, elapsed_days, review_number, earlier_lapses, d_recall)
// d_recall (the derivatives of the recall by each slot) only when kTangents, else null.
template <bool kTangents, typename Sink>
void Replay(const std::vector<CardHistory>& cards, const Model& m, Sink& sink) {
  const FsrsWeights& w = m.w;
  Memory mem;
  Tangent dr{};
  Tangent next_ds{};
  Tangent next_dd{};
  for (const CardHistory& card : cards) {
    auto review = card.begin();
    while (review != card.end() && !Valid(review->grade)) ++review;
    if (review == card.end()) continue;
    {
      const int g = static_cast<int>(review->grade);
      mem.s = std::max(w[g - 1], kMinInitialStability);
      const double spread = std::exp((g - 1) * w[5]);
      const double d_raw = w[4] - spread + 1;
      mem.d = std::clamp(d_raw, 1.0, 10.0);
      if constexpr (kTangents) {
        mem.ds.fill(0);
        mem.dd.fill(0);
        if (w[g - 1] > kMinInitialStability) mem.ds[g - 1] = 1;
        if (d_raw > 1 && d_raw < 10) {
          mem.dd[4] = 1;
          mem.dd[5] = -(g - 1) * spread;
        }
      }
    }
    std::int64_t last_day = review->day;
    int number = 0;
    int lapses = 0;
    for (++review; review != card.end(); ++review) {
      if (!Valid(review->grade) || review->day <= last_day) continue;
      const int g = static_cast<int>(review->grade);
      const double t = static_cast<double>(review->day - last_day);
      const double s = mem.s;
      const double d = mem.d;
      // Recall after t days: (1 + x)^-c with x = factor t / s.
      const double x = m.factor * t / s;
      const double log_u = std::log1p(x);
      const double r = std::exp(-m.decay * log_u);
      if constexpr (kTangents) {
        SetScaled(dr, r * m.decay * x / ((1 + x) * s), mem.ds);
        dr[kDecaySlot] += r * (-log_u - m.decay * (t / s) * m.factor_by_decay / (1 + x));
      }
      ++number;
      sink.Predict(r, g > 1, static_cast<int>(t), number, lapses, kTangents ? &dr : nullptr);

      // The stability after the review.
      double new_s;
      if (g == 1) {
        const double log_d = std::log(d);
        const double log_s1 = std::log1p(s);
        const double grown = std::expm1(w[13] * log_s1);  // (s + 1)^w13 - 1
        const double urge = std::exp((1 - r) * w[14]);
        const double forgotten = w[11] * std::exp(-w[12] * log_d) * grown * urge;
        const double capped = std::clamp(forgotten, kMinStability, kMaxStability);
        new_s = std::min(s, capped);  // a lapse never raises the stability
        if constexpr (kTangents) {
          if (s <= capped) {
            next_ds = mem.ds;
          } else if (forgotten != capped) {
            next_ds.fill(0);
          } else {
            const double f = forgotten;
            SetScaled(next_ds, f * w[13] * (grown + 1) / ((s + 1) * grown), mem.ds);
            AddScaled(next_ds, -f * w[12] / d, mem.dd);
            AddScaled(next_ds, -f * w[14], dr);
            next_ds[11] += f / w[11];
            next_ds[12] += -f * log_d;
            next_ds[13] += f * (grown + 1) * log_s1 / grown;
            next_ds[14] += f * (1 - r);
          }
        }
        ++lapses;
      } else {
        const double bonus = g == 2 ? w[15] : g == 4 ? w[16] : 1.0;
        const double log_s = std::log(s);
        const double k0 = m.growth * (11 - d) * std::exp(-w[9] * log_s);
        const double e = std::expm1((1 - r) * w[10]);
        const double a = k0 * bonus * e;
        const double raw = s * (1 + a);
        new_s = std::clamp(raw, kMinStability, kMaxStability);
        if constexpr (kTangents) {
          if (raw != new_s) {
            next_ds.fill(0);
          } else {
            SetScaled(next_ds, 1 + a * (1 - w[9]), mem.ds);
            AddScaled(next_ds, -s * a / (11 - d), mem.dd);
            AddScaled(next_ds, -s * k0 * bonus * w[10] * (e + 1), dr);
            next_ds[8] += s * a;
            next_ds[9] += -s * a * log_s;
            next_ds[10] += s * k0 * bonus * (1 - r) * (e + 1);
            if (g == 2) next_ds[15] += s * k0 * e;
            if (g == 4) next_ds[16] += s * k0 * e;
          }
        }
      }

      // The difficulty after the review: a step by the grade, damped towards 10, and a
      // pull of w7 towards the easy grade's initial difficulty.
      const double delta = -w[6] * (g - 3);
      const double damped = d + delta * (10 - d) / 9;
      const double d_raw = w[7] * m.easy_difficulty + (1 - w[7]) * damped;
      const double new_d = std::clamp(d_raw, 1.0, 10.0);
      if constexpr (kTangents) {
        if (d_raw > 1 && d_raw < 10) {
          SetScaled(next_dd, (1 - w[7]) * (1 - delta / 9), mem.dd);
          next_dd[4] += w[7];
          next_dd[5] += w[7] * m.easy_difficulty_by_w5;
          next_dd[6] += (1 - w[7]) * (-(g - 3) * (10 - d) / 9);
          next_dd[7] += m.easy_difficulty - damped;
        } else {
          next_dd.fill(0);
        }
        mem.ds = next_ds;
        mem.dd = next_dd;
      }
      mem.s = new_s;
      mem.d = new_d;
      last_day = review->day;
    }
  }
}

struct PredictionSink {
  std::vector<RecallPrediction> predictions;
  void Predict(double recall, bool recalled, int elapsed, int number, int lapses, const Tangent*) {
    predictions.push_back({recall, recalled, elapsed, number, lapses});
  }
};

double Clamped(double recall) { return std::clamp(recall, kRecallMargin, 1 - kRecallMargin); }

double LogLoss(double recall, bool recalled) {
  const double p = Clamped(recall);
  return recalled ? -std::log(p) : -std::log1p(-p);
}

// The summed log loss with its gradient and its Gauss-Newton curvature (the Fisher
// information of the predictions: sum of d_recall d_recall^T / (p (1 - p))), upper triangle.
struct ObjectiveSink {
  double loss = 0;
  int reviews = 0;
  Tangent gradient{};
  std::array<double, kSlots * kSlots> curvature{};
  void Predict(double recall, bool recalled, int, int, int, const Tangent* dr) {
    loss += LogLoss(recall, recalled);
    ++reviews;
    if (recall <= kRecallMargin || recall >= 1 - kRecallMargin) return;
    const double by_recall = recalled ? -1 / recall : 1 / (1 - recall);
    const double weight = 1 / (recall * (1 - recall));
    for (int i = 0; i < kSlots; ++i) {
      const double di = (*dr)[i];
      if (di == 0) continue;
      gradient[i] += by_recall * di;
      const double wi = weight * di;
      for (int j = i; j < kSlots; ++j) curvature[i * kSlots + j] += wi * (*dr)[j];
    }
  }
};

// Solves a x = b for a symmetric positive definite a (n x n, row-major, upper triangle
// read) by Cholesky; false when a is not positive definite.
bool SolveSymmetric(std::vector<double> a, std::vector<double> b, int n, std::vector<double>& x) {
  for (int j = 0; j < n; ++j) {
    double diagonal = a[j * n + j];
    for (int k = 0; k < j; ++k) diagonal -= a[k * n + j] * a[k * n + j];
    if (!(diagonal > 0)) return false;
    const double root = std::sqrt(diagonal);
    a[j * n + j] = root;
    for (int i = j + 1; i < n; ++i) {
      double value = a[j * n + i];
      for (int k = 0; k < j; ++k) value -= a[k * n + j] * a[k * n + i];
      a[j * n + i] = value / root;  // the factor U, U^T U = a, in the upper triangle
    }
  }
  for (int i = 0; i < n; ++i) {  // U^T y = b
    double value = b[i];
    for (int k = 0; k < i; ++k) value -= a[k * n + i] * b[k];
    b[i] = value / a[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {  // U x = y
    double value = b[i];
    for (int k = i + 1; k < n; ++k) value -= a[i * n + k] * b[k];
    b[i] = value / a[i * n + i];
  }
  x = std::move(b);
  return true;
}

struct Bounds {
  double lower;
  double upper;
};
Bounds BoundsOf(int weight) {
  const double lower = weight < 4 ? kMinInitialStability : kWeightLower[weight];
  return {lower, kWeightUpper[weight]};
}

// The objective of the fit at w: summed log loss plus the prior, with its gradient and
// curvature over the slots.
struct Objective {
  double value = 0;
  Tangent gradient{};
  std::array<double, kSlots * kSlots> curvature{};
};

Objective ObjectiveAt(const std::vector<CardHistory>& cards, const FsrsWeights& w,
                      const std::array<bool, kSlots>& free, double prior_strength) {
  ObjectiveSink sink;
  Replay<true>(cards, Model(w), sink);
  Objective objective;
  objective.value = sink.loss;
  objective.gradient = sink.gradient;
  objective.curvature = sink.curvature;
  const FsrsWeights defaults = FsrsParameters{}.w;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!free[slot]) continue;
    const int i = kSlotWeight[slot];
    const double spread2 = kWeightSpread[i] * kWeightSpread[i];
    const double gap = w[i] - defaults[i];
    objective.value += prior_strength * gap * gap / spread2;
    objective.gradient[slot] += 2 * prior_strength * gap / spread2;
    objective.curvature[slot * kSlots + slot] += 2 * prior_strength / spread2;
  }
  return objective;
}

}  // namespace

std::vector<RecallPrediction> PredictRecalls(const std::vector<CardHistory>& cards,
                                             const FsrsWeights& w) {
  PredictionSink sink;
  Replay<false>(cards, Model(w), sink);
  return std::move(sink.predictions);
}

// As fsrs-rs's r_matrix_index, the bins of the FSRS benchmark.
std::array<long, 3> RmseBinOf(const RecallPrediction& p) {
  const auto scale = [](double value, double base, double factor) {
    return factor * std::pow(base, std::floor(std::log(value) / std::log(base)));
  };
  const long elapsed = std::lround(scale(std::max(p.elapsed_days, 1), 3.62, 2.48) * 100);
  const long length = std::lround(scale(p.review_number + 1, 1.89, 1.99));
  const long lapses = p.earlier_lapses == 0 ? 0 : std::lround(scale(p.earlier_lapses, 1.73, 1.65));
  return {elapsed, length, lapses};
}

LogQuality Score(const std::vector<RecallPrediction>& predictions) {
  LogQuality quality;
  if (predictions.empty()) return quality;
  struct Bin {
    double predicted = 0;
    double actual = 0;
    double count = 0;
  };
  std::map<std::array<long, 3>, Bin> bins;
  double loss = 0;
  for (const RecallPrediction& p : predictions) {
    loss += LogLoss(p.recall, p.recalled);
    Bin& bin = bins[RmseBinOf(p)];
    bin.predicted += p.recall;
    bin.actual += p.recalled ? 1 : 0;
    bin.count += 1;
  }
  double squares = 0;
  for (const auto& [key, bin] : bins) {
    const double gap = (bin.predicted - bin.actual) / bin.count;
    squares += gap * gap * bin.count;
  }
  quality.reviews = static_cast<int>(predictions.size());
  quality.log_loss = loss / quality.reviews;
  quality.rmse_bins = std::sqrt(squares / quality.reviews);
  return quality;
}

LogQuality Evaluate(const std::vector<CardHistory>& cards, const FsrsWeights& w) {
  return Score(PredictRecalls(cards, w));
}

FitResult Fit(const std::vector<CardHistory>& cards, const FsrsWeights& start,
              const FitOptions& options) {
  FitResult result;
  result.weights = start;
  result.before = Evaluate(cards, start);
  result.after = result.before;
  if (result.before.reviews < std::max(options.min_reviews, 1)) return result;

  // Which first grades the log has enough of to tell their initial stability.
  std::array<int, 4> first_grade_cards{};
  for (const CardHistory& card : cards) {
    auto first = std::find_if(card.begin(), card.end(),
                              [](const MemoryReview& r) { return Valid(r.grade); });
    if (first == card.end()) continue;
    const bool again = std::any_of(first + 1, card.end(), [&](const MemoryReview& r) {
      return Valid(r.grade) && r.day > first->day;
    });
    if (again) ++first_grade_cards[GradeIndex(first->grade)];
  }
  std::array<bool, kSlots> free{};
  for (int slot = 0; slot < kSlots; ++slot) {
    free[slot] = slot >= 4 || first_grade_cards[slot] >= options.min_first_grade_cards;
    if (free[slot]) result.fitted[kSlotWeight[slot]] = true;
  }

  const FsrsWeights defaults = FsrsParameters{}.w;
  FsrsWeights w = start;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!free[slot]) continue;
    const int i = kSlotWeight[slot];
    const Bounds bounds = BoundsOf(i);
    w[i] = std::clamp(std::isfinite(w[i]) ? w[i] : defaults[i], bounds.lower, bounds.upper);
  }

  // Levenberg-Marquardt on the Gauss-Newton curvature, the steps projected into the
  // bounds; a weight held at a bound by its gradient sits out the step, and so does one
  // that nothing in the log (and no prior) tells anything about. The clamps of the
  // model (difficulty at 1 and 10, a lapse's stability capped at the one before) make the
  // objective kinked at small scales, where the steps gain next to nothing: the fit ends
  // at a step that gained less than 1e-8 nats a review.
  Objective at = ObjectiveAt(cards, w, free, options.prior_strength);
  double damping = 1e-3;
  const double stall = 1e-8 * result.before.reviews;
  std::vector<int> moving;
  for (int iteration = 0; iteration < options.max_iterations; ++iteration) {
    moving.clear();
    for (int slot = 0; slot < kSlots; ++slot) {
      if (!free[slot]) continue;
      const int i = kSlotWeight[slot];
      const Bounds bounds = BoundsOf(i);
      const bool held = (w[i] <= bounds.lower && at.gradient[slot] > 0) ||
                        (w[i] >= bounds.upper && at.gradient[slot] < 0);
      if (!held && at.curvature[slot * kSlots + slot] > 0) moving.push_back(slot);
    }
    if (moving.empty()) break;
    const int n = static_cast<int>(moving.size());
    std::vector<double> a(n * n);
    std::vector<double> b(n);
    for (int p = 0; p < n; ++p) {
      b[p] = -at.gradient[moving[p]];
      for (int q = p; q < n; ++q) {
        a[p * n + q] = at.curvature[moving[p] * kSlots + moving[q]];
      }
      a[p * n + p] *= 1 + damping;
    }
    std::vector<double> step;
    ++result.iterations;
    if (!SolveSymmetric(a, b, n, step)) {
      damping *= 10;
      continue;
    }
    FsrsWeights next = w;
    for (int p = 0; p < n; ++p) {
      const int i = kSlotWeight[moving[p]];
      const Bounds bounds = BoundsOf(i);
      next[i] = std::clamp(w[i] + step[p], bounds.lower, bounds.upper);
    }
    if (next == w) break;
    Objective there = ObjectiveAt(cards, next, free, options.prior_strength);
    if (there.value < at.value) {
      const double gain = at.value - there.value;
      w = next;
      at = there;
      damping = std::max(damping / 4, 1e-9);
      if (gain < stall) break;
    } else {
      damping *= 10;
    }
  }

  result.weights = w;
  result.after = Evaluate(cards, w);
  result.better = result.after.log_loss < result.before.log_loss;
  return result;
}

}  // namespace veska::learning
