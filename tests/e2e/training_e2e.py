"""A learner trains and keeps the affect catalogue: one round of each exercise of
"_Veska_Game", then an affect added, changed and deleted in "Аффекты". Afterwards the
files are consistent and the phrases are as they were (the answers rewrite them
unchanged)."""

import sys
import time

from tmux_harness import Session, row_text, screen_text

# (number, english, russian, affect code)
PHRASES = [
    (1, "Good morning!", "Доброе утро!", "02"),
    (2, "I would like to book a table for two people tonight.",
     "Я хотел бы заказать столик на двоих на сегодня.", "05"),
    (3, "What luck!", "Вот повезло!", "02"),
]


def shown(grid, number_line, text_line):
    """The phrase a training list shows: its number and the text on its first line."""
    for n, english, russian, _ in PHRASES:
        if "%05d" % n in row_text(grid, number_line):
            return n, row_text(grid, text_line)
    raise AssertionError("no phrase number on line %d:\n%s" % (number_line, screen_text(grid)))


def answer_round(s, number_line, question_line, answer_line, question, answer):
    """Enter on the shown phrase: its other wording appears beside it for four seconds,
    keys typed meanwhile wait, then a phrase drawn at random is shown."""
    n, _ = shown(s.screen(), number_line, question_line)
    s.keys("Enter")
    started = time.time()
    s.wait_until(lambda g: answer(n) in row_text(g, answer_line)[40:], timeout=2)
    time.sleep(max(0, started + 2.5 - time.time()))
    grid = s.screen()
    assert answer(n) in row_text(grid, answer_line)[40:], "the answer left before 4 s"
    grid = s.wait_until(lambda g: answer(n) not in row_text(g, answer_line)[40:], timeout=6)
    assert time.time() - started >= 3.5, "the answer left early"
    m, text = shown(grid, number_line, question_line)
    assert question(m) in text, screen_text(grid)


def main(build_dir):
    s = Session(build_dir)
    english = {n: e.split(" for ")[0] for n, e, _, _ in PHRASES}
    russian = {n: r[:20] for n, _, r, _ in PHRASES}
    try:
        s.seed(PHRASES)
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)

        # "_Veska_Game": Down chooses the number under the bar, the final menu starts on
        # "выразить мысль по-английский".
        s.keys("Down", "Down", "Enter")
        s.wait_for_text("ЗАНЯТИЯ")
        s.keys("Down", "Enter")
        s.wait_for_text("Выразить мысль по английски", line=1)
        grid = s.wait_for_text("00001", line=3)
        assert "Доброе утро!" in row_text(grid, 4), screen_text(grid)
        s.keys("Down")
        s.wait_for_text("Я хотел бы заказать", line=4)
        s.keys("Down")
        s.wait_for_text("00003", line=3)
        s.keys("Up")
        s.wait_for_text("00002", line=3)
        answer_round(s, 3, 4, 4, lambda n: russian[n], lambda n: english[n])
        s.keys("Escape")
        s.wait_for_text("ЗАНЯТИЯ")

        # "ОСОЗНАТЬ АНГЛИЙСКУЮ ФРАЗУ", the third item.
        s.keys("Down", "Down", "Enter")
        s.wait_for_text("Осознать английскую фразу", line=1)
        grid = s.wait_for_text("00001", line=2)
        assert "Good morning!" in row_text(grid, 3), screen_text(grid)
        s.keys("C-PageDown")
        s.wait_for_text("What luck!", line=3)
        answer_round(s, 2, 3, 3, lambda n: english[n], lambda n: russian[n])
        s.keys("Escape")
        s.wait_for_text("ЗАНЯТИЯ")

        # "ПОДОБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ": a typed code brings up a phrase of that affect;
        # phrases of one affect come in record order.
        s.keys("Down", "Enter")
        s.wait_for_text("ВЫБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ", line=1)
        s.keys(("-l", "05"))
        grid = s.wait_for_text("I would like to book", line=2)
        assert "two people tonight." in row_text(grid, 3), screen_text(grid)
        assert "Я хотел бы" in row_text(grid, 2), screen_text(grid)
        s.keys("BSpace", "BSpace", ("-l", "02"))  # a full locator takes no more characters
        s.wait_for_text("Good morning!", line=2)
        s.keys("Down")
        s.wait_for_text("What luck!", line=2)
        s.keys("Escape")
        s.wait_for_text("ЗАНЯТИЯ")
        s.back_to_main_menu()

        # "Аффекты": the catalogue of 80; Ins proposes 81, the new affect is then moved to
        # code 82 and deleted.
        s.keys("Down", "Enter")
        grid = s.wait_for_text("Перечень эмоций")
        assert "01  БЕЗ ЭМОЦИЙ" in screen_text(grid), screen_text(grid)
        s.keys("Insert")
        s.wait_for_text("Номер эмоции:81")
        s.keys("Enter", ("-l", "новая эмоция"), "Enter")
        s.wait_until(lambda g: "81  новая эмоция" in screen_text(g) and
                     "Номер эмоции" not in screen_text(g))
        s.keys("Enter")
        s.wait_for_text("ИЗМЕНЕНИЕ ЗАПИСИ")
        s.keys(("-l", "82"), "Enter", "Enter")
        s.wait_until(lambda g: "82  новая эмоция" in screen_text(g) and
                     "Номер эмоции" not in screen_text(g))
        assert "81  новая" not in screen_text(s.screen())
        s.keys("Delete")
        s.wait_for_text("Подтвердите УДАЛЕНИЕ")
        s.keys("Enter")
        s.wait_until(lambda g: "новая эмоция" not in screen_text(g))
        s.back_to_main_menu()
        s.keys("Escape")
        assert s.wait_exit() == 0
        assert s.stty_unchanged()

        check = s.data_tool("check")
        assert check.returncode == 0, check.stdout + check.stderr
        affects = s.data_tool("export", "--affects", "-")
        assert affects.returncode == 0, affects.stderr
        assert len(affects.stdout.splitlines()) == 1 + 80, affects.stdout
        phrases = s.data_tool("export", "-")
        expected = ["number\tenglish\trussian\taffect"] + ["%d\t%s\t%s\t%s" % p for p in PHRASES]
        assert phrases.stdout.splitlines() == expected, phrases.stdout
        print("training e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
