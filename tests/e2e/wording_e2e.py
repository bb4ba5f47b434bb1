"""A learner types long wordings in one go, as one line across the two halves of the
phrase form, in overwrite and in insert mode, and saves with Enter; then inserts a letter
at the start of a first half whose 35th character is the space between two words, and
saves with Ctrl-Enter. `veska-data export` then gives back every wording letter for
letter, the words on either side of the halves' meeting still apart."""

import sys

from tmux_harness import Session

# Typed in overwrite mode: words run across the 35th character of both lines.
ENGLISH_1 = "Could you please tell me whether the train leaves at nine tonight"
RUSSIAN_1 = "Скажите, пожалуйста, поезд на Москву уходит сегодня ровно в девять?"
# Typed in insert mode: a space as the 35th character, and one as the 36th.
ENGLISH_2 = "I would rather walk home than wait another hour for the last bus"
RUSSIAN_2 = "Я лучше пойду домой пешком, чем ещё целый час ждать автобус у ворот"
# A space as the 35th character, then a letter inserted at the start: the first half
# fills up and the space goes on to the start of the second.
ENGLISH_3 = "Please speak more slowly, I do not understand you"
RUSSIAN_3 = "Говорите, пожалуйста, помедленнее, я не понимаю"


def type_phrase(s, english, russian, insert_mode=False):
    """In the open add form: the number as proposed, each wording typed in one go and
    ended with Enter, then Enter on the affect menu's first item, which saves."""
    s.wait_for_text("ДОБАВЛЕНИЕ ЗАПИСИ", line=25)
    s.keys("Enter")
    if insert_mode:
        s.keys("Insert")
    s.keys(("-l", english), "Enter", ("-l", russian), "Enter", "Enter")
    s.wait_for_text("Подкрутка по", line=2)


def main(build_dir):
    assert (len(ENGLISH_1), len(RUSSIAN_1)) == (65, 67)
    assert RUSSIAN_3[34] == " " and RUSSIAN_3[33] != " "
    s = Session(build_dir)
    try:
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Enter")  # the phrase list on an empty file opens the add form at once
        type_phrase(s, ENGLISH_1, RUSSIAN_1)
        s.keys("Insert")
        type_phrase(s, ENGLISH_2, RUSSIAN_2, insert_mode=True)
        s.keys("Insert")
        type_phrase(s, ENGLISH_3, RUSSIAN_3)  # insert mode stays on
        s.keys("Enter")  # change the new phrase, under the bar
        s.wait_for_text("ИЗМЕНЕНИЕ ЗАПИСИ", line=25)
        s.keys("Enter", "Enter", "Enter", ("-l", "Г"), "C-Enter")
        s.wait_for_text("Подкрутка по", line=2)
        s.back_to_main_menu()
        s.keys("Escape")
        assert s.wait_exit() == 0

        export = s.data_tool("export")
        assert export.returncode == 0, export.stdout + export.stderr
        expected = ("number\tenglish\trussian\taffect\n"
                    "1\t%s\t%s\t01\n"
                    "2\t%s\t%s\t01\n"
                    "3\t%s\tГ%s\t01\n" % (ENGLISH_1, RUSSIAN_1, ENGLISH_2, RUSSIAN_2,
                                           ENGLISH_3, RUSSIAN_3))
        assert export.stdout == expected, "export:\n%s\nexpected:\n%s" % (export.stdout,
                                                                          expected)
        check = s.data_tool("check")
        assert check.returncode == 0, check.stdout + check.stderr
        print("wording e2e: ok")
    finally:
        s.close()


if __name__ == "__main__":
    main(sys.argv[1])
