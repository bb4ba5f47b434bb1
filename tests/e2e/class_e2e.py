"""A school's class link, end to end: a private PostgreSQL server holds the class; the
teacher creates its tables and adds a pupil, the pupil's machine links learner 1 to that
pupil, and the real trainer sends the answers of each sitting in the background once the
review is left. While the server is down the review's header counts the answers waiting
("класс: 1 ответ ждёт связи"), and they go once it is back, after the next sitting or at
the trainer's next start; a second machine linked to the same pupil pulls them all. The trainer runs on the real clock (with VESKA_NOW set it
would work on a trial copy and send nothing)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from tmux_harness import REPO, Session, row_text, screen_text

PUPIL = "Аня Петрова"
DATABASE = "school"
PHRASES = [(n, "phrase number %d" % n, "фраза номер %d" % n, "02") for n in range(1, 7)]


def server_binaries():
    """The newest installed PostgreSQL's bin directory holding initdb and pg_ctl, or None."""
    root = "/usr/lib/postgresql"
    found = []
    if os.path.isdir(root):
        for version in os.listdir(root):
            bin_dir = os.path.join(root, version, "bin")
            if all(os.path.exists(os.path.join(bin_dir, p)) for p in ("initdb", "pg_ctl", "psql")):
                found.append((int(version) if version.isdigit() else 0, bin_dir))
    if found:
        return max(found)[1]
    for bin_dir in ("/usr/bin", "/usr/local/bin", "/usr/local/pgsql/bin"):
        if all(os.path.exists(os.path.join(bin_dir, p)) for p in ("initdb", "pg_ctl", "psql")):
            return bin_dir
    return None


