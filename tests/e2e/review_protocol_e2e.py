"""The review over JSON lines: `veska-data review --learner N` answers a scripted exchange
(cards, answers, checks, grades, a bad line, undo, a clock moved forward, a suspended
card, the end of the input, a grade refused while the database is locked), and the same grades given on the review screen leave the same schedule."""

import json
import os
import sqlite3
import subprocess
import sys

from tmux_harness import Session, row_text, screen_text

PHRASES = [(n, "phrase number %d" % n, "фраза номер %d" % n, "02") for n in range(1, 6)]
NOW = "2027-01-04T09:00"


class Sitting:
    """veska-data review as a child process, talked to a line at a time."""

    def __init__(self, session, learner):
        env = dict(os.environ, VESKA_HOME=session.home, VESKA_OWNER=session.env["VESKA_OWNER"],
                   VESKA_NOW=NOW)
        self.process = subprocess.Popen(
            [os.path.join(session.build_dir, "veska-data"), "review", "--learner", str(learner)],
            env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def read(self):
        line = self.process.stdout.readline()
        assert line, "the sitting ended early"
        return json.loads(line)

    def send(self, message):
        self.process.stdin.write((message if isinstance(message, str) else json.dumps(message))
                                 + "\n")
        self.process.stdin.flush()
        return self.read()

    def close(self):
        self.process.stdin.close()
        rest = [json.loads(line) for line in self.process.stdout]
        assert self.process.wait(timeout=10) == 0
        return rest


def schedule(session, learner):
    env = dict(os.environ, VESKA_HOME=session.home, VESKA_OWNER=session.env["VESKA_OWNER"],
               VESKA_NOW=NOW)
    done = subprocess.run([os.path.join(session.build_dir, "veska-data"), "schedule", "--learner",
                           str(learner)], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def scripted_exchange(session):
    sitting = Sitting(session, 1)
    card = sitting.read()["card"]
    assert card == {"phrase": 1, "direction": "ru-en", "question": "фраза номер 1",
                    "affect": "02", "state": "new"}, card
    check = sitting.send({"answer": "phrase number 1"})["check"]
    assert check["wording"] == "phrase number 1" and check["proposed"] == 3, check
    assert check["ignored"] == [], check
    assert sorted(check["due"]) == ["1", "2", "3", "4"], check
    assert check["due"]["1"] < check["due"]["3"] < check["due"]["4"], check
    assert sitting.send({"grade": 3})["card"]["phrase"] == 2
    for bad in ("not json", "[1]", '{"grade": 3}', '{"answer": 5}', '{"grade": 3, "undo": true}'):
        assert "error" in sitting.send(bad), bad
    assert sitting.send({"undo": True})["undone"] == {"phrase": 1, "direction": "ru-en",
                                                       "grade": 3}
    assert sitting.read()["card"]["phrase"] == 1, "the card taken back is asked again"
    check = sitting.send({"answer": "phrase numbr one"})["check"]
    assert check["proposed"] == 2 and check["ignored"] == ["one = 1"], check
    assert "error" in sitting.send({"grade": 5})
    assert sitting.send({"grade": 2})["card"]["phrase"] == 2
    assert "error" in sitting.send({"now": "2027-01-03T09:00"}), "the clock only moves forward"
    moved = sitting.send({"now": "2027-01-05T09:00"})
    assert "card" in moved, moved
    shown = {"phrase": moved["card"]["phrase"], "direction": moved["card"]["direction"]}
    assert sitting.send({"suspend": True}) == {"suspended": shown}
    following = sitting.read()["card"]
    assert (following["phrase"], following["direction"]) != tuple(shown.values()), following
    assert sitting.close() == [{"done": {"reason": "end", "reviewed": 0}}]
    assert "%(phrase)d\t%(direction)s\tsuspended\t" % shown in schedule(session, 1)
    # The clock was set: the grades are in the trial copy, which schedule reads while it
    # is set; without it the real history has none.
    assert "learning" in schedule(session, 1)
    assert not os.path.exists(os.path.join(session.home, "veska-review.db"))
    env = dict(os.environ, VESKA_HOME=session.home, VESKA_OWNER=session.env["VESKA_OWNER"])
    env.pop("VESKA_NOW", None)
    real = subprocess.run([os.path.join(session.build_dir, "veska-data"), "schedule", "--learner",
                           "1"], env=env, capture_output=True, text=True)
    assert real.returncode == 0 and "learning" not in real.stdout, real.stdout + real.stderr


def accepted_variant(session):
    """An answer equal to an accepted variant of its card (after the check's folding)
    proposes 3 and names the variant; `veska-data variants` lists and removes it."""
    trial = os.path.join(session.home, "veska-review-trial.db")
    with sqlite3.connect(trial) as db:
        db.execute("INSERT INTO accepted_variant VALUES (3, 1, 0, 'the first phrase')")
    sitting = Sitting(session, 3)
    assert sitting.read()["card"]["phrase"] == 1
    check = sitting.send({"answer": "The first  phrase!"})["check"]
    assert check["proposed"] == 3 and check["variant"] == "the first phrase", check
    assert check["wording"] == "phrase number 1", check
    assert sitting.send({"grade": 3})["card"]["phrase"] == 2
    assert "error" in sitting.send({"accept": True}), "no checked answer"
    assert "variant" not in sitting.send({"answer": "number two"})["check"]
    assert sitting.send({"accept": True}) == {"accepted": "number two"}
    assert sitting.send({"grade": 4})["card"]["phrase"] == 3
    sitting.close()
    env = dict(os.environ, VESKA_HOME=session.home, VESKA_OWNER=session.env["VESKA_OWNER"],
               VESKA_NOW=NOW)
    tool = os.path.join(session.build_dir, "veska-data")
    listed = subprocess.run([tool, "variants", "--learner", "3"], env=env, capture_output=True,
                            text=True)
    assert listed.stdout == ("phrase\tdirection\tvariant\n1\tru-en\tthe first phrase\n"
                             "2\tru-en\tnumber two\n"), listed
    removed = subprocess.run([tool, "variants", "--learner", "3", "--remove", "1", "ru-en",
                              "the first phrase"], env=env, capture_output=True, text=True)
    assert removed.returncode == 0, removed.stderr


def locked_database(session):
    """With the review database locked by another program the grade is refused with an
    error line (not the end of the sitting), a blank line is answered too, and once the
    lock is gone the same grade is taken."""
    trial = os.path.join(session.home, "veska-review-trial.db")
    sitting = Sitting(session, 4)
    card = sitting.read()["card"]
    assert "check" in sitting.send({"answer": "x"})
    holder = sqlite3.connect(trial, isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")
    try:
        refused = sitting.send({"grade": 3})
        assert "cannot be written" in refused.get("error", ""), refused
        assert "error" in sitting.send("   "), "a blank line is answered"
    finally:
        holder.execute("ROLLBACK")
        holder.close()
    following = sitting.send({"grade": 3})
    assert "card" in following and following["card"] != card, following
    sitting.close()
    with sqlite3.connect(trial) as db:
        assert db.execute("SELECT COUNT(*) FROM review_log WHERE learner=4").fetchone() == (1,)


def grade_on_screen(session, answers):
    session.start()
    session.open_review()
    for phrase, typed, grade in answers:
        session.wait_for_text("%05d" % phrase, line=2)
        session.keys(("-l", typed), "Enter")
        session.wait_for_text("Правильно:", line=11)
        session.keys(str(grade))
        session.wait_for_text("Фраза %05d: оценка %d" % (phrase, grade), line=20)
    session.leave_review("C-]")  # Ctrl-Esc leaves the review at once


def same_schedule_as_the_screen(build_dir):
    answers = [(1, "phrase number 1", 3), (2, "wrong", 1), (3, "phrase numbr 3", 2)]
    by_protocol = Session(build_dir, env={"VESKA_NOW": NOW})
    by_screen = Session(build_dir, env={"VESKA_NOW": NOW})
    try:
        by_protocol.seed(PHRASES)
        by_screen.seed(PHRASES)
        sitting = Sitting(by_protocol, 1)
        for phrase, typed, grade in answers:
            assert sitting.read()["card"]["phrase"] == phrase
            sitting.send({"answer": typed})
            sitting.process.stdin.write(json.dumps({"grade": grade}) + "\n")
            sitting.process.stdin.flush()
        sitting.read()
        sitting.close()
        grade_on_screen(by_screen, answers)
        protocol_schedule = schedule(by_protocol, 1)
        assert protocol_schedule == schedule(by_screen, 1), protocol_schedule
        assert "learning" in protocol_schedule
    finally:
        by_protocol.close()
        by_screen.close()


def main(build_dir):
    session = Session(build_dir, env={"VESKA_NOW": NOW})
    try:
        session.seed(PHRASES)
        scripted_exchange(session)
        accepted_variant(session)
        locked_database(session)
    finally:
        session.close()
    same_schedule_as_the_screen(build_dir)
    print("review protocol e2e: ok")


if __name__ == "__main__":
    main(sys.argv[1])
