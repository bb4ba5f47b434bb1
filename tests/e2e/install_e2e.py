"""Installed as a packager installs it: `cmake --install` with DESTDIR, the installed
`veska-data init` on an empty directory, `check` there and the installed trainer in tmux
with the starter data; init again changes nothing. `--version` in a pipe, the message of a
trainer without a working directory, the manual pages and the bash completion. Then the
Debian package: built with cpack, its Depends and file list, lintian, and installed with
dpkg and removed again where the test runs as root (else extracted with dpkg -x)."""

import fcntl
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from tmux_harness import REPO, Session, row_text

# The install tree below the prefix, exactly.
INSTALLED = {
    "bin/veska", "bin/veska-data",
    "share/veska/affects.tsv", "share/veska/phrases.tsv",
    "share/man/man1/veska.1.gz", "share/man/man1/veska-data.1.gz",
    "share/doc/veska/README.md", "share/doc/veska/copyright", "share/doc/veska/changelog.gz",
    "share/bash-completion/completions/veska-data",
}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def ok(done):
    assert done.returncode == 0, "%s ended with %d:\n%s%s" % (
        " ".join(done.args) if isinstance(done.args, list) else done.args, done.returncode,
        done.stdout, done.stderr)
    return done


def files_below(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def snapshot(root):
    """Every file and folder below `root` with its mode and bytes."""
    entries = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            mode = os.stat(path).st_mode
            content = open(path, "rb").read() if os.path.isfile(path) else b"<dir>"
            entries[os.path.relpath(path, root)] = (mode, content)
    return entries


def user_env(**extra):
    """The environment of a user who has set nothing of VESKA's."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("VESKA_")}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.update(extra)
    return env


def commands_and_options(veska_data):
    """The commands that `veska-data --help` lists, each with the options of its summary
    lines and of its own --help."""
    help_text = ok(run([veska_data, "--help"])).stdout
    listed = help_text.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    commands = {}
    for summary in listed.splitlines():
        words = summary.split()
        asked = [words[0]] + [w for w in words[1:] if w.startswith("--")][:1]
        text = summary + ok(run([veska_data] + asked + ["--help"])).stdout
        options = set(re.findall(r"--[a-z][a-z-]*", text)) - {"--help"}
        commands.setdefault(words[0], set()).update(options)
    return commands


def check_installed_programs(usr, tmp):
    bin_dir = os.path.join(usr, "bin")
    version = re.search(r"project\(veska VERSION (\S+)",
                        open(os.path.join(REPO, "CMakeLists.txt")).read()).group(1)
    # Answered before the terminal is looked at: they work in a pipe.
    piped = ok(run("%s/veska --version | cat" % bin_dir, shell=True))
    assert piped.stdout == "veska %s\n" % version, piped.stdout
    assert ok(run([bin_dir + "/veska-data", "--version"])).stdout == "veska-data %s\n" % version
    helped = ok(run("%s/veska --help | cat" % bin_dir, shell=True)).stdout
    for word in ("VESKA_HOME", "VESKA_OWNER", "veska.conf", "DAT/PHRASE.DAT", "veska-data init"):
        assert word in helped, "veska --help does not name %s:\n%s" % (word, helped)

    nowhere = os.path.join(tmp, "nowhere")
    missing = run([bin_dir + "/veska"], env=user_env(VESKA_HOME=nowhere), stdin=subprocess.DEVNULL)
    assert missing.returncode == 1, missing.returncode
    assert missing.stdout == "", missing.stdout
    assert nowhere + " does not exist" in missing.stderr, missing.stderr
    assert "veska-data init creates it" in missing.stderr, missing.stderr
    assert not os.path.exists(nowhere)
    return version


def check_init_and_trainer(usr, tmp):
    bin_dir = os.path.join(usr, "bin")
    veska_data = os.path.join(bin_dir, "veska-data")
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    first = ok(run([veska_data, "init", "--home", home], env=user_env()))
    assert first.stdout.splitlines() == [
        "VESKA: creating the DAT folder in %s ..." % home,
        "VESKA: creating the settings file %s/veska.conf with a new owner string ..." % home,
        "VESKA: importing the starter dictionary ...",
        "VESKA: your data is in %s" % home,
    ], first.stdout + first.stderr
    assert first.stderr == "", first.stderr
    assert os.stat(os.path.join(home, "veska.conf")).st_mode & 0o777 == 0o600

    in_home = user_env(VESKA_HOME=home)
    checked = ok(run([veska_data, "check"], env=in_home))
    assert checked.stdout.count(": consistent") == 2, checked.stdout
    exported = ok(run([veska_data, "export"], env=in_home)).stdout
    assert exported == open(os.path.join(REPO, "data", "phrases.tsv"), encoding="utf-8").read()

    # The installed trainer with the owner string of the new veska.conf.
    s = Session(bin_dir, home=home, env={"VESKA_OWNER": ""})
    try:
        s.start()
        s.wait_for_text("АФФЕКТИВННЫЙ", line=6)
        s.keys("Enter")  # the phrase list, at phrase 1 of the starter dictionary
        grid = s.wait_for_text("The train leaves at seven.")
        assert any("00001" in row_text(grid, n) for n in range(1, 26))
        s.back_to_main_menu()
        s.keys("Escape")
        assert s.wait_exit() == 0
    finally:
        s.close()

    before = snapshot(home)
    again = ok(run([veska_data, "init", "--home", home], env=user_env()))
    assert again.stdout == "VESKA: your data is in %s (it was ready; nothing changed)\n" % home, \
        again.stdout
    assert snapshot(home) == before, "init changed a ready directory"


def check_manual_pages(usr):
    for page in ("veska.1", "veska-data.1"):
        source = os.path.join(REPO, "man", page)
        rendered = run(["groff", "-man", "-ww", "-z", source])
        assert rendered.returncode == 0 and rendered.stderr == "", page + ":\n" + rendered.stderr
        installed = os.path.join(usr, "share", "man", "man1", page + ".gz")
        shown = run(["man", "--warnings", "-P", "cat", "-l", installed],
                    env=user_env(MANWIDTH="80"))
        assert shown.returncode == 0 and shown.stderr == "", page + ":\n" + shown.stderr
        assert "NAME" in shown.stdout and "EXIT STATUS" in shown.stdout, shown.stdout[:400]


def check_completion(usr):
    """The installed completion offers the commands and options the tool has."""
    veska_data = os.path.join(usr, "bin", "veska-data")
    script = os.path.join(usr, "share", "bash-completion", "completions", "veska-data")
    expected = commands_and_options(veska_data)

    def complete(*words):
        done = ok(run(["bash", "--norc", "--noprofile", "-c",
                       'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _veska_data; '
                       'printf "%s\\n" "${COMPREPLY[@]}"', script, "veska-data"] + list(words)))
        return set(filter(None, done.stdout.splitlines()))

    assert complete("") == set(expected) | {"--help", "--version"}, complete("")
    for command, options in sorted(expected.items()):
        offered = complete(command, "--")
        assert offered == options | {"--help"}, "%s: %s, expected %s" % (
            command, sorted(offered), sorted(options | {"--help"}))


def deliberate_lintian_warnings():
    """The tags the README lists as lintian warnings left on purpose."""
    readme = open(os.path.join(REPO, "README.md"), encoding="utf-8").read()
    section = readme.split("### Lintian", 1)[1].split("\n#", 1)[0]
    return set(re.findall(r"^- `([a-z0-9][a-z0-9-]+)`", section, re.M))


def dpkg(*args):
    """dpkg, waiting while another program (apt, another test) holds its lock."""
    for _ in range(90):
        done = run(["dpkg"] + list(args))
        if done.returncode == 0 or "lock" not in done.stderr:
            return done
        time.sleep(2)
    return done


def check_package(build_dir, tmp, version):
    out = os.path.join(tmp, "package")
    ok(run(["cpack", "-G", "DEB", "-B", out], cwd=build_dir))
    arch = ok(run(["dpkg", "--print-architecture"])).stdout.strip()
    deb = os.path.join(out, "veska_%s_%s.deb" % (version, arch))
    assert os.path.exists(deb), "no %s among %s" % (deb, glob.glob(out + "/*.deb"))
    fields = {name: ok(run(["dpkg-deb", "-f", deb, name])).stdout.strip()
              for name in ("Depends", "Section", "Maintainer", "Description")}
    assert "libsqlite3-0" in fields["Depends"], fields
    linked = ok(run(["ldd", os.path.join(build_dir, "veska")])).stdout
    if "libespeak-ng" in linked:
        assert "libespeak-ng1" in fields["Depends"], fields
    assert fields["Section"] == "education", fields
    assert re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", fields["Maintainer"]), fields
    assert len(fields["Description"].splitlines()) > 3, fields

    lint = run(["lintian", deb])
    tags = re.findall(r"^([EW]): veska: (\S+)", lint.stdout, re.M)
    errors = [tag for kind, tag in tags if kind == "E"]
    assert not errors, "lintian errors:\n" + lint.stdout
    unlisted = {tag for kind, tag in tags if kind == "W"} - deliberate_lintian_warnings()
    assert not unlisted, "lintian warnings not listed in the README:\n" + lint.stdout

    manifest = {line.strip() for line in open(os.path.join(build_dir, "install_manifest.txt"))}
    assert manifest == {"/usr/" + name for name in INSTALLED}, sorted(manifest)
    already = run(["dpkg-query", "-W", "-f=${Status}", "veska"]).stdout
    if os.geteuid() != 0 or already.endswith(" installed"):
        why = "not root" if os.geteuid() != 0 else "veska is installed on this machine"
        print("package: %s, so it is extracted with dpkg -x instead of installed" % why)
        unpacked = os.path.join(tmp, "unpacked")
        ok(run(["dpkg", "-x", deb, unpacked]))
        packaged = {"/" + name for name in files_below(unpacked)}
        assert packaged == manifest, (sorted(packaged ^ manifest))
        return
    # One install at a time: another copy of this test must not remove it meanwhile.
    with open("/tmp/veska-install-e2e.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            ok(dpkg("-i", deb))
            listed = ok(run(["dpkg", "-L", "veska"])).stdout.splitlines()
            packaged = {path for path in listed if os.path.isfile(path)}
            assert packaged == manifest, sorted(packaged ^ manifest)
            assert ok(run(["veska", "--version"])).stdout == "veska %s\n" % version
        finally:
            removed = dpkg("--purge", "veska")
        ok(removed)
        assert not os.path.exists("/usr/bin/veska-data")
    print("package: installed with dpkg -i, checked and removed")


def main(build_dir):
    build_dir = os.path.abspath(build_dir)
    tmp = tempfile.mkdtemp(prefix="veska-install-")
    try:
        dest = os.path.join(tmp, "dest")
        manifest = os.path.join(build_dir, "install_manifest.txt")
        if os.path.exists(manifest):
            os.remove(manifest)
        ok(run(["cmake", "--install", build_dir, "--prefix", "/usr"], env=dict(os.environ,
                                                                               DESTDIR=dest)))
        usr = os.path.join(dest, "usr")
        assert files_below(usr) == INSTALLED, sorted(files_below(usr) ^ INSTALLED)
        assert files_below(dest) == {"usr/" + name for name in INSTALLED}

        version = check_installed_programs(usr, tmp)
        check_init_and_trainer(usr, tmp)
        check_manual_pages(usr)
        check_completion(usr)
        check_package(build_dir, tmp, version)
        print("install e2e: ok")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