class PostgresServer:
    """initdb in a temporary directory, the server on a Unix socket there only (no TCP),
    on a port of its own; as root it runs as nobody. Superuser postgres and teacher log in
    without a password, every other role needs its SCRAM password."""

    def __init__(self, bin_dir):
        self.bin = bin_dir
        self.dir = tempfile.mkdtemp(prefix="veska-pg-e2e-")
        self.data = os.path.join(self.dir, "data")
        self.port = 20000 + (os.getpid() * 7 + 11) % 30000
        self.running = False
        try:
            self._make()
        except BaseException:
            self.close()
            raise

    def _make(self):
        if os.geteuid() == 0:
            os.chown(self.dir, 65534, 65534)
        self._run("initdb", "-D", self.data, "-U", "postgres", "-A", "trust", "-N", "-E", "UTF8",
                  "--no-locale")
        with open(os.path.join(self.data, "pg_hba.conf"), "w") as f:
            f.write("local all postgres trust\nlocal all teacher trust\n"
                    "local all all scram-sha-256\n")
        # No fsync, but each commit is written out before it is acknowledged, so that the
        # stop "as a crash" keeps what was committed (with synchronous_commit off it would
        # lose the last fraction of a second: the class's tables, the pupil's role).
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("listen_addresses = ''\nunix_socket_directories = '%s'\nport = %d\n"
                    "fsync = off\nfull_page_writes = off\n" % (self.dir, self.port))
        self.start()
        self.sql("CREATE ROLE teacher LOGIN CREATEROLE", user="postgres", database="postgres")
        self.sql("CREATE DATABASE %s OWNER teacher" % DATABASE, user="postgres",
                 database="postgres")

    def _run(self, program, *args):
        command = [os.path.join(self.bin, program)] + list(args)
        if os.geteuid() == 0:
            command = ["runuser", "-u", "nobody", "--"] + command
        done = subprocess.run(command, capture_output=True, text=True, cwd=self.dir)
        if done.returncode != 0:
            raise RuntimeError("%s failed: %s%s" % (program, done.stdout, done.stderr))

    def start(self):
        self._run("pg_ctl", "-D", self.data, "-l", os.path.join(self.dir, "server.log"), "-w",
                  "-s", "start")
        self.running = True

    def stop(self):
        """At once, as a crash or a pulled cable would."""
        self._run("pg_ctl", "-D", self.data, "-m", "immediate", "-s", "stop")
        self.running = False

    def url(self, user):
        return "postgresql:///%s?host=%s&port=%d&user=%s" % (DATABASE, self.dir, self.port, user)

    def sql(self, statement, user="teacher", database=DATABASE):
        done = subprocess.run(
            [os.path.join(self.bin, "psql"), "-X", "-At", "-v", "ON_ERROR_STOP=1", "-h",
             self.dir, "-p", str(self.port), "-U", user, "-d", database, "-c", statement],
            capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(statement + ": " + done.stderr)
        return done.stdout.strip()

    def close(self):
        if self.running:
            try:
                self.stop()
            except RuntimeError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def veska_data(build_dir, home, *args):
    env = dict(os.environ, VESKA_HOME=home, VESKA_OWNER="E2E-OWNER-12")
    env.pop("VESKA_NOW", None)
    return subprocess.run([os.path.join(build_dir, "veska-data")] + list(args), env=env,
                          capture_output=True, text=True)


def ok(done):
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def append_settings(home, lines):
    path = os.path.join(home, "veska.conf")
    with open(path, "a", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    os.chmod(path, 0o600)


def write_password_file(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))
    os.chmod(path, 0o600)


def class_status(build_dir, home):
    """(answers here, from other devices, in the class, waiting) of learner 1."""
    out = ok(veska_data(build_dir, home, "class", "status", "--learner", "1"))
    here = re.search(r"; (\d+) answers here(?:, (\d+) from its other devices)?", out)
    held = re.search(r"in the class: (\d+) answers of this device; (\d+) wait to be sent", out)
    assert here and held, out
    return (int(here.group(1)), int(here.group(2) or 0), int(held.group(1)),
            int(held.group(2)))


def schedule_of(build_dir, home, number_of):
    """Learner 1's card states (phrase, direction, state, due, stability, difficulty) of
    the phrases `number_of` maps to a common number; the others are left out."""
    out = ok(veska_data(build_dir, home, "schedule", "--learner", "1"))
    rows = set()
    for line in out.splitlines()[1:]:
        fields = line.split("\t")
        common = number_of(fields[0])
        if common is not None:
            rows.add((common,) + tuple(fields[1:6]))
    return rows


def poll(what, predicate, timeout=8):
    """Asks `what` until `predicate` holds of its answer; the last answer otherwise fails."""
    deadline = time.time() + timeout
    while True:
        value = what()
        if predicate(value):
            return value
        if time.time() > deadline:
            raise AssertionError("never came true; last: %r" % (value,))
        time.sleep(0.2)


def answer_card(s, n, expect_header=None):
    """Types phrase n's English wording for the card on the screen and takes the proposed
    grade; with `expect_header`, line 4 of the next card must show it."""
    grid = s.wait_for_text("%05d" % n, line=2)
    assert "фраза номер %d" % n in row_text(grid, 6), screen_text(grid)
    s.keys(("-l", "phrase number %d" % n), "Enter")
    s.wait_for_text("Правильно:", line=11)
    s.keys("Enter")
    s.wait_for_text("Фраза %05d: оценка 3" % n, line=20)
    grid = s.wait_for_text("%05d" % (n + 1), line=2)
    if expect_header is not None:
        assert expect_header in row_text(grid, 4), screen_text(grid)
    return grid


def leave_to_lessons(s):
    """Ctrl-Esc out of the review (a card on the screen) into the lessons' menu, the trainer
    still running."""
    s.keys("C-]")
    s.wait_for_text("ЗАНЯТИЯ")


def open_lessons_review(s):
    """From the lessons' menu into the review of learner 1 again (F2 in "_Veska_Game")."""
    s.keys("F2")
    return s.wait_for_text("Повторение", line=1)


def main(build_dir):
    bin_dir = server_binaries()
    if bin_dir is None:
        print("class e2e: skipped: no PostgreSQL server binaries (the package postgresql)")
        return
    try:
        server = PostgresServer(bin_dir)
    except RuntimeError as error:
        print("class e2e: skipped: the server did not start: %s" % error)
        return
    s = None
    other = tempfile.mkdtemp(prefix="veska-e2e-other-")
    try:
        # The teacher's machine: the tables, then the pupil with a password of its own.
        teacher = os.path.join(other, "teacher")
        os.makedirs(teacher)
        teacher_passwords = os.path.join(teacher, "pgpass")
        append_settings(teacher, ["class_password_file=" + teacher_passwords])
        init = veska_data(build_dir, teacher, "class", "init", "--server", server.url("teacher"))
        if "without libpq" in init.stderr:
            print("class e2e: skipped: veska-data was built without libpq (libpq-dev)")
            return
        ok(init)
        added = ok(veska_data(build_dir, teacher, "class", "add-pupil", PUPIL, "--server",
                              server.url("teacher")))
        pupil_line = [line for line in added.splitlines() if line.startswith("class_server=")]
        assert len(pupil_line) == 1, added
        role = re.search(r"user=([^&]+)$", pupil_line[0]).group(1)
        with open(teacher_passwords, encoding="utf-8") as f:
            password_line = [line.rstrip("\n") for line in f if (":%s:" % role) in line]
        assert len(password_line) == 1, open(teacher_passwords).read()
        assert os.stat(teacher_passwords).st_mode & 0o077 == 0

        # The pupil's machine: the printed line and the password, then learner 1 linked.
        s = Session(build_dir)
        s.seed(PHRASES)
        pupil_passwords = os.path.join(s.tmp, "pupil-pgpass")
        write_password_file(pupil_passwords, password_line)
        append_settings(s.home, [pupil_line[0], "class_password_file=" + pupil_passwords])
        ok(s.data_tool("class", "link", "--learner", "1", "--pupil", PUPIL))

        # First sitting, the server up: the answers wait while the sitting lasts and go
        # once it is left, in the background, the trainer still running.
        s.start()
        grid = s.open_review()
        assert "класс" not in row_text(grid, 4), screen_text(grid)
        answer_card(s, 1, expect_header="класс: 1 ответ ждёт связи")
        answer_card(s, 2, expect_header="класс: 2 ответа ждут связи")
        leave_to_lessons(s)
        poll(lambda: class_status(build_dir, s.home), lambda st: st == (2, 0, 2, 0))
        assert server.sql("SELECT string_agg(phrase || ':' || grade, ',' ORDER BY seq) "
                          "FROM reviews") == "1:3,2:3"
        report = ok(veska_data(build_dir, teacher, "class", "report", "--goal", "2", "--server",
                               server.url("teacher")))
        pupil_row = [line for line in report.splitlines() if line.startswith(PUPIL)]
        assert pupil_row and pupil_row[0].split()[2] == "2", report

        # Second sitting, the server gone: the answer waits and the header says so.
        server.stop()
        grid = open_lessons_review(s)
        assert "класс" not in row_text(grid, 4), screen_text(grid)
        grid = answer_card(s, 3, expect_header="класс: 1 ответ ждёт связи")
        # The pull at the sitting's start found no server: the notice line says so.
        assert "Класс: cannot connect to the class server" in row_text(grid, 23), \
            screen_text(grid)
        # The server back, the sitting left: the waiting answer arrives.
        server.start()
        leave_to_lessons(s)
        poll(lambda: class_status(build_dir, s.home), lambda st: st == (3, 0, 3, 0))
        assert server.sql("SELECT count(*) FROM reviews") == "3"

        # A sitting with the server gone to the end, the program left: the answer waits,
        # and goes when the trainer starts next, before any sitting.
        server.stop()
        open_lessons_review(s)
        answer_card(s, 4, expect_header="класс: 1 ответ ждёт связи")
        s.leave_review("C-]")
        server.start()
        assert class_status(build_dir, s.home) == (4, 0, 3, 1)
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        poll(lambda: class_status(build_dir, s.home), lambda st: st == (4, 0, 4, 0))
        s.keys("Escape")
        assert s.wait_exit() == 0

        # Another machine of the same pupil, set up with the starter dictionary, whose
        # numbers 1 to 4 are other phrases: the pull brings the four answers and adds
        # their phrases after the highest number.
        second = os.path.join(other, "second")
        ok(veska_data(build_dir, second, "init", "--home", second))
        second_passwords = os.path.join(other, "second-pgpass")
        write_password_file(second_passwords, password_line)
        append_settings(second, [pupil_line[0], "class_password_file=" + second_passwords])
        ok(veska_data(build_dir, second, "class", "link", "--learner", "1", "--pupil", PUPIL))
        pulled = ok(veska_data(build_dir, second, "class", "pull", "--learner", "1"))
        assert "4 answers of learner 1 received" in pulled, pulled
        assert class_status(build_dir, second) == (0, 4, 0, 0)
        found = ok(veska_data(build_dir, second, "find", "phrase number"))
        imported = re.findall(r"^(\d+)\tphrase number (\d)\t", found, re.M)
        assert sorted(n for _, n in imported) == ["1", "2", "3", "4"], found
        assert all(int(number) > 4 for number, _ in imported), found
        # Both machines now hold the same schedule for the four cards, number for number.
        renumbered = dict(imported)
        here = schedule_of(build_dir, s.home, lambda n: n if int(n) <= 4 else None)
        there = schedule_of(build_dir, second, renumbered.get)
        assert len(here) == 8 and here == there, (here, there)
        print("class e2e: ok")
    finally:
        if s is not None:
            s.close()
        server.close()
        shutil.rmtree(other, ignore_errors=True)


if __name__ == "__main__":
    main(os.path.abspath(sys.argv[1]))
