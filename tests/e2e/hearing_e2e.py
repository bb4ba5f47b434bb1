"""Spoken answers in the real trainer, with a recording in the microphone's place
(VESKA_HEAR_INPUT): F7 in the review hears phrase 1 said by espeak-ng (veska-data say),
shows it as matched and logs the grade as spoken; F7 in the dialog exercise says in its
window what was heard; without a model the review says so once on its notice line and
typing goes on; the review protocol takes {"spoken": FILE}. Skipped without the
recogniser's model or the synthesiser."""

import json
import os
import sqlite3
import subprocess
import sys

from tmux_harness import Session, row_text

PHRASES = [
    (1, "The train leaves at seven.", "Поезд уходит в семь.", "02"),
    (2, "I live on the third floor.", "Я живу на третьем этаже.", "02"),
]
MODEL = os.environ.get("VESKA_HEAR_MODEL", "/usr/share/pocketsphinx/model/en-us")


def spoken_log(home):
    db = sqlite3.connect(os.path.join(home, "veska-review.db"))
    try:
        return db.execute("SELECT phrase, grade, answer, spoken FROM review_log ORDER BY id").fetchall()
    finally:
        db.close()


def main(build_dir):
    if not os.path.isdir(MODEL):
        print("hearing e2e: skipped, no recogniser model in %s" % MODEL)
        return
    s = Session(build_dir)
    try:
        s.seed(PHRASES)
        wav = os.path.join(s.tmp, "phrase1.wav")
        said = s.data_tool("say", "--phrase", "1", "--wav", wav)
        if said.returncode != 0:
            print("hearing e2e: skipped, no synthesiser: " + said.stderr.strip())
            return
        # Only phrase 1 from Russian: the learner's scope, kept by veska-data review.
        scoped = subprocess.run(
            [os.path.join(build_dir, "veska-data"), "review", "--learner", "1", "--scope",
             "numbers=1-1", "--direction", "ru-en"], input="",
            env=dict(os.environ, VESKA_HOME=s.home, VESKA_OWNER=s.env["VESKA_OWNER"]),
            capture_output=True, text=True)
        assert scoped.returncode == 0, scoped.stderr

        s.env["VESKA_HEAR_INPUT"] = wav
        s.start()
        s.open_review()
        s.wait_for_text("F7-речь", line=24)
        s.keys("F7")
        s.wait_for_text("Услышано (совпало):", line=8, timeout=30)
        assert "The train leaves at seven." in row_text(s.screen(), 9)
        s.keys("Enter")
        s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        s.keys("Escape")
        s.wait_for_text("ЗАНЯТИЯ")
        # The dialog: phrase 1 under the bar, heard as itself.
        s.keys("Down", "Down", "Enter")
        s.wait_for_text("ВЫБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ", line=1)
        s.keys("F7")
        s.wait_for_text("Услышано (совпало):", line=11, timeout=30)
        s.keys("Escape")
        s.wait_until(lambda g: "Услышано" not in row_text(g, 11))
        s.back_to_main_menu()
        s.keys("Escape")
        assert s.wait_exit() == 0
        log = spoken_log(s.home)
        assert log == [(1, 3, "The train leaves at seven.", 1)], log

        # The protocol: the same recording as the answer of the next day's card.
        review = subprocess.run(
            [os.path.join(build_dir, "veska-data"), "review", "--learner", "1"],
            input=json.dumps({"spoken": wav}) + "\n",
            env=dict(os.environ, VESKA_HOME=s.home, VESKA_OWNER=s.env["VESKA_OWNER"],
                     VESKA_NOW="2099-01-01T09:00"),
            capture_output=True, text=True)
        lines = [json.loads(line) for line in review.stdout.splitlines()]
        assert review.returncode == 0, review.stderr
        assert lines[0]["card"]["phrase"] == 1, lines
        check = lines[1]["check"]
        assert check["heard"] == "The train leaves at seven." and check["matched"], check
        assert check["proposed"] == 3, check

        # No model: said once on the notice line; the answer is typed instead (on a later
        # day, when the card is due again).
        s.env["VESKA_HEAR_MODEL"] = os.path.join(s.tmp, "no-model")
        s.env["VESKA_NOW"] = "2099-01-01T09:00"
        s.start()
        s.open_review()
        s.keys("F7")
        s.wait_for_text("Нет распознавания речи", line=23)
        s.keys(("-l", "The train leaves at seven."), "Enter")
        s.wait_for_text("Правильно:", line=11)
        s.leave_review()
    finally:
        s.close()
    print("hearing e2e: ok")


if __name__ == "__main__":
    main(sys.argv[1])
