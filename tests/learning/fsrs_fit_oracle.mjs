// Compares our optimizer with the reference optimizer of the FSRS project (the fsrs-rs
// crate behind the npm package @open-spaced-repetition/binding) on the logs of simulated
// learners that the fsrs_fit_logs driver generates and fits (see there for the split).
//
// Usage: node fsrs_fit_oracle.mjs <path to fsrs_fit_logs>
// For each log:
//  - the recency-weighted log loss and RMSE(bins) of the default weights by our model over
//    the items as we prepare them, and by the reference's evaluate, must agree: the same
//    model, the same bins, the same preparation and so the same split (the reference is
//    given w17 = w18 = 0: with them it caps a lapse's stability at S / e^(w17 w18), where
//    our scheduler caps it at S; nothing else of the two models differs on logs without
//    same-day reviews);
//  - on the held-out reviews of evaluateWithTimeSeriesSplits, our fitted weights' log loss
//    must be within 2 % of the reference's, or lower.
// Printed besides: RMSE(bins) held out, and the weights each optimizer fits to the whole
// log (the reference's computeParameters) against the weights that generated it.
import { execFileSync } from 'node:child_process';
import {
  FSRSBinding,
  FSRSBindingItem,
  FSRSBindingReview,
  computeParameters,
  evaluateWithTimeSeriesSplits,
} from '@open-spaced-repetition/binding';

const DEFAULT_W = [0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001, 1.8722, 0.1666,
  0.796, 1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542];
const HELD_OUT_MARGIN = 1.02;
const EVALUATE_TOLERANCE = 1e-4;  // the reference computes in 32-bit floats
const OPTIONS = { enableShortTerm: false };

const logs = execFileSync(process.argv[2], { maxBuffer: 1 << 30 }).toString().trim().split('\n')
  .map((line) => JSON.parse(line));

const itemsOf = (log) => log.order.map(([card, review]) => {
  const days = log.cards[card];
  const reviews = [];
  for (let k = 0; k <= review; ++k) {
    const [day, grade] = days[k];
    reviews.push(new FSRSBindingReview(grade, k === 0 ? 0 : day - days[k - 1][0]));
  }
  return new FSRSBindingItem(reviews);
});

const noShortTerm = [...DEFAULT_W];
noShortTerm[17] = 0;
noShortTerm[18] = 0;
const reference = new FSRSBinding(noShortTerm);
const f4 = (x) => x.toFixed(4);
const weights = (w) => w.map((x) => x.toFixed(3).padStart(7)).join('');
let failures = 0;
for (const log of logs) {
  const items = itemsOf(log);
  const ours = log.ours;
  const check = reference.evaluate(items);
  const mine = ours.default_recency;
  const agree = Math.abs(check.logLoss - mine.log_loss) <= EVALUATE_TOLERANCE &&
    Math.abs(check.rmseBins - mine.rmse_bins) <= EVALUATE_TOLERANCE;
  const heldOut = await evaluateWithTimeSeriesSplits(items, OPTIONS);
  const ratio = ours.heldout.log_loss / heldOut.logLoss;
  const within = ratio <= HELD_OUT_MARGIN;
  const fitted = await computeParameters(items, OPTIONS);
  console.log(`${log.name}: ${log.cards.length} cards, ${items.length} reviews after the first`);
  console.log(`  default weights, recency-weighted log loss / RMSE(bins): ours ` +
    `${f4(mine.log_loss)} / ${f4(mine.rmse_bins)}, reference ${f4(check.logLoss)} / ` +
    `${f4(check.rmseBins)}${agree ? '' : '   DISAGREE'}`);
  console.log(`  held out (${ours.heldout.reviews} reviews), log loss / RMSE(bins): ours ` +
    `${f4(ours.heldout.log_loss)} / ${f4(ours.heldout.rmse_bins)}, reference ` +
    `${f4(heldOut.logLoss)} / ${f4(heldOut.rmseBins)}; ours / reference ${ratio.toFixed(4)}` +
    `${within ? '' : '   MORE THAN 2 % WORSE'}`);
  console.log(`  whole log, log loss: default ${f4(ours.fit_before.log_loss)}, ` +
    `our fit ${f4(ours.fit_after.log_loss)}`);
  console.log(`  weights  truth    ${weights(log.truth)}`);
  console.log(`           ours     ${weights(ours.fitted)}`);
  console.log(`           reference${weights(fitted)}`);
  if (!agree || !within) ++failures;
}
console.log(`${logs.length} logs compared with @open-spaced-repetition/binding; ${failures} failures`);
process.exit(failures === 0 ? 0 : 1);
