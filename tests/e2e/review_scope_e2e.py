"""A learner chooses what to study: in the review F4 opens "Что повторять", the range of
numbers 4-6 is chosen (typed from the right), and only those phrases are asked; the header
names the range beside the trial's "ПРОБА", the stop screen names it with F4, and after a
restart the review still asks it."""

import sys

from tmux_harness import Session, row_text, screen_text

PHRASES = [(n, "phrase number %d" % n, "фраза номер %d" % n, "02") for n in range(1, 11)]


def main(build_dir):
    s = Session(build_dir, env={"VESKA_NOW": "2027-01-04T09:00"})
    try:
        s.seed(PHRASES)
        s.start()
        s.open_review()
        s.wait_for_text("00001", line=2)
        s.keys("F4")
        grid = s.wait_for_text("Что повторять", line=7)
        assert "► Все фразы" in row_text(grid, 9), screen_text(grid)
        s.keys("Down", "Down", "Down", "Enter")
        s.wait_for_text("Номера фраз", line=12)
        s.keys(("-l", "4"), "Enter", ("-l", "6"), "Enter")
        grid = s.wait_for_text("► Номера фраз: 4-6", line=12)
        s.keys("Escape")
        asked = []
        for _ in range(3):
            grid = s.wait_for_text("номера 4-6", line=3)
            number = int(row_text(grid, 2)[19:24])
            assert 4 <= number <= 6 and number not in asked, screen_text(grid)
            asked.append(number)
            s.keys(("-l", "phrase number %d" % number), "Enter")
            s.wait_for_text("Правильно:", line=11)
            s.keys("Enter")
            s.wait_for_text("Фраза %05d: оценка 3" % number, line=20)
        grid = s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        assert sorted(asked) == [4, 5, 6], asked
        assert "ПРОБА номера 4-6" in row_text(grid, 3), screen_text(grid)
        assert "Выбрано: номера 4-6. F4 - выбрать другое." in row_text(grid, 13), \
            screen_text(grid)
        assert "Esc-выход" in row_text(grid, 24) and "F4-что повторять" in row_text(grid, 24), \
            screen_text(grid)
        s.leave_review()

        # Kept for the learner: after a restart the same range, nothing left in it today.
        s.start()
        s.open_review()
        grid = s.wait_for_text("Сегодня повторять больше нечего.", line=6)
        assert "номера 4-6" in row_text(grid, 3), screen_text(grid)
        s.leave_review()
        assert s.stty_unchanged()
        print("review scope e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
