#!/usr/bin/env python3
"""A second, independent host: loads the plug-in through ctypes with UTF-16
buffers and checks command 101, the 110/850 round trip of a text that is not
XML, and that ErrorText stays untouched on success. Then it runs copies of
itself that send 100, a whole export (600) or 900 and exit with the plug-in
still loaded (ctypes never unloads a library): each must exit with 0. And
hostile input: deep and wide configuration strings, table cells with huge
row numbers, long ids and paths against a 4 KiB error buffer; and hosts
killed in the middle of an export, which must leave no staged file."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time


def load(path: str):
    lib = ctypes.CDLL(path)
    wide = lib.kxWideExport
    wide.argtypes = [ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p]
    wide.restype = ctypes.c_int32
    lib.kxBuildTest.argtypes = [ctypes.c_int32]
    lib.kxBuildTest.restype = ctypes.c_int32

    def call(command: int, text: str = ""):
        data = ctypes.create_string_buffer((text + "\0").encode("utf-16-le"), 65536)
        sentinel = "sentinel\0".encode("utf-16-le")
        error = ctypes.create_string_buffer(sentinel, 4096)
        rc = wide(command, ctypes.addressof(data), 0, ctypes.addressof(error))
        answer = data.raw.decode("utf-16-le", "surrogatepass").split("\0", 1)[0]
        error_text = error.raw.decode("utf-16-le", "surrogatepass").split("\0", 1)[0]
        return rc, answer, error_text

    return lib, call


def guarded_call(wide, command: int, text: str = ""):
    """Calls with a 4 KiB error buffer followed by a canary; answers the
    result, the answer in Data, the error text and whether the canary is
    intact."""
    # Room for the longest answer asked for here (850 of the deep string).
    data = ctypes.create_string_buffer((text + "\0").encode("utf-16-le"), 2 * len(text) + (4 << 20))
    canary = b"\x5a" * 64
    error = ctypes.create_string_buffer(b"\xa5" * 4096 + canary, 4096 + 64)
    rc = wide(command, ctypes.addressof(data), 0, ctypes.addressof(error))
    answer = data.raw.decode("utf-16-le", "surrogatepass").split("\0", 1)[0]
    error_text = error.raw[:4096].decode("utf-16-le", "surrogatepass").split("\0", 1)[0]
    return rc, answer, error_text, error.raw[4096:4096 + 64] == canary


def hostile_cases(path: str):
    """Hostile input through the real entry point: deep and wide
    configuration strings, table cells with huge row numbers, a long
    document id and a long destination against a 4 KiB error buffer."""
    lib, call = load(path)
    wide = lib.kxWideExport
    failures = []
    folder = tempfile.mkdtemp()
    base = ("<kxConfig><Importfile>" + folder + "/doc_%docid.xml</Importfile>"
            "<CreateNewDocId>false</CreateNewDocId></kxConfig>")
    if call(110, base)[0] != 0:
        failures.append("110 of the base settings")
    # Too deep: refused like a string that does not parse; the settings stay,
    # and 850 hands the string back.
    deep = "<kxConfig>" + "<a>" * 100000 + "x" + "</a>" * 100000 + "</kxConfig>"
    rc, _, _, intact = guarded_call(wide, 110, deep)
    if rc != 0 or not intact:
        failures.append(f"110 of a deep string: {rc}")
    rc, answer, _, _ = guarded_call(wide, 850)
    if answer != deep:
        failures.append("850 after a deep string: not handed back whole")
    wide_config = "<kxConfig>" + "<a>x</a>" * 100000 + "<Priority>5</Priority></kxConfig>"
    if guarded_call(wide, 110, wide_config)[0] != 0:
        failures.append("110 of a wide string")
    call(110, base)

    # Cells with huge row numbers: memory grows with the cells, and the
    # document still has every row.
    call(100)
    for column in range(220):
        call(450, f"C{column},1000000=x")
    call(350, "SPARSE")
    rc, _, error_text, _ = guarded_call(wide, 600)
    if rc != 0:
        failures.append(f"600 of a sparse table: {error_text}")
    else:
        with open(os.path.join(folder, "doc_SPARSE.xml"), "rb") as f:
            document = f.read()
        if document.count(b"<Row ") + document.count(b"<Row>") != 1000001 or document.count(b"<Col ") != 220:
            failures.append("600 of a sparse table: rows or cells missing")
        os.remove(os.path.join(folder, "doc_SPARSE.xml"))
    call(900)

    # Long texts in error texts: cut at 1,023 units, the canary intact.
    call(100)
    call(350, "i" * 30000)
    rc, _, error_text, intact = guarded_call(wide, 600)
    # (In the file name the id takes its file-name-safe form, which is shorter.)
    if not intact or len(error_text) > 1023:
        failures.append(f"600 with a 30,000-character id: {rc} {len(error_text)} {intact}")
    call(110, "<kxConfig><Importfile>/proc/" + "d" * 5000 + "/x.xml</Importfile></kxConfig>")
    rc, _, error_text, intact = guarded_call(wide, 600)
    if rc != -1 or not intact or len(error_text) > 1023 or not error_text.endswith("..."):
        failures.append(f"600 with a 5,000-character path: {rc} {len(error_text)} {intact}")
    call(900)
    return failures


def exit_case(path: str, commands) -> int:
    """Sends the commands ("NNN" or "NNN=text") and returns, plug-in loaded."""
    _, call = load(path)
    for command in commands:
        number, _, text = command.partition("=")
        call(int(number), text)
    return 0


def exit_cases(path: str):
    folder = tempfile.mkdtemp()
    blob = os.path.join(folder, "scan.pdf")
    with open(blob, "wb") as f:
        f.write(b"%PDF-1.4 scan")
    config = ("110=<kxConfig><Importfile>" + folder + "/out/doc_%docid.xml</Importfile>"
              "<ByRef>true</ByRef></kxConfig>")
    cases = [["100"], [config, "100", "500=" + blob, "600"], [config, "100", "600", "900"], ["900"]]
    failures = []
    for commands in cases:
        child = subprocess.run([sys.executable, __file__, "--exit-case", path] + commands,
                               capture_output=True, text=True, timeout=120)
        if child.returncode != 0:
            failures.append(f"exit after {commands[-1]}: exit code {child.returncode} {child.stderr}")
    if len(os.listdir(os.path.join(folder, "out"))) != 3:
        failures.append("exit after 600: not one document with its copy (and one without)")
    return failures


def staging_in(pid: int, folder: str) -> bool:
    """True once process pid holds a file of folder open (the document it
    stages there)."""
    fds = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(fds):
            try:
                if os.readlink(os.path.join(fds, fd)).startswith(folder + "/"):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def killed_cases(path: str):
    """Hosts killed while they stage a document, at once and later: no
    staged file stays behind, and what has its name is whole."""
    folder = tempfile.mkdtemp()
    blob = os.path.join(folder, "big.bin")
    with open(blob, "wb") as f:
        f.write(b"k" * (48 << 20))
    out = os.path.join(folder, "out")
    os.mkdir(out)
    config = "110=<kxConfig><Importfile>" + out + "/doc.xml</Importfile></kxConfig>"
    failures = []
    for delay in (0.0, 0.05, 0.15):
        child = subprocess.Popen([sys.executable, __file__, "--exit-case", path, config, "100",
                                  "500=" + blob, "500=" + blob, "600"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while child.poll() is None and not staging_in(child.pid, out) and time.monotonic() < deadline:
            time.sleep(0.002)
        time.sleep(delay)
        child.kill()
        child.wait()
        names = os.listdir(out)
        if any(name.startswith(".") for name in names):
            failures.append(f"killed {delay} s into the export: staged files left: {names}")
        if "doc.xml" in names and os.path.getsize(os.path.join(out, "doc.xml")) < (128 << 20):
            failures.append(f"killed {delay} s into the export: doc.xml cut short")
        for name in names:
            os.remove(os.path.join(out, name))
    shutil.rmtree(folder)
    return failures


def main(path: str) -> int:
    lib, call = load(path)
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}: got {got!r}, want {want!r}")

    check("kxBuildTest(100)", lib.kxBuildTest(100), 0)
    check("kxBuildTest(99)", lib.kxBuildTest(99), -1)
    check("101", call(101), (0, "3", "sentinel"))
    text = "not xml <\u00e4\U0001F600> & \"quoted\""
    check("110", call(110, text), (0, text, "sentinel"))
    check("850", call(850), (0, text, "sentinel"))
    rc, _, error_text = call(400, "a=b")
    check("400 without a document", (rc, error_text.startswith("unexpected process exception (")),
          (-1, True))
    failures += hostile_cases(path)
    failures += exit_cases(path)
    failures += killed_cases(path)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "--exit-case":
        sys.exit(exit_case(sys.argv[2], sys.argv[3:]))
    sys.exit(main(sys.argv[1]))
