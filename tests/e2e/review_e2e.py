"""A learner reviews: F2 in "_Veska_Game" opens the review of learner 1, ten cards are
answered by typing (one with a slip, graded as the check proposes; without a sound card
the first answer shown says once that there is no sound), the last grade is
taken back with Ctrl-Z and given again, the review says when
the next card is due; after a restart the same day nothing is due and the statistics (F3)
count the ten reviews, on the first page and on the calendar page (PgDn, back with PgUp)."""

import os
import sys

from tmux_harness import Session, row_text, screen_text

PHRASES = [(n, "phrase number %d" % n, "фраза номер %d" % n, "02") for n in range(1, 11)]


def no_audio_device():
    """True where no sound card can be opened (as in CI): /dev/snd has no playback PCM."""
    try:
        return not any(name.startswith("pcm") and name.endswith("p")
                       for name in os.listdir("/dev/snd"))
    except OSError:
        return True


def main(build_dir):
    # A fixed day, so that a run just before midnight cannot split the sitting.
    s = Session(build_dir, env={"VESKA_NOW": "2027-01-04T09:00"})
    try:
        s.seed(PHRASES)
        s.start()
        s.open_review()
        for n in range(1, 11):
            grid = s.wait_for_text("%05d" % n, line=2)
            assert "русский ► английский" in row_text(grid, 2), screen_text(grid)
            assert "фраза номер %d" % n in row_text(grid, 6), screen_text(grid)
            assert "02 радость, удача" in row_text(grid, 3), screen_text(grid)
            if n == 2:
                # Ctrl-E (0x05), and Alt-E (Esc e) for terminals that cannot send it, open
                # the phrase form on the card's phrase; left with Ctrl-Esc (Ctrl-]), the
                # card is asked again.
                for chord in ("C-e", "M-e"):
                    s.keys(chord)
                    grid = s.wait_for_text("Изменение набора узусов", line=1)
                    assert "phrase number 2" in row_text(grid, 2), screen_text(grid)
                    s.keys("C-]")
                    grid = s.wait_for_text("Повторение", line=1)
                    assert "фраза номер 2" in row_text(grid, 6), screen_text(grid)
            typed = "phrase numbr %d" % n if n == 5 else "phrase number %d" % n
            s.keys(("-l", typed), "Enter")
            grid = s.wait_for_text("Правильно:", line=11)
            assert "phrase number %d" % n in row_text(grid, 12), screen_text(grid)
            if n == 1 and no_audio_device():
                # The English wording would be spoken now: without sound the review says
                # so once and goes on.
                s.wait_for_text("Нет звука", line=23)
            s.keys("Enter")
            s.wait_for_text("Фраза %05d: оценка %d" % (n, 2 if n == 5 else 3), line=20)
        # Ctrl-Z (0x1A in raw mode) takes the last grade back: card 10 is asked again.
        s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        s.keys("C-z")
        s.wait_for_text("Оценка фразы 00010 отменена", line=20)
        s.wait_for_text("00010", line=2)
        s.keys(("-l", "phrase number 10"), "Enter")
        s.wait_for_text("Правильно:", line=11)
        s.keys("4")
        s.wait_for_text("Фраза 00010: оценка 4", line=20)
        grid = s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        assert "Следующее повторение: 2027-01-05." in row_text(grid, 12), screen_text(grid)
        s.leave_review()
        # With the clock set the grades went to the trial copy, never to the real history.
        assert os.path.exists(os.path.join(s.home, "veska-review-trial.db"))
        assert not os.path.exists(os.path.join(s.home, "veska-review.db"))

        s.start()
        s.open_review()
        s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        s.keys("F3")
        grid = s.wait_for_text("Статистика ученика 1", line=1)
        assert "Ответов сегодня:    10" in row_text(grid, 3), screen_text(grid)
        assert "новых 10" in row_text(grid, 2) and "изучаемых 10" in row_text(grid, 2), \
            screen_text(grid)
        # The second page: the calendar, today's answers against the goal, back with PgUp.
        s.keys("NPage")
        grid = s.wait_for_text("Статистика ученика 1 (2)", line=1)
        assert "сегодня: 10 из" in row_text(grid, 12), screen_text(grid)
        s.keys("PPage")
        s.wait_for_text("Ответов сегодня:", line=3)
        s.keys("F8")
        grid = s.wait_for_text("Отложенные, ученик 1", line=5)
        assert "Отложенных карточек нет." in row_text(grid, 7), screen_text(grid)
        s.keys("Escape")
        s.wait_for_text("Статистика ученика 1", line=1)
        s.keys("Escape")
        s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        s.leave_review()
        assert s.stty_unchanged()
        print("review e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
