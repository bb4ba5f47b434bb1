// Generates review logs, replays them through ts-fsrs (short-term steps and fuzz off, the
// FSRS-6 default weights, retention 0.9, at most 36500 days) and through our scheduler
// (the fsrs_replay driver), and compares the states after every review: stability and
// difficulty within 1e-6 relative, due days equal.
//
// Usage: node fsrs_oracle.mjs <path to fsrs_replay>
// Every review of a card falls on a later day than the one before: a second review on the
// same day moves the memory in ts-fsrs but is only logged by us. And ts-fsrs lets the
// spreading of the four grades' intervals push one a day past maximum_interval, where we
// stop at the maximum; the due day it gives is compared capped at the maximum.
import { execFileSync } from 'node:child_process';
import { fsrs, createEmptyCard, default_w } from 'ts-fsrs';

const DAY_MS = 86400000;
const scheduler = fsrs({
  w: [...default_w],
  request_retention: 0.9,
  maximum_interval: 36500,
  enable_fuzz: false,
  enable_short_term: false,
});

// A small deterministic generator, so that a failure can be replayed.
let seed = 20261224;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
function randomInt(low, high) { return low + Math.floor(random() * (high - low + 1)); }

// Each case: the grades in order and how the day of each review is chosen from the due
// day the previous one gave ('due', 'early', 'late', or a fixed gap in days).
const cases = [];
const addCase = (name, steps) => cases.push({ name, steps });
for (const g of [1, 2, 3, 4]) addCase(`first review graded ${g}`, [[g, 'due'], [3, 'due']]);
addCase('long chain of good', Array.from({ length: 30 }, () => [3, 'due']));
addCase('long chain of easy up to the longest interval', Array.from({ length: 25 }, () => [4, 'due']));
addCase('long chain of hard', Array.from({ length: 30 }, () => [2, 'due']));
addCase('lapses between recalls', [[3, 'due'], [3, 'due'], [1, 'due'], [3, 'due'], [1, 'due'],
  [1, 'due'], [2, 'due'], [3, 'due'], [4, 'due'], [1, 'due'], [3, 'due']]);
addCase('eight lapses in a row', Array.from({ length: 9 }, () => [1, 'due']));
addCase('reviews early', [[3, 'due'], [3, 'due'], [3, 'due'], [3, 'early'], [4, 'early'],
  [2, 'early'], [1, 'early'], [3, 'early']]);
addCase('reviews late', [[3, 'due'], [3, 'late'], [2, 'late'], [1, 'late'], [4, 'late'],
  [3, 'late']]);
addCase('long gaps', [[3, 'due'], [3, 1000], [1, 10000], [3, 3650], [4, 20000], [2, 1]]);
addCase('next day after each review', Array.from({ length: 12 }, (_, i) => [1 + (i % 4), 1]));
for (let n = 0; n < 300; ++n) {
  const steps = [];
  const length = randomInt(1, 40);
  for (let i = 0; i < length; ++i) {
    const grade = random() < 0.15 ? 1 : randomInt(2, 4);
    const when = ['due', 'early', 'late', randomInt(1, 400)][randomInt(0, 3)];
    steps.push([grade, when]);
  }
  addCase(`random ${n}`, steps);
}

function nextDay(previousDay, dueDay, when) {
  if (previousDay === null) return 20000 + randomInt(0, 1000);
  const interval = Math.max(1, dueDay - previousDay);
  if (typeof when === 'number') return previousDay + when;
  if (when === 'due') return dueDay;
  if (when === 'early') return previousDay + randomInt(1, interval);
  return dueDay + randomInt(1, 3 * interval);
}

const expected = [];
const input = [];
cases.forEach((c, cardId) => {
  let card = null;
  let day = null;
  let due = null;
  for (const [grade, when] of c.steps) {
    day = nextDay(day, due, when);
    const time = new Date(day * DAY_MS + 9 * 3600000);
    if (card === null) card = createEmptyCard(time);
    card = scheduler.next(card, time, grade).card;
    due = Math.min(Math.floor(card.due.getTime() / DAY_MS), day + 36500);
    input.push(`${cardId} ${day} ${grade}`);
    expected.push({ cardId, day, grade, s: card.stability, d: card.difficulty, due });
  }
});

const output = execFileSync(process.argv[2], { input: input.join('\n') + '\n' })
  .toString().trim().split('\n');
if (output.length !== expected.length) {
  console.error(`fsrs_replay printed ${output.length} states for ${expected.length} reviews`);
  process.exit(1);
}
const relative = (a, b) => Math.abs(a - b) / Math.max(Math.abs(b), 1e-12);
let failures = 0;
let largest = 0;
output.forEach((line, i) => {
  const [cardId, day, s, d, due] = line.split(' ').map(Number);
  const e = expected[i];
  const gap = Math.max(relative(s, e.s), relative(d, e.d));
  largest = Math.max(largest, gap);
  if (cardId !== e.cardId || day !== e.day || gap > 1e-6 || due !== e.due) {
    if (++failures <= 10) {
      console.error(`${cases[e.cardId].name}, review on day ${e.day} graded ${e.grade}: ` +
        `ours S=${s} D=${d} due ${due}, ts-fsrs S=${e.s} D=${e.d} due ${e.due}`);
    }
  }
});
console.log(`${expected.length} reviews of ${cases.length} cards compared; largest relative ` +
  `difference ${largest.toExponential(2)}; ${failures} disagreements`);
process.exit(failures === 0 ? 0 : 1);
